#!/usr/bin/env bash
# The man pages as a reader meets them:
#   man_page_test.sh CLI PAGE...   pages as built or as packaged (.gz)
# Each renders without a complaint of `mandoc -T lint` or man, and at no
# width does groff hyphenate a word (its English rules break German ones:
# "RÜCKGABEW- ERT"). zarvelo-cli(1) lists every option that CLI's help lists,
# every exit code of its table and every variable the help names.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=$1
shift
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
export LC_ALL=C.UTF-8
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

for page in "$@"; do
    name=$(basename "$page")
    source=$(zcat -f "$page")
    lint=$(mandoc -T lint -W warning <<<"$source" 2>&1) || fail "$name: mandoc: $lint"
    [[ -z $lint ]] || fail "$name: mandoc: $lint"
    # From a narrow terminal's width up; below some 60 columns groff warns
    # that it cannot fill lines it may not hyphenate.
    for width in 64 80 100 120; do
        rendered=$(MANWIDTH=$width man -l - <<<"$source" 2>"$errors")
        [[ ! -s $errors ]] || fail "$name at $width columns: man: $(cat "$errors")"
        # A line ending in a hyphen (U+2010) ends in the hyphen of a word
        # such as "ver- und", which the source has, or in one of groff's.
        while IFS= read -r line; do
            fragment=${line##* }
            fragment=${fragment%‐}
            [[ $source == *"$fragment-"* ]] || fail "$name at $width columns hyphenates: $line"
        done < <(grep '‐$' <<<"$rendered")
    done
    [[ $name == zarvelo-cli.1* ]] || continue

    rendered=$(MANWIDTH=200 man -l - <<<"$source" 2>/dev/null)
    section() { sed -n "/^$1\$/,/^[^ ]/p" <<<"$rendered"; }
    options=$(section OPTIONEN)
    for command in '' $("$here/help_words.sh" "$cli" commands); do
        # shellcheck disable=SC2086 # no command: the program's own help
        for option in $("$here/help_words.sh" "$cli" options $command); do
            grep -qE -- "(^|[ ,])$option([ ,]|\$)" <<<"$options" || fail "$name: OPTIONEN lacks $option"
        done
    done
    help=$("$cli" --help)
    exits=$(section RÜCKGABEWERT)
    while read -r code; do
        grep -qE "^ {7}$code " <<<"$exits" || fail "$name: RÜCKGABEWERT lacks $code"
    done < <(sed -n '/^Rückgabewerte:$/,$s/^ *\([0-9][0-9]*\)  .*/\1/p' <<<"$help")
    environment=$(section UMGEBUNG)
    while read -r variable; do
        grep -qE "^ {7}$variable\$" <<<"$environment" || fail "$name: UMGEBUNG lacks $variable"
    done < <(grep -oE 'ZARVELO_[A-Z_]+' <<<"$help" | sort -u)
done

((failures == 0)) && echo "man pages: $# pass"
exit $((failures > 0))
