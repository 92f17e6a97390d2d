#!/usr/bin/env bash
# Measures brovik-selmo side by side with a minimal libcurl program (the yardstick), the
# official MCP TypeScript SDK client and three curl runs, against a canned MCP server on
# loopback, and prints Markdown tables: medians of wall time, CPU time and peak RSS over RUNS
# runs (default 21), ratios taken run by run, instruction counts from callgrind.
#
# Usage: bash bench/run.sh              (RUNS=N, WARMUP=N, CALLGRIND=0 to skip valgrind,
#                                        BROVIK_SELMO=path to measure another binary)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
callgrind=${CALLGRIND:-1}
# shellcheck source=bench/common.sh
source "$here/common.sh"
if [[ ! -d $root/standin/node_modules/@modelcontextprotocol/sdk ]]; then
    (cd "$root/standin" && npm ci --no-audit --no-fund >/dev/null)
fi
cc -O2 -o "$work/yardstick" "$here/yardstick.c" -lcurl
cc -O2 -o "$work/interrupt" "$here/interrupt.c"
yard=$work/yardstick

# Runs one group of commands in turns and prints its table.
group() {
    local name=$1 commands=$2
    echo
    echo "| $name | wall ms | CPU ms | peak RSS MiB |"
    echo "|---|---:|---:|---:|"
    "$measure" "$runs" "$warmup" "$commands" "$work/$name.raw" || {
        echo "some runs failed; their standard error:" >&2
        tail -n 20 "$work/$name.raw.stderr" >&2
        exit 1
    }
}

# Instructions executed by one run of a command, from callgrind: everything the process
# executes, the dynamic loader included. Leading NAME=VALUE words go to the environment.
instructions() {
    local vars=()
    while [[ $1 == *=* ]]; do
        vars+=("$1")
        shift
    done
    { env "${vars[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null || true; } |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

echo "## Machine"
echo
echo "- $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo "- kernel $(uname -r), $(ldd --version | head -1), libcurl $(curl-config --version 2>/dev/null || true), node $(node --version)"
echo "- load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "- fuzzers running: $(pgrep -fc 'fuzz_' || true)"
echo "- runs per command: $runs (after $warmup warm-up turns), commands interleaved turn by turn"

# 1. One tool call end to end.
for form in json sse; do
    url=$base/$form/studio
    commands=$work/call-$form.commands
    {
        line brovik-selmo 0 "BROVIK_SELMO_STUDIO_URL=$url" "$bin" image x
        line yardstick 0 "$yard" "$url" x
        line sdk-client 0 node "$here/sdk_call.mjs" "$url" x
        line curl-x3 0 bash "$here/curl3.sh" "$url" x
        line ratio brovik-selmo yardstick
        line ratio sdk-client brovik-selmo
        line ratio curl-x3 brovik-selmo
    } >"$commands"
    echo
    echo "## One tool call ($form replies)"
    group "call-$form" "$commands"
done

# 2. Status, both applications down and both up.
commands=$work/status.commands
{
    line yardstick 0 "$yard" "$base/json/studio" x
    line status-down 1 "BROVIK_SELMO_STUDIO_URL=$down_studio" "BROVIK_SELMO_EDITOR_URL=$down_editor" "$bin" status
    line status-up-json 0 "BROVIK_SELMO_STUDIO_URL=$base/json/studio" "BROVIK_SELMO_EDITOR_URL=$base/json/editor" "$bin" status
    line status-up-sse 0 "BROVIK_SELMO_STUDIO_URL=$base/sse/studio" "BROVIK_SELMO_EDITOR_URL=$base/sse/editor" "$bin" status
    line ratio status-down yardstick
    line ratio status-up-json yardstick
    line ratio status-up-sse yardstick
} >"$commands"
echo
echo "## status"
group status "$commands"

# 2b. Status with both applications accepting but never answering: one time-out (3 s) in all.
runs_hang=${RUNS_HANG:-5}
commands=$work/status-hang.commands
{
    line status-hang 1 "BROVIK_SELMO_STUDIO_URL=$base/json/hang" "BROVIK_SELMO_EDITOR_URL=$base/json/hang" "$bin" status
} >"$commands"
echo
echo "## status with both applications hanging ($runs_hang runs; the time-out is 3 s)"
echo
echo "| status-hang | wall ms | CPU ms | peak RSS MiB |"
echo "|---|---:|---:|---:|"
"$measure" "$runs_hang" 0 "$commands" "$work/status-hang.raw" | tee "$work/status-hang.out"
awk -F'|' '/ status-hang / { printf "\nratio to one time-out: %.3f\n", $3 / 3000 }' "$work/status-hang.out"

# 2c. From SIGINT to exit while a call is in flight: cancel, DELETE, the message.
echo
echo "## From SIGINT to exit, a call in flight (milliseconds)"
echo
echo "| runs | median | 90th percentile | largest | exits other than 130 |"
echo "|---:|---:|---:|---:|---:|"
# A client that exits otherwise (an older build: killed by the signal) is counted in the row,
# and the rest of the tables still run.
"$work/interrupt" "$runs" "$work/notice" "$base/json/hold" "$bin" || true

# 3. Replies near the 10 MiB limit, --json output to /dev/null.
echo
echo "## Replies near the 10 MiB limit (brovik-selmo --json, output to /dev/null)"
echo
echo "| case | body bytes | wall ms | CPU ms | peak RSS MiB | MB/s | RSS / body | yardstick wall ms | yardstick RSS MiB | wall / yardstick |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for case in json/text sse/text json/items sse/items json/spaced sse/spaced; do
    url=$base/$case
    name=big-${case/\//-}
    bytes=$(curl -s -X POST -H 'Content-Type: application/json' --data-binary \
        '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"generate_image_file"}}' \
        "$url" | wc -c)
    commands=$work/$name.commands
    {
        line brovik-selmo 0 "BROVIK_SELMO_STUDIO_URL=$url" "$bin" image x --json
        line yardstick 0 "$yard" "$url" x
        line ratio brovik-selmo yardstick
    } >"$commands"
    "$measure" "$runs" "$warmup" "$commands" "$work/$name.raw" >"$work/$name.out"
    awk -F'|' -v c="$case" -v b="$bytes" '
        / ratio / { q = $3; next }
        / brovik-selmo / { w = $3; cpu = $4; r = $5 }
        / yardstick / { yw = $3; yr = $5 }
        END {
            printf "| %s | %d | %.1f | %.1f | %.1f | %.0f | %.2f | %.1f | %.1f | %.2f |\n",
                c, b, w, cpu, r, b / 1e6 / (w / 1e3), r * 1048576 / b, yw, yr, q
        }' "$work/$name.out"
done

if [[ $callgrind == 1 ]]; then
    echo
    echo "## Instructions (callgrind, one run each)"
    echo
    echo "| run | brovik-selmo | yardstick | ratio |"
    echo "|---|---:|---:|---:|"
    for form in json sse; do
        url=$base/$form/studio
        a=$(instructions "BROVIK_SELMO_STUDIO_URL=$url" "$bin" image x)
        b=$(instructions "$yard" "$url" x)
        echo "| one call, $form | $a | $b | $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }') |"
    done
    a=$(instructions "BROVIK_SELMO_STUDIO_URL=$down_studio" "BROVIK_SELMO_EDITOR_URL=$down_editor" "$bin" status)
    b=$(instructions "$yard" "$base/json/studio" x)
    echo "| status, both down (vs one call) | $a | $b | $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }') |"
    a=$(instructions "BROVIK_SELMO_STUDIO_URL=$base/json/studio" "BROVIK_SELMO_EDITOR_URL=$base/json/editor" "$bin" status)
    echo "| status, both up, json (vs one call) | $a | $b | $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }') |"
    for case in json/text sse/text json/items sse/items json/spaced sse/spaced; do
        url=$base/$case
        a=$(instructions "BROVIK_SELMO_STUDIO_URL=$url" "$bin" image x --json)
        b=$(instructions "$yard" "$url" x)
        echo "| 10 MiB $case | $a | $b | $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }') |"
    done
fi
echo
echo "- load average at end: $(cut -d' ' -f1-3 /proc/loadavg); fuzzers running: $(pgrep -fc 'fuzz_' || true)"
