#!/usr/bin/env bash
# Builds the project a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan and runs the whole suite on it.
# Every finding ends the process that made it; address and undefined-
# behaviour reports are also written to build-asan/sanitizer-logs, and any
# report there fails this script, so a finding inside a child program (a
# tool run in tmux, a forked child) counts even where the test did not see
# the child fail.
set -euo pipefail
cd "$(dirname "$0")/.."

# Warnings are held to -Werror by the main build; here GCC's sanitizer
# instrumentation adds false -Wmaybe-uninitialized inside std::regex.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVOS_WERROR=OFF -DKIVOS_SANITIZE=ON \
      ${KIVOS_CMAKE_ARGS:-} >/dev/null
cmake --build build-asan -j"${KIVOS_JOBS:-$(nproc)}"

logs="$PWD/build-asan/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
# One log_path, in UBSAN_OPTIONS only: with both runtimes linked it carries
# the undefined-behaviour and the address reports, while a log_path in
# ASAN_OPTIONS or LSAN_OPTIONS as well sends the undefined-behaviour reports
# back to standard error (GCC 12 and clang 14 alike). Leak reports still go
# to standard error; a leak makes its process end with a failing status.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="log_path=$logs/report:print_stacktrace=1:halt_on_error=1"

status=0
(cd build-asan && ctest --output-on-failure -j"${KIVOS_JOBS:-$(nproc)}" --timeout 600 "$@") || status=$?
if compgen -G "$logs/*" >/dev/null; then
  echo "test-sanitize: sanitizer reports:" >&2
  for f in "$logs"/*; do echo "== $f" >&2; head -60 "$f" >&2; done
  status=1
fi
exit $status
