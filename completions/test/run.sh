#!/usr/bin/env bash
# Checks the shell completions, the manual page and the installed layout.
#
#   completions/test/run.sh [SECTION...]
#
# SECTION is one of bash, bash-plain (bash without the bash-completion package), zsh, fish, man,
# or install=BUILD_DIR (runs `cmake --install BUILD_DIR` into a scratch prefix and checks that
# every shell and man(1) finds what was installed). Without sections: every one but install.
# Prints one line per check and ends with "N passed, M failed"; exits 1 when a check failed.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
comp=$root/completions
manpage=$root/doc/brovik-selmo.1

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $*"; }
flunk() { failed=$((failed + 1)); echo "FAIL $*"; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The working directory of every completion: a few files and one folder.
work=$scratch/work
mkdir -p "$work/shots"
touch "$work/board.json" "$work/clip.mp4" "$work/song.mp3"
FILES="board.json clip.mp4 shots song.mp3"

COMMON="--json --timeout"
APPS="studio swift editor tauri"

# Each case: the command line up to the cursor | the exact set of completions expected there.
cases=(
    "brovik-selmo pro|project"
    "brovik-selmo s|status stitch"
    "brovik-selmo |status image video music tts render project compose edit stitch gallery import duration help"
    "brovik-selmo -|--help -h --describe --version -V"
    "brovik-selmo project |save list open"
    "brovik-selmo project o|open"
    "brovik-selmo project save |$FILES"
    "brovik-selmo project save board.json --|--name --id $COMMON"
    "brovik-selmo project list --|$COMMON"
    "brovik-selmo project open --|--id $COMMON"
    "brovik-selmo status --|--json"
    "brovik-selmo image --|--model --aspect $COMMON"
    "brovik-selmo video --|--model --aspect --duration $COMMON"
    "brovik-selmo music --|--model --duration $COMMON"
    "brovik-selmo tts --|--voice --local --rate $COMMON"
    "brovik-selmo render --|--draft --project --name $COMMON"
    "brovik-selmo compose --|--app $COMMON"
    "brovik-selmo edit --|--gallery-id --trim-start --trim-end --speed --overlay --label --app $COMMON"
    "brovik-selmo stitch --|--audio --seconds --width --height --fps --app $COMMON"
    "brovik-selmo gallery --|--type --limit $COMMON"
    "brovik-selmo import --|--type --note $COMMON"
    "brovik-selmo duration --|--app $COMMON"
    "brovik-selmo help --|"
    # Options already given are not offered again; --overlay may be repeated.
    "brovik-selmo gallery --json --limit 5 --|--type --timeout"
    "brovik-selmo edit clip.mp4 --overlay x --ov|--overlay"
    # The word after an option that takes a value is no positional.
    "brovik-selmo compose --timeout 30 |$FILES"
    "brovik-selmo render --name teaser |$FILES"
    "brovik-selmo project save --id 7 |$FILES"
    "brovik-selmo duration --app editor |$FILES"
    # Option values.
    "brovik-selmo compose --app |$APPS"
    "brovik-selmo duration --app t|tauri"
    "brovik-selmo stitch --app s|studio swift"
    "brovik-selmo gallery --type |image video audio"
    "brovik-selmo import --type |"
    "brovik-selmo render --project |"
    "brovik-selmo stitch clip.mp4 --audio s|shots song.mp3"
    # File names where a verb takes a file, and none where it takes text.
    "brovik-selmo render |$FILES"
    "brovik-selmo compose |$FILES"
    "brovik-selmo edit |$FILES"
    "brovik-selmo stitch board.json --seconds 3 |$FILES"
    "brovik-selmo import clip.mp4 c|clip.mp4"
    "brovik-selmo duration s|shots song.mp3"
    "brovik-selmo image |"
    "brovik-selmo tts |"
)

# complete_SHELL LINE...: one output line per LINE, its completions separated by blanks, with
# the slash after a folder name dropped.
complete_bash() {
    local load=1
    [[ $1 == plain ]] && load=0
    shift
    (cd "$work" && bash --norc --noprofile -s "$load" "$comp/brovik-selmo.bash" "$@") <<'EOF'
load=$1 script=$2
shift 2
if ((load)); then
    for f in /usr/share/bash-completion/bash_completion \
        /opt/homebrew/etc/profile.d/bash_completion.sh /usr/local/etc/profile.d/bash_completion.sh; do
        [[ -r $f ]] && { source "$f"; break; }
    done
    declare -F _get_comp_words_by_ref >/dev/null || { echo "bash-completion is not installed" >&2; exit 1; }
fi
source "$script"
for line; do
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line COMP_POINT=${#line}
    COMPREPLY=()
    _brovik_selmo brovik-selmo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    echo "${COMPREPLY[*]%/}"
done
EOF
}

complete_zsh() {
    (cd "$work" && zsh -f "$here/zsh-complete.zsh" "$comp" "$@") | sed 's|/ | |g; s|/$||'
}

complete_fish() {
    # The fish code is fish's to expand, not bash's.
    # shellcheck disable=SC2016
    (cd "$work" && fish --no-config -c '
        source $argv[1]
        for line in $argv[2..-1]
            echo (complete -C $line | string replace -r "\t.*" "" | string replace -r "/\$" "")
        end' "$comp/brovik-selmo.fish" "$@")
}

# same_set "WORDS" "WORDS": whether the two blank-separated lists hold the same words.
same_set() {
    local -
    set -f
    local -A left=() right=()
    local word
    for word in $1; do left[$word]=1; done
    for word in $2; do right[$word]=1; done
    ((${#left[@]} == ${#right[@]})) || return 1
    for word in "${!left[@]}"; do
        [[ -n ${right[$word]:-} ]] || return 1
    done
}

check_completions() { # SHELL
    local shell=$1 i want got
    local -a lines=() wants=() gots=()
    for i in "${!cases[@]}"; do
        lines+=("${cases[i]%%|*}")
        wants+=("${cases[i]#*|}")
    done
    case $shell in
    bash) mapfile -t gots < <(complete_bash full "${lines[@]}") ;;
    bash-plain) mapfile -t gots < <(complete_bash plain "${lines[@]}") ;;
    zsh) mapfile -t gots < <(complete_zsh "${lines[@]}") ;;
    fish) mapfile -t gots < <(complete_fish "${lines[@]}") ;;
    esac
    if ((${#gots[@]} != ${#lines[@]})); then
        flunk "$shell: expected ${#lines[@]} answers, got ${#gots[@]}"
        return
    fi
    for i in "${!lines[@]}"; do
        want=${wants[i]} got=${gots[i]}
        if same_set "$want" "$got"; then
            pass "$shell: '${lines[i]}'"
        else
            flunk "$shell: '${lines[i]}'"
            echo "       want: $want"
            echo "       got:  $got"
        fi
    done
}

check_man() {
    local out
    out=$(groff -man -Tutf8 -ww -z "$manpage" 2>&1)
    if [[ $? -eq 0 && -z $out ]]; then
        pass "man: groff -ww reports nothing"
    else
        flunk "man: groff -ww"
        echo "$out"
    fi

    local rendered errors
    rendered=$(MANWIDTH=80 MANPAGER=cat man -l "$manpage" 2>"$scratch/man.err")
    local status=$?
    errors=$(<"$scratch/man.err")
    if [[ $status -eq 0 && -z $errors ]]; then
        pass "man: man -l renders without complaint"
    else
        flunk "man: man -l (exit $status)"
        echo "$errors"
    fi

    if command -v mandoc >/dev/null; then
        out=$(mandoc -Tlint -W warning "$manpage" 2>&1)
        if [[ $? -eq 0 && -z $out ]]; then
            pass "man: mandoc -Tlint reports nothing"
        else
            flunk "man: mandoc -Tlint"
            echo "$out"
        fi
    fi

    # Every verb has its own entry under VERBS, and every section a reader expects is there.
    local verb section missing=()
    for section in NAME SYNOPSIS DESCRIPTION VERBS "COMMON OPTIONS" ENVIRONMENT OUTPUT TRACE \
        "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        grep -qx "$section" <<<"$rendered" || missing+=("section $section")
    done
    for verb in status image video music tts render "project save" "project list" \
        "project open" compose edit stitch gallery import duration help; do
        grep -Eq "^   $verb( |\$)" <<<"$rendered" || missing+=("verb $verb")
    done
    if ! grep -Eq -- '--version ?\| ?-V' <<<"$rendered" || ! grep -Eq -- '--version or$' <<<"$rendered"; then
        missing+=("--version")
    fi
    for section in BROVIK_SELMO_STUDIO_URL BROVIK_SELMO_EDITOR_URL QUENDA_SELMO_MCP_PORT \
        BROVIK_SELMO_TRACE; do
        grep -Eq "^       $section\$" <<<"$rendered" || missing+=("variable $section")
    done
    if ((${#missing[@]} == 0)); then
        pass "man: every section, verb and variable has its entry"
    else
        flunk "man: missing ${missing[*]}"
    fi
}

check_install() { # BUILD_DIR
    local build=$1 prefix=$scratch/prefix out
    if ! out=$("${CMAKE:-cmake}" --install "$build" --prefix "$prefix" 2>&1); then
        flunk "install: cmake --install failed"
        echo "$out"
        return
    fi
    local file
    for file in bin/brovik-selmo share/man/man1/brovik-selmo.1 \
        share/bash-completion/completions/brovik-selmo share/zsh/site-functions/_brovik-selmo \
        share/fish/vendor_completions.d/brovik-selmo.fish share/doc/brovik-selmo/LICENSE; do
        if [[ -f $prefix/$file ]]; then
            pass "install: $file"
        else
            flunk "install: $file is missing"
        fi
    done
    if [[ -x $prefix/bin/brovik-selmo ]] && "$prefix/bin/brovik-selmo" --describe | grep -q '^selmo '; then
        pass "install: the installed binary runs"
    else
        flunk "install: the installed binary does not run"
    fi

    # Each consumer finds its file through its usual search path under the prefix.
    if MANPATH=$prefix/share/man MANPAGER=cat man brovik-selmo 2>/dev/null | grep -q 'Quenda Selmo'; then
        pass "install: man finds the page under share/man"
    else
        flunk "install: man does not find the page"
    fi

    local home=$scratch/home
    mkdir -p "$home"
    out=$(cd "$work" && HOME=$home XDG_DATA_HOME=$home/data XDG_DATA_DIRS=$prefix/share:/usr/share \
        PATH=$prefix/bin:$PATH bash --norc --noprofile -c '
            source /usr/share/bash-completion/bash_completion 2>/dev/null || exit 0
            __load_completion brovik-selmo && complete -p brovik-selmo')
    if [[ $out == *"-F _brovik_selmo brovik-selmo"* ]]; then
        pass "install: bash-completion loads the bash completion"
    else
        flunk "install: bash-completion does not load it (${out:-nothing})"
    fi

    out=$(HOME=$home zsh -f -c "fpath=($prefix/share/zsh/site-functions \$fpath)
        autoload -Uz compinit && compinit -u -D && print -r -- \$_comps[brovik-selmo]")
    if [[ $out == _brovik-selmo ]]; then
        pass "install: zsh's compinit picks up _brovik-selmo"
    else
        flunk "install: zsh's compinit does not pick it up (${out:-nothing})"
    fi

    out=$(cd "$work" && HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
        XDG_DATA_DIRS=$prefix/share:/usr/share PATH=$prefix/bin:$PATH \
        fish -c 'complete -C "brovik-selmo pro"' | cut -f1)
    if [[ $out == project ]]; then
        pass "install: fish loads the vendor completion"
    else
        flunk "install: fish does not load it (${out:-nothing})"
    fi
}

sections=("$@")
((${#sections[@]})) || sections=(bash bash-plain zsh fish man)
for section in "${sections[@]}"; do
    case $section in
    bash | bash-plain) check_completions "$section" ;;
    zsh | fish)
        if command -v "$section" >/dev/null; then
            check_completions "$section"
        else
            flunk "$section is not installed"
        fi
        ;;
    man) check_man ;;
    install=*) check_install "${section#install=}" ;;
    *)
        echo "run.sh: unknown section '$section'" >&2
        exit 2
        ;;
    esac
done

echo "$passed passed, $failed failed"
((failed == 0))
