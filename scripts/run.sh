#!/usr/bin/env bash
# Starts the freshly built file manager in the current terminal, in the
# directory the command was given in.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
exec "$here/build/shell/kivos" "$@"
