# bash completion for brovik-selmo                              -*- shell-script -*-
#
# Installed as share/bash-completion/completions/brovik-selmo, where bash-completion loads it
# on first use; it also works when sourced on its own, without bash-completion.

# Options that take a value: the word after one of them is that value, never a positional.
_brovik_selmo_value_options=" --app --aspect --audio --duration --fps --gallery-id --height --id "
_brovik_selmo_value_options+="--label --limit --model --name --note --overlay --project --rate "
_brovik_selmo_value_options+="--seconds --speed --timeout --trim-end --trim-start --type --voice --width "

# _brovik_selmo_files: complete file and directory names for $cur.
_brovik_selmo_files() {
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

# _brovik_selmo_words LIST...: COMPREPLY = the words of LIST that start with $cur.
_brovik_selmo_words() {
    mapfile -t COMPREPLY < <(compgen -W "$*" -- "$cur")
}

_brovik_selmo() {
    local cur prev words cword
    if declare -F _get_comp_words_by_ref >/dev/null; then
        # Keep "16:9", "a=b" and JSON overlays whole.
        _get_comp_words_by_ref -n =: cur prev words cword
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${words[cword]}
        prev=${words[cword - 1]}
    fi
    COMPREPLY=()

    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            _brovik_selmo_words --help -h --describe --version -V
        else
            _brovik_selmo_words status image video music tts render project compose edit \
                stitch gallery import duration help
        fi
        return 0
    fi

    # Walk the words between the verb and the cursor: positionals, options already given, and
    # whether the word under the cursor is the value of an option.
    local verb=${words[1]} word i skip=0 seen=" "
    local -a pos=()
    for ((i = 2; i < cword; i++)); do
        word=${words[i]}
        if ((skip)); then
            skip=0
        elif [[ -z $word || $word == - || $word != -* ]]; then
            pos+=("$word")
        else
            seen+="$word "
            [[ $_brovik_selmo_value_options == *" $word "* ]] && skip=1
        fi
    done

    if ((skip)); then
        case $prev in
        --app)
            case $verb in
            compose | edit | stitch | duration) _brovik_selmo_words studio swift editor tauri ;;
            esac
            ;;
        --type) [[ $verb == gallery ]] && _brovik_selmo_words image video audio ;;
        --audio) [[ $verb == stitch ]] && _brovik_selmo_files ;;
        esac
        return 0
    fi

    # opts: the verb's own options; files: whether a file name may stand here;
    # text: whether the verb expects free text (a prompt) here.
    local opts="" common="--json --timeout" files=0 text=0 npos=${#pos[@]}
    case $verb in
    status) common="--json" ;;
    image) opts="--model --aspect" text=$((npos == 0)) ;;
    video) opts="--model --aspect --duration" text=$((npos == 0)) ;;
    music) opts="--model --duration" text=$((npos == 0)) ;;
    tts) opts="--voice --local --rate" text=$((npos == 0)) ;;
    render)
        opts="--draft --project --name"
        [[ $seen != *" --project "* ]] && files=$((npos == 0))
        ;;
    project)
        if ((npos == 0)); then
            if [[ $cur != -* ]]; then
                _brovik_selmo_words save list open
                return 0
            fi
        else
            case ${pos[0]} in
            save) opts="--name --id" files=$((npos == 1)) ;;
            open) opts="--id" text=$((npos == 1)) ;;
            esac
        fi
        ;;
    compose) opts="--app" files=$((npos == 0)) ;;
    edit)
        opts="--gallery-id --trim-start --trim-end --speed --overlay --label --app"
        [[ $seen != *" --gallery-id "* ]] && files=$((npos == 0))
        ;;
    stitch) opts="--audio --seconds --width --height --fps --app" files=1 ;;
    gallery) opts="--type --limit" ;;
    import) opts="--type --note" files=1 ;;
    duration) opts="--app" files=$((npos == 0)) ;;
    *) return 0 ;;
    esac

    # An option is offered once; --overlay may be repeated.
    local -a offer=()
    for word in $opts $common; do
        [[ $word != --overlay && $seen == *" $word "* ]] || offer+=("$word")
    done

    if [[ $cur == -* ]]; then
        _brovik_selmo_words "${offer[@]}"
    elif ((files)); then
        _brovik_selmo_files
    elif ((!text)); then
        _brovik_selmo_words "${offer[@]}"
    fi
    return 0
}

complete -F _brovik_selmo brovik-selmo
