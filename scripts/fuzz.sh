#!/usr/bin/env bash
# Builds every fuzz target (bench/fuzz/*_fuzz.cpp: the short-name rules and
# the DOS path resolution, the emulator window, kivocmd's parse of batch
# files and command lines, the drive map, the list window's border) with
# clang's libFuzzer (and AddressSanitizer and UndefinedBehaviorSanitizer)
# into build-fuzz (or $KIVOS_FUZZ_BUILD) and runs each in turn for a fixed
# time on a copy of its seed corpus in bench/fuzz/corpus/<target>.
# Findings (crash-*, leak-*, timeout-*, oom-*) land in its findings/<target>
# and fail the script; an input is reported as slow only at the time limit,
# so a loaded machine's slow run is not taken for a finding.
# Usage: scripts/fuzz.sh [seconds per target]   (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
build="${KIVOS_FUZZ_BUILD:-build-fuzz}"
targets=()
for source in bench/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DKIVOS_FUZZ=ON -DKIVOS_TESTS=OFF >/dev/null
cmake --build "$build" -j"${KIVOS_JOBS:-8}" --target "${targets[@]}"
status=0
for target in "${targets[@]}"; do
  work="$PWD/$build/corpus/$target"
  findings="$PWD/$build/findings/$target"
  mkdir -p "$work" "$findings"
  cp -n "bench/fuzz/corpus/$target"/* "$work"/ 2>/dev/null || true
  echo "fuzz: $target for $seconds s" >&2
  ASAN_OPTIONS=detect_leaks=1 "$build/bench/fuzz/$target" -max_total_time="$seconds" -max_len=4096 \
    -timeout=60 -report_slow_units=60 -artifact_prefix="$findings/" "$work" || status=1
  if compgen -G "$findings/*" >/dev/null; then
    echo "fuzz: findings of $target in $findings" >&2
    status=1
  fi
done
exit $status
