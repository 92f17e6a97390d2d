#!/usr/bin/env bash
# End to end: the brovik-selmo client (path in $BROVIK_SELMO, default build/brovik-selmo at the
# repository's root) against the stand-in suite on free ports, in parts named as arguments:
#   standin      (the default) every verb once with the default event-stream replies and once with
#                plain JSON replies; then routing with only one application up, a cancelled call,
#                long calls, sessions, and the status report with none up
#   sdk2         every verb and a cancelled call against the stand-in served on the MCP server
#                SDK v2 in its default mode, which also answers the 2025-03-26 handshake
#   sdk2-reject  the same with legacy requests refused: the client has to speak MCP 2026-07-28
#   all          every part
# Each case checks the exit status, the output, and that the file named by "path" exists and is
# not empty. Ends with the line "N passed, M failed"; exits 0 only when nothing failed.
#
#   bash standin/test/interop.sh [standin|sdk2|sdk2-reject|all]...

set -u

[ $# -gt 0 ] || set -- standin
for part in "$@"; do
    case $part in
        standin | sdk2 | sdk2-reject) ;;
        all) set -- standin sdk2 sdk2-reject; break ;;
        *) echo "interop.sh: no part '$part' (standin, sdk2, sdk2-reject, all)" >&2; exit 2 ;;
    esac
done

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
STANDIN_DIR=$(dirname "$HERE")
REPO=$(dirname "$STANDIN_DIR")
CLIENT=${BROVIK_SELMO:-$REPO/build/brovik-selmo}
case $CLIENT in /*) ;; */*) CLIENT=$PWD/$CLIENT ;; esac
CHECK_JSON=$STANDIN_DIR/test-support/check-json.mjs

# shellcheck source=../ensure-deps.sh
. "$STANDIN_DIR/ensure-deps.sh"

PASS=0
FAIL=0
N=0
PIDS=()
WORK=$(mktemp -d "${TMPDIR:-/tmp}/selmo-interop.XXXXXX")

cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do standin_stop "$pid"; done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

summary() {
    echo "$PASS passed, $FAIL failed"
    [ "$FAIL" -eq 0 ]
}

if ! standin_ensure_deps; then
    echo "not ok - the stand-in's dependencies could not be installed"
    FAIL=1
    summary
    exit 1
fi
if [ ! -x "$CLIENT" ]; then
    echo "not ok - no client at $CLIENT (build it, or set BROVIK_SELMO)"
    FAIL=1
    summary
    exit 1
fi

OUT=$WORK/stdout
ERR=$WORK/stderr
LABEL=
SUITE_LOG=
T_STDIN=/dev/null

# t NAME EXPECTED_EXIT CLIENT_ARGS... [--expect CHECK...]
# A CHECK is one of
#   out~ERE      standard output has a line matching ERE     err~ERE   the same for standard error
#   outfile      standard output is one line naming an existing, non-empty file
#   anything else: a JavaScript expression about the JSON output `j` (see check-json.mjs)
# Standard input comes from $T_STDIN. The output stays in $OUT and $ERR for jval.
t() {
    local name=$1 want=$2
    shift 2
    local args=() checks=()
    while [ $# -gt 0 ] && [ "$1" != --expect ]; do args+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    checks=("$@")
    N=$((N + 1))
    local rc=0 why=
    "$CLIENT" "${args[@]}" <"$T_STDIN" >"$OUT" 2>"$ERR" || rc=$?
    if [ "$rc" -ne "$want" ]; then
        why="exit status $rc, expected $want"
    else
        local c json=()
        for c in "${checks[@]}"; do
            case $c in
                out~*) grep -Eq -- "${c#out~}" "$OUT" || { why="standard output does not match: ${c#out~}"; break; } ;;
                err~*) grep -Eq -- "${c#err~}" "$ERR" || { why="standard error does not match: ${c#err~}"; break; } ;;
                outfile)
                    if [ "$(wc -l <"$OUT")" -ne 1 ] || [ ! -s "$(cat "$OUT")" ]; then
                        why="standard output is not one line naming a non-empty file"
                        break
                    fi ;;
                *) json+=("$c") ;;
            esac
        done
        if [ -z "$why" ] && [ ${#json[@]} -gt 0 ]; then
            local detail
            detail=$(node "$CHECK_JSON" "$OUT" "${json[@]}") || why=$detail
        fi
    fi
    if [ -z "$why" ]; then
        PASS=$((PASS + 1))
        echo "ok $N - ${LABEL}$name"
    else
        FAIL=$((FAIL + 1))
        echo "not ok $N - ${LABEL}$name"
        echo "  \$ brovik-selmo ${args[*]}"
        echo "  $why"
        sed 's/^/  stdout: /' "$OUT" | head -5
        sed 's/^/  stderr: /' "$ERR" | head -5
        [ -n "$SUITE_LOG" ] && tail -n 3 "$SUITE_LOG.err" 2>/dev/null | sed 's/^/  stand-in: /'
    fi
}

# jval EXPR: a value from the last JSON output ("" when it is not there).
jval() {
    node -e 'try { const j = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); const v = eval(process.argv[2]); console.log(v ?? ""); } catch { console.log(""); }' "$OUT" "$1"
}

# start_suite NAME OPTIONS...: a stand-in on free ports, with the client pointed at it.
start_suite() {
    local name=$1
    shift
    SUITE_LOG=$WORK/$name.log
    if ! standin_start "$SUITE_LOG" --studio-port 0 --editor-port 0 --out "$WORK/out-$name" "$@"; then
        N=$((N + 1)); FAIL=$((FAIL + 1))
        echo "not ok $N - the stand-in ($name) did not start"
        return 1
    fi
    PIDS+=("$STANDIN_PID")
    local closed
    closed=$(standin_free_port)
    # An application that was not started is pointed at a port where nothing listens.
    export BROVIK_SELMO_STUDIO_URL=http://${STANDIN_STUDIO:-127.0.0.1:$closed}/mcp
    export BROVIK_SELMO_EDITOR_URL=http://${STANDIN_EDITOR:-127.0.0.1:$closed}/mcp
}

stop_suite() {
    standin_stop "$STANDIN_PID"
    SUITE_LOG=
}

# Every verb against both applications. The studio insists on the X-Selmo-Studio header.
every_verb() {
    local mode=$1
    shift
    LABEL="[$mode] "
    start_suite "$mode" --require-studio-header "$@" || return

    t "status" 0 status --expect \
        'out~^studio \(generation, http://127\.0\.0\.1:[0-9]+/mcp\): UP$' \
        'out~^editor \(editing,    http://127\.0\.0\.1:[0-9]+/mcp\): UP  engine: \{"ffmpeg":"ffmpeg version' \
        'out~^routing: compose → editor, edit → editor, stitch → studio, duration → editor$'
    t "status --json" 0 status --json --expect \
        'j.studio.up && j.editor.up' 'j.studio.tools.includes("generate_image_file")' \
        'j.editor.engine && j.editor.engine.drawtext !== undefined' 'j.routing.stitch === "studio" && j.routing.compose === "editor"'

    t "image (human)" 0 image "a red fox at dawn" --expect outfile
    t "image --json" 0 image "a red fox at dawn" --aspect 9:16 --model m1 --json --expect \
        'j.ok === true && j.suite === "studio" && j.tool === "generate_image_file"' 'exists(j.structured.path)' \
        'size(j.structured.path)[1] > size(j.structured.path)[0]'
    local img
    img=$(jval j.structured.path)
    t "video --duration 3" 0 video waves --duration 3 --json --expect \
        'j.tool === "generate_video_file"' 'exists(j.structured.path)' 'near(dur(j.structured.path), 3)'
    local vid vid_id
    vid=$(jval j.structured.path)
    vid_id=$(jval j.structured.id)
    t "music --duration 2" 0 music calm --duration 2 --json --expect \
        'j.tool === "generate_music_file"' 'exists(j.structured.path)' 'near(dur(j.structured.path), 2)'
    t "tts" 0 tts "Hello from the stand-in" --json --expect \
        'j.tool === "text_to_speech"' 'exists(j.structured.path)' 'dur(j.structured.path) > 0.5'
    local speech
    speech=$(jval j.structured.path)
    t "tts --local --rate" 0 tts "Hello again" --local --rate 1.5 --voice en --json --expect \
        'j.tool === "text_to_speech_local"' 'exists(j.structured.path)' 'j.structured.words_per_minute > 175'

    cat >"$WORK/board.json" <<'EOF'
{
  "title": "Morning",
  "scenes": [
    { "text": "A fox wakes up", "seconds": 2 },
    { "text": "and runs", "seconds": 2 }
  ]
}
EOF
    t "render storyboard" 0 render "$WORK/board.json" --name morning --json --expect \
        'j.tool === "render_storyboard"' 'exists(j.structured.path)' 'j.structured.name === "morning"' \
        'near(dur(j.structured.path), 5.5, 1)'
    T_STDIN=$WORK/board.json t "render --draft from standard input" 0 render --draft --json --expect \
        'j.tool === "draft_storyboard"' 'exists(j.structured.path)' 'size(j.structured.path)[0] === 320'
    t "project save" 0 project save "$WORK/board.json" --name demo --json --expect \
        'j.tool === "project_save"' 'exists(j.structured.path)' 'j.structured.name === "demo"'
    local project_id
    project_id=$(jval j.structured.id)
    t "project save again keeps the id" 0 project save "$WORK/board.json" --name demo --json --expect \
        "j.structured.id === '$project_id'"
    t "project list" 0 project list --expect "out~^$project_id  demo  "
    t "project open" 0 project open demo --json --expect \
        'j.tool === "project_open" && j.structured.staged === true' "j.structured.id === '$project_id'"
    t "render --project" 0 render --project demo --json --expect \
        'j.tool === "render_storyboard"' 'exists(j.structured.path)'
    local render_path
    render_path=$(jval j.structured.path)
    t "project list --json shows the last render" 0 project list --json --expect \
        "j.structured.projects.find((p) => p.name === 'demo').last_render === '$render_path'"

    printf '{"title":"Cut","aspect":"16:9","clips":[{"path":"%s","start":0,"end":1}]}\n' "$vid" >"$WORK/timeline.json"
    t "compose (aspect 16:9)" 0 compose "$WORK/timeline.json" --json --expect \
        'j.suite === "editor" && j.tool === "render_video"' 'exists(j.structured.path)' \
        'size(j.structured.path).join("x") === "1920x1080"' 'near(dur(j.structured.path), 3)'
    printf '{"clips":[{"path":"%s","start":1}]}' "$vid" >"$WORK/timeline2.json"
    T_STDIN=$WORK/timeline2.json t "compose - (defaults 1080x1920)" 0 compose - --json --expect \
        'exists(j.structured.path)' 'size(j.structured.path).join("x") === "1080x1920"' 'near(dur(j.structured.path), 2)'

    t "edit --trim-start --trim-end --label" 0 edit "$vid" --trim-start 500 --trim-end 2000 --label trimmed --json --expect \
        'j.suite === "editor" && j.tool === "edit_video_clip"' 'exists(j.structured.path)' \
        'near(dur(j.structured.path), 1.5)' 'j.structured.label === "trimmed"'
    t "edit --gallery-id --speed --overlay" 0 edit --gallery-id "$vid_id" --speed 2 --overlay '{"text":"hi","position":"top"}' --json --expect \
        'exists(j.structured.path)' 'near(dur(j.structured.path), 1.5)' 'j.structured.overlays === 1'
    t "edit (human)" 0 edit "$vid" --trim-end 1000 --expect outfile

    t "stitch image, clip and speech" 0 stitch "$img" "$vid" --audio "$speech" --seconds 2 --width 320 --height 180 --fps 15 --json --expect \
        'j.suite === "studio" && j.tool === "stitch_video"' 'exists(j.structured.path)' \
        'near(dur(j.structured.path), 5)' 'size(j.structured.path).join("x") === "320x180"'
    t "stitch --app tauri goes to the editor" 0 stitch "$img" --app tauri --json --expect \
        'j.suite === "editor"' 'exists(j.structured.path)' 'near(dur(j.structured.path), 3)'
    t "stitch --app swift goes to the studio" 0 stitch "$img" --app swift --json --expect \
        'j.suite === "studio"' 'exists(j.structured.path)'

    t "duration" 0 duration "$speech" --expect 'out~^[0-9]+\.[0-9]{2} s$'
    t "duration --json" 0 duration "$speech" --json --expect \
        'j.suite === "editor" && j.tool === "get_audio_duration"' 'near(j.structured.seconds, dur(j.structured.file), 0.01)'

    t "gallery --type video --limit 2" 0 gallery --type video --limit 2 --json --expect \
        'j.tool === "list_gallery"' 'j.structured.items.length === 2' 'j.structured.items.every((i) => i.type === "video" && exists(i.path))'
    t "gallery (human)" 0 gallery --expect "out~^image  images/"
    t "import" 0 import "$img" --note "from interop" --json --expect \
        'j.tool === "import_media"' 'exists(j.structured.path)' 'j.structured.path.includes("/imported/")'

    t "a tool's refusal (human)" 1 edit /no/such/clip.mp4 --expect 'err~^brovik-selmo: no such clip: /no/such/clip.mp4'
    t "a tool's refusal (--json)" 1 edit /no/such/clip.mp4 --json --expect 'j.ok === false && j.error.includes("no such clip")'
    t "bad storyboard reaches no application" 1 render "$WORK/missing.json" --expect 'err~^brovik-selmo: '

    stop_suite
    LAST_IMAGE=$img
}

# check NAME COMMAND...: a case of its own, passed when COMMAND succeeds; returns as it did.
check() {
    local name=$1
    shift
    N=$((N + 1))
    if "$@"; then
        PASS=$((PASS + 1))
        echo "ok $N - ${LABEL}$name"
    else
        FAIL=$((FAIL + 1))
        echo "not ok $N - ${LABEL}$name"
        sed 's/^/  stdout: /' "$OUT" | head -5
        sed 's/^/  stderr: /' "$ERR" | head -5
        [ -n "$SUITE_LOG" ] && tail -n 5 "$SUITE_LOG.err" 2>/dev/null | sed 's/^/  stand-in: /'
        return 1
    fi
}

# open_sessions HOST:PORT: how many sessions that application holds open.
open_sessions() {
    # The template literal is JavaScript's to expand.
    # shellcheck disable=SC2016
    node -e 'fetch(`http://${process.argv[1]}/standin/sessions`).then((r) => r.json()).then((j) => console.log(j.open), () => console.log("?"))' "$1"
}

# render_started PID: waits until the studio logs a render's start, or the run PID has ended without
# one (a client that could not make the call fails here at once, not after a minute).
render_started() {
    local deadline=$((SECONDS + 60))
    until grep -qx 'studio: render_storyboard started' "$SUITE_LOG.err" 2>/dev/null; do
        if ! kill -0 "$1" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
            grep -qx 'studio: render_storyboard started' "$SUITE_LOG.err" 2>/dev/null
            return
        fi
        sleep 0.05
    done
}

# cancel_render NAME: Ctrl-C on a render in flight in the stand-in started as NAME, whose every tool
# waits ten minutes first, so that the render is surely in flight: the run ends at once with
# "cancelled" and 130, and the studio stops the job and makes no file.
cancel_render() {
    "$CLIENT" render "$WORK/board.json" --timeout 900 </dev/null >"$OUT" 2>"$ERR" &
    local client=$! rc=0
    if ! check "the render is under way" render_started "$client"; then
        # What follows would only wait out its time.
        kill "$client" 2>/dev/null
        wait "$client" 2>/dev/null
        return
    fi
    kill -INT "$client"
    wait "$client" || rc=$?
    check "Ctrl-C ends the run with 130" test "$rc" -eq 130
    check "and says cancelled" grep -qx 'brovik-selmo: cancelled' "$ERR"
    check "the studio cancels the render" \
        standin_wait_line "$SUITE_LOG.err" 'studio: render_storyboard cancelled [0-9]+\.[0-9]{2}s' 20
    check "and makes no file" test -z "$(find "$WORK/out-$1" -type f -path '*/renders/*' 2>/dev/null)"
}

# The stand-in as it is: every verb with both reply forms, routing with one application up, a call
# cancelled and calls that run long, sessions left open, and status with nothing up.
part_standin() {
    LAST_IMAGE=

    every_verb event-stream
    every_verb json-response --json-response

    # Routing and status with one application up, then none.
    LABEL="[editor only] "
    if start_suite editor-only --only editor; then
        t "status: one up is exit 0" 0 status --expect \
            'out~^studio \(generation, .*\): down — open -a QuendaSelmoOS$' 'out~^editor .*: UP'
        t "status --json" 0 status --json --expect '!j.studio.up && j.editor.up' 'j.routing.stitch === "editor"'
        t "stitch goes to the editor when the studio is down" 0 stitch "$LAST_IMAGE" --seconds 1 --json --expect \
            'j.suite === "editor" && j.tool === "stitch_video"' 'exists(j.structured.path)'
        t "image fails when the studio is down" 1 image x --expect 'err~studio'
        stop_suite
    fi

    LABEL="[studio only] "
    if start_suite studio-only --only studio; then
        t "status: one up is exit 0" 0 status --json --expect 'j.studio.up && !j.editor.up' \
            'j.routing.stitch === "studio" && j.routing.compose === "unavailable"' 'j.editor.engine === null'
        t "stitch stays on the studio" 0 stitch "$LAST_IMAGE" --seconds 1 --json --expect 'j.suite === "studio"' 'exists(j.structured.path)'
        stop_suite
    fi

    # Ctrl-C on a render in flight: the studio stops the job, makes no file, and the run ends at once
    # with "cancelled" and 130. Every tool waits ten minutes first, so the render is surely in flight.
    LABEL="[call life] "
    if start_suite call-life --tool-delay 600000; then
        cancel_render call-life
        check "the session is ended" standin_wait_line "$SUITE_LOG.err" 'studio: session closed' 20
        stop_suite
    fi

    # A long call that finishes: its stream drops half-way and is resumed from the event store, and a
    # call that is pinged by the application answers the ping and goes on.
    LABEL="[long calls] "
    if start_suite dropped --tool-delay 1500 --drop-stream 500; then
        t "a render whose stream drops is resumed" 0 render "$WORK/board.json" --name resumed --json --expect \
            'j.tool === "render_storyboard"' 'exists(j.structured.path)' 'j.structured.name === "resumed"'
        check "the studio dropped the stream" standin_wait_line "$SUITE_LOG.err" 'studio: render_storyboard stream dropped' 20
        check "and finished the render" standin_wait_line "$SUITE_LOG.err" 'studio: render_storyboard ok [0-9]+\.[0-9]{2}s' 20
        stop_suite
    fi
    if start_suite pinged --ping-client; then
        t "a call that the application pings" 0 image "a fox" --json --expect \
            'j.tool === "generate_image_file"' 'exists(j.structured.path)'
        check "the studio had its answer to the ping" standin_wait_line "$SUITE_LOG.err" 'studio: generate_image_file pinged the client' 20
        stop_suite
    fi

    # A hundred runs leave no session open in either application.
    LABEL="[sessions] "
    if start_suite sessions; then
        runs_ok=0
        for _ in $(seq 100); do
            "$CLIENT" gallery --limit 1 </dev/null >"$OUT" 2>"$ERR" && runs_ok=$((runs_ok + 1))
        done
        "$CLIENT" status >"$OUT" 2>"$ERR"
        "$CLIENT" duration "$WORK/none.wav" >"$OUT" 2>"$ERR"
        check "100 runs of gallery succeed" test "$runs_ok" -eq 100
        check "no session is left open in the studio" test "$(open_sessions "$STANDIN_STUDIO")" = 0
        check "none in the editor" test "$(open_sessions "$STANDIN_EDITOR")" = 0
        stop_suite
    fi

    LABEL="[none up] "
    closed_a=$(standin_free_port)
    closed_b=$(standin_free_port)
    export BROVIK_SELMO_STUDIO_URL=http://127.0.0.1:$closed_a/mcp
    export BROVIK_SELMO_EDITOR_URL=http://127.0.0.1:$closed_b/mcp
    t "status: none up is exit 1" 1 status --expect 'out~^studio .*: down — ' 'out~^editor .*: down — launch the Quenda Selmo app$'
    t "status --json" 1 status --json --expect '!j.studio.up && !j.editor.up && j.editor.engine === null' \
        'Object.values(j.routing).every((r) => r === "unavailable")'
}

# The stand-in served as an application built on the MCP server SDK v2 is: in the SDK's default mode
# (2025-era requests answered one by one, without a session), and with legacy requests refused,
# where an initialize gets HTTP 400 and the client has to speak MCP 2026-07-28.
# A call is cancelled there by closing its reply: a cancel notification reaches a server made afresh
# for that request, which knows no such call.
sdk2_part() { # sdk2_part NAME LEGACY
    every_verb "$1" --sdk2 "$2"
    LABEL="[$1 call life] "
    if start_suite "$1-call-life" --sdk2 "$2" --tool-delay 600000; then
        cancel_render "$1-call-life"
        stop_suite
    fi
}
part_sdk2() {
    sdk2_part sdk2 stateless
}
part_sdk2_reject() {
    sdk2_part sdk2-reject reject
}

for part in "$@"; do
    "part_${part//-/_}"
done

LABEL=
summary
