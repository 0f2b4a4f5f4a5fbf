#!/usr/bin/env bash
# zarvelo --help and --version answer in German and succeed where there is
# no display at all (a terminal over ssh, a build machine).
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
