# bash completion for zarvelo-cli: the commands, their options and the
# algorithm names; files where files are asked for.

_zarvelo_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    local command='' i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        encrypt | decrypt | identify)
            command=${words[i]}
            break
            ;;
        esac
    done

    case $prev in
    -a | --algorithm)
        local algorithms='blowfish des gost idea loki91 rc4'
        [[ $command == decrypt ]] && algorithms+=' auto'
        mapfile -t COMPREPLY < <(compgen -W "$algorithms" -- "$cur")
        return
        ;;
    -o | --output-dir)
        _filedir -d
        return
        ;;
    -k | --key-file)
        _filedir
        return
        ;;
    esac
    $split && return

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '-h --help -V --version' -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W 'encrypt decrypt identify' -- "$cur")
        fi
        return
    fi

    # After "--" every word is a file name.
    for ((i++; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && {
            _filedir
            return
        }
    done
    if [[ $cur == -* ]]; then
        local options='-a --algorithm -k --key-file -f --force --in-place -q --no-progress -o --output-dir -r --recursive -h --help --'
        [[ $command == identify ]] && options='-k --key-file --mime -h --help --'
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    _filedir
}
complete -F _zarvelo_cli zarvelo-cli
