# bash completion for zarnu-book
_zarnu_book()
{
    local cur prev words cword
    _init_completion || return
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W 'show export entry import --help --version' -- "$cur"))
        return
    fi
    case $prev in
        --format)
            if [[ ${words[1]} == import ]]; then
                COMPREPLY=($(compgen -W 'csv vcard' -- "$cur"))
            else
                COMPREPLY=($(compgen -W 'json csv vcard' -- "$cur"))
            fi
            return ;;
        --encoding) COMPREPLY=($(compgen -W 'utf-8 windows-1252' -- "$cur")); return ;;
        --vdir) _filedir -d; return ;;
        --into) _filedir qdl; return ;;
        -o) _filedir; return ;;
        --name|--user|--columns) return ;;
    esac
    if [[ $cur == -* ]]; then
        local opts='-o --password-stdin --force --help'
        case ${words[1]} in
            export) opts+=' --format --vdir' ;;
            entry) opts+=' --format' ;;
            import) opts+=' --format --encoding --columns --name --user --into --vdir --skip-unstorable --replace-unstorable' ;;
        esac
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return
    fi
    case ${words[1]} in
        show|export) _filedir qdl ;;
        entry) _filedir qdn ;;
        import) _filedir '@(csv|vcf|vcard)' ;;
    esac
} &&
    complete -F _zarnu_book zarnu-book
