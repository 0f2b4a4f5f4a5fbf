#!/usr/bin/env bash
# Runs test functions of the dialog test on a virtual X display under
# openbox, whose frame (title bar and borders) the offscreen platform lacks.
#   under_window_manager.sh PATH/TO/zarvelo_ui_tests FUNCTION...
# Exits 77 (skipped) where Xvfb or openbox is missing.
set -euo pipefail
tests=$1
shift
for tool in Xvfb openbox; do
    command -v "$tool" >/dev/null || { echo "under_window_manager: $tool is missing; skipped" >&2; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
wm_pid=
# The server is waited for, so that the next run cannot take its display
# number while it still tears down its socket and lock.
cleanup() {
    if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; then wait "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
# A loaded machine may take long: a minute at most.
for _ in $(seq 1200); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "under_window_manager: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=$(head -n1 "$work/display")
export DISPLAY=:$display
# The number comes before a busy server takes clients.
served=false
for _ in $(seq 1200); do
    xprop -root >/dev/null 2>&1 && { served=true; break; }
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
done
$served || { echo "under_window_manager: Xvfb takes no clients on $DISPLAY" >&2; cat "$work/xvfb.log" >&2; exit 1; }

# openbox names itself the window manager early in its start, before it
# gives new windows the focus; it runs the startup command once it does.
openbox --sm-disable --startup "touch $work/wm-ready" >"$work/wm.log" 2>&1 &
wm_pid=$!
managed=false
for _ in $(seq 1200); do
    [ -e "$work/wm-ready" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { managed=true; break; }
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
done
$managed || { echo "under_window_manager: openbox did not start" >&2; cat "$work/wm.log" >&2; exit 1; }

# Without a session bus, libdbus would try to launch one for Qt (and leak
# doing so); a bus address that leads nowhere makes Qt go without.
env -u QT_QPA_PLATFORMTHEME -u QT_STYLE_OVERRIDE QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" \
    DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=$work/no-bus}" \
    ZARVELO_UNDER_WINDOW_MANAGER=1 "$tests" "$@"
