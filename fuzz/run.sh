#!/usr/bin/env bash
# Builds the fuzz targets with clang 16 and runs them.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#   fuzz/run.sh build          only builds every target
#
# SECONDS (default 60) is the fuzzing time per target; 0 runs only the saved inputs. TARGET is
# one of: reply event_stream utf8 document numbers timeline json (default: all). Targets run
# two at a time, one a core (SELMO_FUZZ_PARALLEL sets how many), each for its whole SECONDS.
# Each target first runs every input under fuzz/regressions/TARGET/ and fuzz/corpus/TARGET/ once,
# then fuzzes, growing a working corpus in the build folder (the committed seeds are only read).
# Exits non-zero when any target crashes or breaks one of its checks; the input that did it is
# kept under BUILD/artifacts/TARGET/ and the run's log under BUILD/logs/TARGET.log.
#
# Environment: SELMO_FUZZ_BUILD (build folder, default build-fuzz at the top of the repository),
# CXX (default clang++-16), SELMO_FUZZ_JOBS (parallel compile jobs, default 2).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build_only=0
if [ "${1:-}" = build ]; then
    build_only=1
    shift
fi
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(reply event_stream utf8 document numbers timeline json)
fi
build=${SELMO_FUZZ_BUILD:-$root/build-fuzz}

if ! [[ $seconds =~ ^[0-9]+$ ]]; then
    echo "run.sh: SECONDS must be a whole number, not '$seconds'" >&2
    exit 2
fi

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-clang++-16}" >/dev/null || exit 1
build_targets=()
for target in "${targets[@]}"; do
    build_targets+=(--target "fuzz_$target")
done
cmake --build "$build" -j "${SELMO_FUZZ_JOBS:-2}" "${build_targets[@]}" >/dev/null || {
    echo "run.sh: build failed; run: cmake --build $build" >&2
    exit 1
}
if [ "$build_only" -eq 1 ]; then
    exit 0
fi

mkdir -p "$build/logs"
# One target: its saved inputs, then fuzzing. Prints one line; fails when the target does.
fuzz_target() {
    local target=$1 binary log artifacts work options saved status runs speed
    binary=$build/fuzz_$target
    log=$build/logs/$target.log
    artifacts=$build/artifacts/$target/
    work=$build/corpus/$target
    mkdir -p "$artifacts" "$work"
    options=(-timeout=10 -rss_limit_mb=2048 -max_len=16384 -dict="$here/json.dict"
             -artifact_prefix="$artifacts" -print_final_stats=1)

    # Saved inputs first: each must pass on its own.
    mapfile -t saved < <(find "$here/regressions/$target" "$here/corpus/$target" -type f \
                             ! -name README 2>/dev/null | sort)
    if [ ${#saved[@]} -gt 0 ] && ! "$binary" "${options[@]}" "${saved[@]}" >"$log" 2>&1; then
        echo "$target: a saved input fails (see $log)"
        return 1
    fi
    if [ "$seconds" -eq 0 ]; then
        echo "$target: ${#saved[@]} saved inputs pass"
        return 0
    fi

    "$binary" "${options[@]}" -max_total_time="$seconds" "$work" "$here/corpus/$target" \
        >>"$log" 2>&1
    status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    if [ $status -ne 0 ]; then
        echo "$target: FAILED after ${runs:-?} runs; input in $artifacts (see $log)"
        return 1
    fi
    echo "$target: ${seconds}s, ${runs:-?} runs, ${speed:-?} exec/s," \
         "corpus $(find "$work" -type f | wc -l) inputs, ${#saved[@]} saved inputs pass"
}

# At most SELMO_FUZZ_PARALLEL targets at once; each leaves its name in $build/failed when it fails.
parallel=${SELMO_FUZZ_PARALLEL:-2}
rm -f "$build/failed"
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
    { fuzz_target "$target" || echo "$target" >>"$build/failed"; } &
    running=$((running + 1))
done
wait
failed=()
if [ -f "$build/failed" ]; then
    mapfile -t failed <"$build/failed"
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
