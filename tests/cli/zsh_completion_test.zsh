#!/usr/bin/env zsh
# The zsh completion of zarvelo-cli, in an interactive zsh on a
# pseudo-terminal: types a line and Tab, and collects what the completion
# system offers by wrapping compadd.
#
#   zsh_completion_test.zsh DIR CLI   DIR holds _zarvelo-cli; CLI is the
#                                     zarvelo-cli whose help says what the
#                                     completion must offer
zmodload zsh/zpty || exit 1
export LC_ALL=C  # the order of the expected candidates
functions_dir=${1:A}
cli=${2:A}
cases=${0:A:h}/completion_cases.txt
help_words=${0:A:h}/help_words.sh

work=$(mktemp -d)
trap 'rm -rf $work' EXIT
touch $work/brief.txt $work/bericht.idea
mkdir $work/akten

# The candidates offered for LINE, sorted, on one line.
offered() {
    zpty z zsh -f -i
    zpty -w z "PS1= ; fpath=(${(q)functions_dir} \$fpath); autoload -Uz compinit; compinit -u -D; cd ${(q)work}"
    # Marks before and after the completion's output, and the end of the shell after it.
    zpty -w z 'bindkey "^I" complete-word; mark() { echo -E - $'"'"'\0'"'"' }; compprefuncs=(mark); comppostfuncs=(mark exit)'
    zpty -w z 'zstyle ":completion:*" list-grouped false; zstyle ":completion:*" insert-tab false'
    zpty -w z 'compadd() { if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi; local -a hits; builtin compadd -A hits "$@"; print -l -- "<m>"${^hits}; builtin compadd "$@"; }'
    zpty -n -w z "$1"$'\t'
    local -i marks=0
    local line
    local -a got
    while zpty -r z line; do
        if [[ $line == *$'\0'* ]]; then
            (( ++marks == 2 )) && break
        elif (( marks == 1 )) && [[ $line == '<m>'* ]]; then
            got+=(${${line#<m>}%%$'\r'*})
        fi
    done
    zpty -d z
    got=(${(o)got})
    print -r -- ${(j: :)got}
}

integer failures=0
# The candidates of a case, its @...@ words replaced by what the help lists, sorted.
candidates() {
    local word
    local -a words
    for word in ${=1}; do
        case $word in
        @commands@) words+=(${(f)"$($help_words $cli commands)"}) ;;
        @options@) words+=(${(f)"$($help_words $cli options)"}) ;;
        @options:*@) word=${word#@options:}; words+=(${(f)"$($help_words $cli options ${word%@})"}) ;;
        *) words+=($word) ;;
        esac
    done
    words=(${(o)words})
    print -r -- ${(j: :)words}
}

# The cases are those of completion_cases.txt that hold for zsh.
expect() {
    local got=$(offered $1) want=$(candidates $2)
    if [[ $got != $want ]]; then
        print -u2 -r -- "FAIL: '$1' gave '$got', expected '$want'"
        (( failures++ ))
    fi
}

integer ran=0
while IFS='|' read -r -u 3 shells line want; do
    [[ $shells == '#'* || " $shells " != *' zsh '* ]] && continue
    expect $line $want
    (( ++ran ))
done 3<$cases
# A table that cannot be read would pass by asking nothing.
(( ran > 0 )) || { print -u2 -r -- "FAIL: no case for zsh in $cases"; exit 1 }

(( failures == 0 )) && print "zsh completion: all cases pass"
exit $(( failures > 0 ))
