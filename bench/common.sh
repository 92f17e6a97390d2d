# shellcheck shell=bash
# `here` comes from the script that sources this one; what this one sets is for that script.
# shellcheck disable=SC2154,SC2034
# Shared by run.sh and compare.sh (sourced, with `here` set to this folder): builds brovik-selmo
# in build-bench/ unless BROVIK_SELMO names a binary, compiles the canned server and the
# measuring harness into a temporary folder, starts the server and stops it on exit.
# Sets: root, runs, warmup, work, bin, measure, base (the server's URL), down_studio and
# down_editor (two closed loopback ports), and the function `line`.
root=$(dirname "$here")
runs=${RUNS:-21}
warmup=${WARMUP:-2}
work=$(mktemp -d)
server=

finish() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT

if [[ -z ${BROVIK_SELMO:-} ]]; then
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DSELMO_WERROR=ON >/dev/null
    cmake --build "$root/build-bench" --target brovik-selmo -j2 >/dev/null
fi
bin=${BROVIK_SELMO:-$root/build-bench/brovik-selmo}
cc -O2 -o "$work/canned_server" "$here/canned_server.c"
cc -O2 -o "$work/measure" "$here/measure.c"
measure=$work/measure

"$work/canned_server" "$work/port" "$work/notice" &
server=$!
for _ in $(seq 100); do
    [[ -s $work/port ]] && break
    sleep 0.05
done
base=http://127.0.0.1:$(cat "$work/port")
down_studio=http://127.0.0.1:$("$measure" --free-port)/mcp
down_editor=http://127.0.0.1:$("$measure" --free-port)/mcp

# A line of the command list: label, expected exit status, command words; all separated by tabs.
line() {
    local IFS=$'\t'
    echo "$*"
}
