#!/usr/bin/env bash
# Measures this checkout's brovik-selmo against another build of it, turn by turn, against the
# canned server: one call, status, and the replies near the 10 MiB limit. Each table's ratio row
# is the median of the per-turn ratios "this / other", so slow spells of a busy machine fall on
# both sides alike.
#
# Usage: bash bench/compare.sh OTHER_BINARY     (RUNS=N, WARMUP=N; BROVIK_SELMO=path to measure
#                                                 another binary than this checkout's)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
other=${1:?usage: bash bench/compare.sh OTHER_BINARY}
# shellcheck source=bench/common.sh
source "$here/common.sh"

# compare NAME STATUS [NAME=VALUE...] -- ARGS...: this build and the other one, in turns.
compare() {
    local name=$1 status=$2 vars=()
    shift 2
    while [[ $1 != -- ]]; do
        vars+=("$1")
        shift
    done
    shift
    {
        line this "$status" "${vars[@]}" "$bin" "$@"
        line other "$status" "${vars[@]}" "$other" "$@"
        line ratio this other
    } >"$work/$name.commands"
    echo
    echo "### $name"
    echo
    echo "| $name | wall ms | CPU ms | peak RSS MiB |"
    echo "|---|---:|---:|---:|"
    "$measure" "$runs" "$warmup" "$work/$name.commands" "$work/$name.raw"
}

echo "## This build ($bin) against $other"
echo
echo "- load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "- runs per command: $runs (after $warmup warm-up turns), the two builds in turns"
compare call-json 0 "BROVIK_SELMO_STUDIO_URL=$base/json/studio" -- image x
compare status-down 1 "BROVIK_SELMO_STUDIO_URL=$down_studio" "BROVIK_SELMO_EDITOR_URL=$down_editor" -- status
compare status-up-json 0 "BROVIK_SELMO_STUDIO_URL=$base/json/studio" "BROVIK_SELMO_EDITOR_URL=$base/json/editor" -- status
for case in json/text sse/text json/items sse/items json/spaced sse/spaced; do
    compare "10MiB-${case/\//-}" 0 "BROVIK_SELMO_STUDIO_URL=$base/$case" -- image x --json
done
echo
echo "- load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
