#!/usr/bin/env bash
# zarvelo.exe's dialog under wine, driven with the keyboard as a user drives
# it (xdotool): one encryption and one decryption, each from the program's
# start with the source on its command line, checked byte for byte against
# the native zarvelo-cli. Run on a display with a window manager
# (tests/ui/under_window_manager.sh).
#   driven_dialog.sh WINE ZARVELO.EXE NATIVE-ZARVELO-CLI
# Exits 77 (skipped) where xdotool is missing.
set -euo pipefail
wine=$1 exe=$2 cli=$3
command -v xdotool >/dev/null || { echo "driven_dialog: xdotool is missing; skipped" >&2; exit 77; }

work=$(mktemp -d)
program=
cleanup() {
    # The program is the child of the shell that notes its end.
    if [[ -n "$program" ]]; then pkill -P "$program" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# A loaded machine may take long: a minute at most for anything.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 1200); do
        "$@" && return 0
        sleep 0.05
    done
    echo "driven_dialog: $what did not happen" >&2
    exit 1
}

# The path as the program sees it: wine's drive Z: is the root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The dialog of a fresh start with `source`, once it has the keyboard.
window=
start() {
    rm -f "$work/ended"
    # Its end is noted in a file, which a wait for a condition can read.
    { "$wine" "$exe" "$(windows_path "$1")"; echo $? >"$work/ended"; } &
    program=$!
    wait_for "the dialog's window" bash -c 'xdotool search --onlyvisible --name "^Zarvelo\$" >/dev/null'
    window=$(xdotool search --onlyvisible --name '^Zarvelo$' | head -n1)
    xdotool windowactivate --sync "$window"
    wait_for "the dialog's focus" bash -c "[[ \$(xdotool getwindowfocus) == $window ]]"
}

# Keys and text into the focused control of the dialog.
keys() { xdotool key --clearmodifiers --delay 30 "$@"; }
type_text() { xdotool type --clearmodifiers --delay 20 -- "$1"; }

# The target is written beside itself and renamed into place once complete:
# when it is there, it is whole. Then Escape ends the program.
finish() {
    wait_for "the target $1" test -e "$1"
    keys Escape
    wait_for "the program's end" test -e "$work/ended"
    wait "$program"
    program=
    local code
    code=$(cat "$work/ended")
    [[ $code == 0 ]] || { echo "driven_dialog: the program ended with $code" >&2; exit 1; }
}

# Typed names stay ASCII: xdotool types other characters by remapping a key
# for the moment, which a loaded machine can race. (Names with umlauts are
# the in-process test's.)
head -c 100003 /dev/urandom >"$work/klar.bin"
key='Geheim 42'

# Encryption: the source from the command line is in the focused field;
# the target, the key, then past the browse buttons and the direction
# (each radio group is a tab stop at its checked button) to IDEA and one
# step back to GOST; Alt+A is "&Ausführen".
start "$work/klar.bin"
keys Tab
type_text "$(windows_path "$work/geheim.zvl")"
keys Tab
type_text "$key"
keys Tab Tab Tab Tab Left alt+a
finish "$work/geheim.zvl"
ZARVELO_KEY=$key "$cli" decrypt -a gost "$work/geheim.zvl" "$work/geheim.klar"
cmp "$work/klar.bin" "$work/geheim.klar"

# Decryption of what the native command line encrypted with Blowfish: Alt+E
# is "&Entschlüsseln" (and the focus then), the next tab stop IDEA, and
# Blowfish three steps back from it.
ZARVELO_KEY=$key "$cli" encrypt -a blowfish "$work/klar.bin" "$work/nativ.zvl"
start "$work/nativ.zvl"
keys Tab
type_text "$(windows_path "$work/zurueck.bin")"
keys Tab
type_text "$key"
keys alt+e Tab Left Left Left alt+a
finish "$work/zurueck.bin"
cmp "$work/klar.bin" "$work/zurueck.bin"
echo "driven_dialog: encrypted and decrypted through the dialog"
