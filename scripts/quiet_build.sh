#!/usr/bin/env bash
# Configures and builds a preset and keeps quiet about it: what CMake and
# Ninja printed is shown only when one of them fails, so that ./run and
# ./benchmark print what was asked of them and nothing else.
#   scripts/quiet_build.sh PRESET
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "Der Build ($preset) ist fehlgeschlagen." >&2
    exit 1
fi
