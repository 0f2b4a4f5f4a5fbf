#!/usr/bin/env bash
# Runs a Qt test with a home folder of its own, and fails if the test left
# settings or data there: the tests keep to QStandardPaths' test mode
# (~/.qttest), so that ./test leaves a user's ~/.config as it was.
#   own_home.sh PROGRAM [ARGUMENT...]
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"

status=0
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME \
    HOME="$home" XDG_RUNTIME_DIR="$home/runtime" "$@" || status=$?

left=$(find "$home/.config" "$home/.local" -type f 2>/dev/null || true)
if [[ -n "$left" ]]; then
    echo "own_home: the test wrote into the user's settings or data (with HOME=$home):" >&2
    echo "${left//"$home"\//}" >&2
    ((status != 0)) || status=1
fi
exit "$status"
