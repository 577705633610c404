# bash completion for tavimorzip-cli
_tavimorzip_cli()
{
    local cur prev words cword
    _init_completion || return

    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W 'create extract list test --help --version' -- "$cur"))
        return
    fi

    local command=${words[1]}
    if [[ $prev == --format ]]; then
        COMPREPLY=($(compgen -W 'zip tar tgz tar.gz tbz2 tar.bz2' -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        case $command in
            create) COMPREPLY=($(compgen -W '--format --progress --help' -- "$cur")) ;;
            extract) COMPREPLY=($(compgen -W '--progress --help' -- "$cur")) ;;
            list) COMPREPLY=($(compgen -W '--json --help' -- "$cur")) ;;
            test) COMPREPLY=($(compgen -W '--help' -- "$cur")) ;;
        esac
        return
    fi

    # The archive of extract, list and test; a folder as extract's second
    # argument; any file or folder for create.
    local args=0 i
    for ((i = 2; i < cword; i++)); do
        [[ ${words[i]} == --format ]] && { ((i++)); continue; }
        [[ ${words[i]} != -* ]] && ((args++))
    done
    case $command in
        extract)
            if [[ $args -eq 0 ]]; then
                _filedir '@(zip|jar|tar|tgz|tbz|tbz2|gz|bz2|xz|txz)'
            else
                _filedir -d
            fi ;;
        list|test) _filedir '@(zip|jar|tar|tgz|tbz|tbz2|gz|bz2|xz|txz)' ;;
        create) _filedir ;;
    esac
} &&
    complete -F _tavimorzip_cli tavimorzip-cli
