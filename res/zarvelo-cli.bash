# bash completion for zarvelo-cli: the commands, their options and the
# algorithm names; files where files are asked for.

_zarvelo_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    local command='' i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        encrypt | decrypt)
            command=${words[i]}
            break
            ;;
        esac
    done

    case $prev in
    -a | --algorithm)
        mapfile -t COMPREPLY < <(compgen -W 'blowfish des gost idea loki91 rc4' -- "$cur")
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
            mapfile -t COMPREPLY < <(compgen -W 'encrypt decrypt' -- "$cur")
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
        mapfile -t COMPREPLY < <(compgen -W '-a --algorithm -k --key-file -f --force -q --no-progress -h --help --' -- "$cur")
        return
    fi
    _filedir
}
complete -F _zarvelo_cli zarvelo-cli
