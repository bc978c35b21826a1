#!/usr/bin/env bash
# Builds the fuzz target of the short-name rules and the DOS path resolution
# with clang's libFuzzer (and AddressSanitizer and UndefinedBehaviorSanitizer)
# into build-fuzz and runs it for a fixed time on a copy of the seed corpus
# in bench/fuzz/corpus. Findings (crash-*, leak-*) land in build-fuzz/findings
# and fail the script.
# Usage: scripts/fuzz.sh [seconds]   (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DKIVOS_FUZZ=ON -DKIVOS_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"${KIVOS_JOBS:-8}" --target names_fuzz
work="$PWD/build-fuzz/corpus"
findings="$PWD/build-fuzz/findings"
mkdir -p "$work" "$findings"
cp -n bench/fuzz/corpus/* "$work"/ 2>/dev/null || true
status=0
ASAN_OPTIONS=detect_leaks=1 build-fuzz/bench/fuzz/names_fuzz -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix="$findings/" "$work" || status=$?
if compgen -G "$findings/*" >/dev/null; then
  echo "fuzz: findings in $findings" >&2
  status=1
fi
exit $status
