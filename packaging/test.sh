#!/usr/bin/env bash
# Checks the Debian package as a person's machine would meet it.
#
#   packaging/test.sh DEB [BINARY]
#
# Unpacks DEB with dpkg-deb into a scratch root and checks that its binary runs and prints the
# version the package carries (the same bytes as BINARY's --version, when given), that man finds
# the page, that each shell finds its completion where the system's shell looks (the system's own
# search paths, moved into the root), and that lintian at its default settings says nothing.
# Prints one line per check and ends with "N passed, M failed"; exits 1 when a check failed.
set -uo pipefail

deb=${1:?usage: packaging/test.sh DEB [BINARY]}
reference=${2:-}

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $*"; }
flunk() { failed=$((failed + 1)); echo "FAIL $*"; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
home=$scratch/home
mkdir -p "$root" "$home"

if ! dpkg-deb -x "$deb" "$root"; then
    echo "FAIL dpkg-deb could not unpack $deb"
    exit 1
fi

for file in usr/bin/brovik-selmo usr/share/man/man1/brovik-selmo.1.gz \
    usr/share/bash-completion/completions/brovik-selmo usr/share/zsh/vendor-completions/_brovik-selmo \
    usr/share/fish/vendor_completions.d/brovik-selmo.fish usr/share/doc/brovik-selmo/copyright \
    usr/share/doc/brovik-selmo/changelog.gz; do
    if [[ -f $root/$file ]]; then
        pass "$file"
    else
        flunk "$file is missing"
    fi
done

version=$(dpkg-deb -f "$deb" Version)
binary=$root/usr/bin/brovik-selmo
if out=$("$binary" --version) && [[ $out == "brovik-selmo $version" ]]; then
    pass "the binary prints the package's version ($out)"
else
    flunk "the binary's --version says '${out:-nothing}', the package is $version"
fi
if [[ -n $reference ]]; then
    if cmp -s <("$binary" --version) <("$reference" --version); then
        pass "--version prints the same bytes as $reference"
    else
        flunk "--version differs from $reference's"
    fi
fi
if [[ $(file -b "$binary") == *", stripped"* ]]; then
    pass "the binary is stripped"
else
    flunk "the binary is not stripped: $(file -b "$binary")"
fi

if man -P cat -M "$root/usr/share/man" brovik-selmo 2>/dev/null | grep -q 'Quenda Selmo'; then
    pass "man -M ROOT/usr/share/man finds the page"
else
    flunk "man -M ROOT/usr/share/man does not find the page"
fi

# Each shell's search path for the system, with /usr moved into the root: the completion must be
# found there, so that it is where the installed package puts it.
out=$(HOME=$home XDG_DATA_HOME=$home/data XDG_DATA_DIRS=$root/usr/share bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion 2>/dev/null || exit 0
    __load_completion brovik-selmo && complete -p brovik-selmo')
if [[ $out == *"-F _brovik_selmo brovik-selmo"* ]]; then
    pass "bash-completion loads usr/share/bash-completion/completions/brovik-selmo"
else
    flunk "bash-completion does not load the completion (${out:-nothing})"
fi

out=$(HOME=$home zsh -f -c 'root=$1; fpath=(${fpath/#\/usr\//$root/usr/} $fpath)
    autoload -Uz compinit && compinit -u -D && print -r -- $_comps[brovik-selmo]' zsh "$root")
if [[ $out == _brovik-selmo ]]; then
    pass "zsh's own fpath finds usr/share/zsh/vendor-completions/_brovik-selmo"
else
    flunk "zsh's own fpath does not find _brovik-selmo (${out:-nothing})"
fi

out=$(cd "$scratch" && HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
    XDG_DATA_DIRS=$root/usr/share PATH=$root/usr/bin:$PATH fish -c 'complete -C "brovik-selmo pro"' | cut -f1)
if [[ $out == project ]]; then
    pass "fish loads usr/share/fish/vendor_completions.d/brovik-selmo.fish"
else
    flunk "fish does not load the completion (${out:-nothing})"
fi

# lintian warns when it runs as root, which says nothing of the package.
lint=(lintian)
[[ $(id -u) -eq 0 ]] && lint+=(--allow-root)
if ! command -v lintian >/dev/null; then
    flunk "lintian is not installed"
elif out=$("${lint[@]}" "$deb" 2>&1) && [[ -z $out ]]; then
    pass "lintian says nothing"
else
    flunk "lintian: ${out:-it failed}"
fi

echo "$passed passed, $failed failed"
((failed == 0))
