#!/usr/bin/env bash
# zarvelo --help and --version answer in German and succeed where there is
# no display at all (a terminal over ssh, a build machine); there the dialog
# says in German why it cannot open and ends with 1, where Qt aborted.
#   start_without_display.sh PATH/TO/zarvelo VERSION
set -euo pipefail
bin=$1
version=$2
fail() { echo "start_without_display: $*" >&2; exit 1; }

out=$("$bin" --help 2>&1) || fail "--help failed: $out"
grep -q '^Aufruf: zarvelo \[DATEI\]' <<<"$out" || fail "--help says: $out"
grep -q -- '--version  Zeigt die Version und endet' <<<"$out" || fail "--help says: $out"

out=$("$bin" --version 2>&1) || fail "--version failed: $out"
[[ $out == "zarvelo $version" ]] || fail "--version says: $out"

# Help wins over a file named before it.
out=$("$bin" some-file -h 2>&1) || fail "-h after a file failed: $out"
grep -q '^Aufruf: zarvelo' <<<"$out" || fail "-h after a file says: $out"

# Qt's own options (-platform) pass; what is left after them is judged once
# there is a window system.
set +e
out=$(QT_QPA_PLATFORM=offscreen "$bin" -platform offscreen -x 2>&1)
code=$?
set -e
[[ $code -eq 2 ]] || fail "an unknown option exits with $code: $out"
grep -q 'Unbekannte Option „-x“' <<<"$out" || fail "an unknown option says: $out"

# Without any display: a German message and 1, not Qt's abort (134), also
# with Qt's own options given; a wrong call is still answered as such (2).
for call in "" "-style fusion" "-reverse some-file"; do
    set +e
    # shellcheck disable=SC2086 # the words of the call
    out=$("$bin" $call 2>&1)
    code=$?
    set -e
    [[ $code -eq 1 ]] || fail "'zarvelo $call' without a display exits with $code: $out"
    grep -q '^zarvelo: Keine grafische Oberfläche gefunden' <<<"$out" || fail "'zarvelo $call' without a display says: $out"
    grep -q 'Qt\|abort' <<<"$out" && fail "'zarvelo $call' without a display shows Qt's text: $out"
done
for call in "--bogus:Unbekannte Option .*--bogus" "a b:Zu viele Angaben"; do
    set +e
    # shellcheck disable=SC2086
    out=$("$bin" ${call%%:*} 2>&1)
    code=$?
    set -e
    [[ $code -eq 2 ]] || fail "'zarvelo ${call%%:*}' without a display exits with $code: $out"
    grep -q "${call#*:}" <<<"$out" || fail "'zarvelo ${call%%:*}' without a display says: $out"
done

# A display that is named but not there: the German message, Qt's reason after it.
if [[ ! -e /tmp/.X11-unix/X4711 ]]; then
    set +e
    out=$(DISPLAY=:4711 "$bin" 2>&1)
    code=$?
    set -e
    [[ $code -eq 1 ]] || fail "an unreachable display exits with $code: $out"
    grep -q '^zarvelo: Die grafische Oberfläche (DISPLAY=:4711) ist nicht erreichbar' <<<"$out" ||
        fail "an unreachable display says: $out"
    grep -q 'Qt: .*4711' <<<"$out" || fail "an unreachable display gives no reason: $out"
fi
