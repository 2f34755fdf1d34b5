# bash completion for zarnu-book
_zarnu_book()
{
    local cur prev words cword
    _init_completion || return
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W 'show export entry import sync help --help --version' -- "$cur"))
        return
    fi
    case $prev in
        --format)
            if [[ ${words[1]} == import ]]; then
                COMPREPLY=($(compgen -W 'csv vcard ldif' -- "$cur"))
            else
                COMPREPLY=($(compgen -W 'json csv vcard' -- "$cur"))
            fi
            return ;;
        --encoding) COMPREPLY=($(compgen -W 'utf-8 windows-1252 windows-1250 windows-1251 windows-1253 windows-1255 iso-8859-2 iso-8859-7 koi8-r' -- "$cur")); return ;;
        --vdir) _filedir -d; return ;;
        --into) _filedir qdl; return ;;
        -o) _filedir; return ;;
        --name|--user|--columns|--region|--vdirsyncer|--vdirsyncer-timeout) return ;;
    esac
    if [[ ${words[1]} == help ]]; then
        [[ $cword -eq 2 ]] && COMPREPLY=($(compgen -W 'show export entry import sync' -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        local opts
        case ${words[1]} in
            show) opts='-o --password-stdin --force' ;;
            export) opts='--format -o --vdir --password-stdin --force' ;;
            entry) opts='--format -o --force' ;;
            import) opts='-o --name --user --password-stdin --force --into --vdir --format --encoding --columns --region --split --skip-unstorable --replace-unstorable' ;;
            sync) opts='--password-stdin --vdirsyncer --vdirsyncer-timeout --region --split --skip-unstorable --replace-unstorable --allow-left-out --allow-removals' ;;
        esac
        COMPREPLY=($(compgen -W "$opts --help" -- "$cur"))
        return
    fi
    case ${words[1]} in
        show|export) _filedir qdl ;;
        sync) if [[ $cword -eq 2 ]]; then _filedir qdl; else _filedir -d; fi ;;
        entry) _filedir qdn ;;
        import) _filedir '@(csv|tsv|tab|vcf|vcard|json|ldif|ldi)' ;;
    esac
} &&
    complete -F _zarnu_book zarnu-book
