#!/usr/bin/env bash
# Runs every test of the project (unit tests, installer and end-to-end tests
# in tmux) through CTest on the build made by setup.sh.
set -euo pipefail
cd "$(dirname "$0")/../build"
ctest --output-on-failure -j"$(nproc)" --timeout 300 "$@"
