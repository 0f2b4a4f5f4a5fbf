#!/usr/bin/env bash
# The bash completion of zarvelo-cli, as an interactive bash with
# bash-completion runs it: fills COMP_WORDS and COMP_CWORD as readline would
# and calls the function that `complete -p` names.
#
#   completion_test.sh FILE CLI   the completion script itself
#   completion_test.sh DIR CLI    a data directory (such as an unpacked
#                                 package's usr/share) from which
#                                 bash-completion must load it on demand
# CLI is the zarvelo-cli whose help says what the completion must offer.
set -uo pipefail

if [[ $- != *i* ]]; then
    # Without a terminal an interactive bash says it has no job control; that is no failure.
    bash --norc -i "$0" "$@" 2> >(grep -Ev '^bash: (cannot set terminal process group|no job control)' >&2)
    exit
fi
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion || exit 1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cases=$here/completion_cases.txt
cli=$(realpath -e "$2") || exit 1

if [[ -d $1 ]]; then
    XDG_DATA_DIRS=$(cd "$1" && pwd) BASH_COMPLETION_USER_DIR=/nonexistent _completion_loader zarvelo-cli
else
    # shellcheck source=/dev/null
    source "$1"
fi
registered=$(complete -p zarvelo-cli 2>/dev/null) || {
    echo "no completion for zarvelo-cli" >&2
    exit 1
}
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$registered")

failures=0
# The candidates of a case, its @...@ words replaced by what the help lists, sorted.
candidates()
{
    local word
    for word in $1; do
        case $word in
        @commands@) "$here/help_words.sh" "$cli" commands ;;
        @options@) "$here/help_words.sh" "$cli" options ;;
        @options:*@) word=${word#@options:} && "$here/help_words.sh" "$cli" options "${word%@}" ;;
        *) echo "$word" ;;
        esac
    done | LC_ALL=C sort | xargs
}

# expect 'WORDS BEING TYPED|' 'CANDIDATES'; the cursor stands at the end. The
# cases are those of completion_cases.txt that hold for bash.
expect()
{
    local line=$1 want
    want=$(candidates "$2")
    # Readline makes "=" a word of its own.
    read -ra COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$function" zarvelo-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | xargs)
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line' gave '$got', expected '$want'" >&2
        failures=$((failures + 1))
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch brief.txt bericht.idea -- -notiz && mkdir akten

ran=0
while IFS='|' read -r -u 3 shells line want; do
    [[ $shells == '#'* || " $shells " != *' bash '* ]] && continue
    expect "$line" "$want"
    ran=$((ran + 1))
done 3<"$cases"
# A table that cannot be read would pass by asking nothing.
((ran > 0)) || { echo "FAIL: no case for bash in $cases" >&2; exit 1; }

((failures == 0)) && echo "completion: all cases pass"
exit $((failures > 0))
