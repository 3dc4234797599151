# bash completion for quire: its commands, each command's options, yes/no
# values, and files and folders where a command takes them.

_quire()
{
    local cur prev words cword
    _init_completion || return

    local commands="pack list serve check extract cat search open thumbnail help"
    if [ "$cword" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local command=${words[1]}
    case $command in
    pack)
        case $prev in
        -o | --output | --viewer)
            _filedir
            return
            ;;
        --print | --escape)
            COMPREPLY=($(compgen -W "yes no" -- "$cur"))
            return
            ;;
        --splash)
            COMPREPLY=($(compgen -W "Default" -- "$cur"))
            return
            ;;
        --top | --left)
            COMPREPLY=($(compgen -W "d" -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W "compact plain" -- "$cur"))
            return
            ;;
        --title | --start-page | --width | --height | --icon | --logo | --seed | --exclude)
            # A free value: nothing sensible to offer.
            return
            ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-o --output --force --viewer --title --start-page --width --height --top --left
                --icon --logo --splash --print --escape --seed --format --include-hidden --exclude --follow-links --no-index --verbose
                -h --help --version" -- "$cur"))
        else
            _filedir -d
        fi
        ;;
    list)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--json -h --help --version" -- "$cur"))
        else
            _filedir
        fi
        ;;
    serve)
        [ "$prev" = "--port" ] || [ "$prev" = "--exclude" ] && return
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--port --open --include-hidden --exclude --follow-links -h --help --version" -- "$cur"))
        else
            _filedir
        fi
        ;;
    search)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--limit --json -h --help --version" -- "$cur"))
        elif [ "$cword" -eq 2 ] || { [ "$cword" -eq 3 ] && [[ ${words[2]} == -* ]]; }; then
            # The book; the words after it are free text.
            _filedir
        fi
        ;;
    check)
        [ "$prev" = "--exclude" ] && return
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--verbose --include-hidden --exclude --follow-links -h --help --version" -- "$cur"))
        else
            _filedir
        fi
        ;;
    extract)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--force -h --help --version" -- "$cur"))
        elif [ "$cword" -eq 3 ]; then
            # DIR, the folder the files go to.
            _filedir -d
        elif [ "$cword" -eq 2 ]; then
            _filedir
        fi
        ;;
    cat)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-h --help --version" -- "$cur"))
        elif [ "$cword" -eq 2 ]; then
            _filedir
        fi
        ;;
    open)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-h --help --version" -- "$cur"))
        elif [ "$cword" -eq 2 ]; then
            _filedir
        fi
        ;;
    thumbnail)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-h --help --version" -- "$cur"))
        elif [ "$cword" -eq 3 ]; then
            _filedir png
        elif [ "$cword" -eq 4 ]; then
            COMPREPLY=($(compgen -W "128 256 512 1024" -- "$cur"))
        elif [ "$cword" -eq 2 ]; then
            _filedir
        fi
        ;;
    esac
} && complete -F _quire quire
