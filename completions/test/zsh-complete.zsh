#!/usr/bin/env zsh
# zsh-complete.zsh COMPLETION_DIR LINE...
# Types each LINE into one interactive zsh (in a pseudo-terminal) and presses TAB. For each LINE,
# prints one output line: the matches that the completion system offered, sorted and separated
# by blanks. The completion functions run for real; only compadd is wrapped, to record what
# reaches it.
emulate -L zsh

local fndir=${1:a}
shift
local out=$(mktemp) dir=$PWD

zmodload zsh/zpty || return 1
zpty brovik zsh -f -i || return 1
{
    local setup
    for setup in \
        "cd ${(q)dir}; PS1=''; RPS1=''; unsetopt auto_list auto_menu list_beep beep" \
        "fpath=(${(q)fndir} \$fpath); autoload -Uz compinit; compinit -u -D" \
        "compadd() {
            local -a __m; local a
            for a in \"\$@\"; do
                [[ \$a == (-|--) ]] && break
                [[ \$a == -[OAD]* ]] && { builtin compadd \"\$@\"; return; }
            done
            builtin compadd -O __m \"\$@\"; (( \$#__m )) && print -rl -- \$__m >> ${(q)out}
            builtin compadd \"\$@\"
        }" \
        "_brovik_capture() { zle complete-word; print -r -- '@done@' >> ${(q)out}; BUFFER=''; }" \
        "zle -N _brovik_capture; bindkey '^I' _brovik_capture"
    do
        zpty -w brovik "$setup"
    done

    local typed line
    integer tries
    for typed; do
        : >| $out
        zpty -w -n brovik "$typed"$'\t'
        tries=0
        until grep -qx '@done@' $out; do
            if (( ++tries > 1200 )); then
                print -u2 "zsh-complete: no answer for '$typed'"
                return 1
            fi
            while zpty -r -t brovik line; do :; done
            sleep 0.05
        done
        print -r -- ${(j: :)${(ou)${(f)"$(grep -vx '@done@' $out)"}}}
    done
} always {
    zpty -d brovik
    rm -f $out
}
