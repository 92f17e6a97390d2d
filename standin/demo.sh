#!/usr/bin/env bash
# A guided tour of brovik-selmo against the stand-in suite.
#
#   bash standin/demo.sh
#
# The client is $BROVIK_SELMO (default: build/brovik-selmo at the repository's root). The
# stand-in starts on the usual ports, 9476 (studio) and 9477 (editor); a port that is taken is
# replaced by a free one, and the client is told through BROVIK_SELMO_STUDIO_URL and
# BROVIK_SELMO_EDITOR_URL. Made files go to $SELMO_DEMO_OUT (default: a new folder under /tmp),
# which is kept afterwards. The stand-in is stopped however the tour ends; the tour stops at the
# first step that fails and then exits with 1.

set -u

STANDIN_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$STANDIN_DIR")
CLIENT=${BROVIK_SELMO:-$REPO/build/brovik-selmo}
case $CLIENT in /*) ;; */*) CLIENT=$PWD/$CLIENT ;; esac

# shellcheck source=ensure-deps.sh
. "$STANDIN_DIR/ensure-deps.sh"

if [ ! -x "$CLIENT" ]; then
    echo "demo: no client at $CLIENT; build it first (cmake -S . -B build && cmake --build build) or set BROVIK_SELMO" >&2
    exit 1
fi
standin_ensure_deps || { echo "demo: the stand-in's dependencies are missing" >&2; exit 1; }

OUT=${SELMO_DEMO_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/selmo-demo.XXXXXX")}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
LOG=$OUT/standin.log
STANDIN_PID=

finish() {
    local rc=$?
    standin_stop "$STANDIN_PID"
    if [ "$rc" -eq 0 ]; then
        echo
        echo "Tour done. The files are in $OUT (the stand-in's log: $LOG.err)."
    else
        echo
        echo "demo: the tour stopped at a failing step (exit $rc); the stand-in's log is $LOG.err" >&2
    fi
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

port_taken() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

studio_port=9476
editor_port=9477
port_taken "$studio_port" && studio_port=0
port_taken "$editor_port" && editor_port=0

echo "Starting the stand-in suite; its files go to $OUT"
standin_start "$LOG" --studio-port "$studio_port" --editor-port "$editor_port" --out "$OUT" || exit 1
unset QUENDA_SELMO_MCP_PORT
if [ "$STANDIN_STUDIO" = 127.0.0.1:9476 ]; then
    unset BROVIK_SELMO_STUDIO_URL
else
    export BROVIK_SELMO_STUDIO_URL=http://$STANDIN_STUDIO/mcp
    echo "(9476 is taken: BROVIK_SELMO_STUDIO_URL=$BROVIK_SELMO_STUDIO_URL)"
fi
if [ "$STANDIN_EDITOR" = 127.0.0.1:9477 ]; then
    unset BROVIK_SELMO_EDITOR_URL
else
    export BROVIK_SELMO_EDITOR_URL=http://$STANDIN_EDITOR/mcp
    echo "(9477 is taken: BROVIK_SELMO_EDITOR_URL=$BROVIK_SELMO_EDITOR_URL)"
fi
echo "studio: http://$STANDIN_STUDIO/mcp   editor: http://$STANDIN_EDITOR/mcp"

# Shows an argument as one would type it.
shown() {
    local a=$1
    if [[ $a =~ ^[A-Za-z0-9_./:=@%+,-]+$ ]]; then
        printf '%s' "$a"
    else
        a=${a//\\/\\\\}; a=${a//\"/\\\"}; a=${a//\$/\\\$}; a=${a//\`/\\\`}
        printf '"%s"' "$a"
    fi
}

# say TEXT: a line of explanation.
say() {
    echo
    echo "# $*"
}

# run ARGS...: prints the command, runs the client, shows its output; RESULT holds standard output.
run() {
    local line="\$ brovik-selmo" a
    for a in "$@"; do line+=" $(shown "$a")"; done
    echo "$line"
    local rc=0
    RESULT=$("$CLIENT" "$@" 2>"$OUT/.stderr") || rc=$?
    [ -n "$RESULT" ] && printf '%s\n' "$RESULT"
    cat "$OUT/.stderr" >&2
    if [ "$rc" -ne 0 ]; then
        echo "demo: that step failed with exit status $rc" >&2
        exit 1
    fi
}

say "Which applications are up, the render engine, and where each routable verb goes"
run status

say "The studio generates media; each verb prints the made file"
run image "a red fox at dawn"
IMAGE=$RESULT
run video "waves" --duration 3
CLIP=$RESULT
run tts "Hello from the stand-in"
SPEECH=$RESULT

say "Stitch the still, the clip and the speech into one video (stitch prefers the studio)"
run stitch "$IMAGE" "$CLIP" --audio "$SPEECH"

say "How long the speech plays (the editor measures it)"
run duration "$SPEECH"

say "Compose renders a timeline on the editor; the client fills in width, height, fps and crf"
TIMELINE=$OUT/timeline.json
printf '{\n  "title": "Waves",\n  "clips": [ { "path": "%s" } ]\n}\n' "$CLIP" >"$TIMELINE"
echo "\$ cat $TIMELINE"
cat "$TIMELINE"
run compose "$TIMELINE"

say "Edit a clip: keep 0.5 s to 2 s and draw a label"
run edit "$CLIP" --trim-start 500 --trim-end 2000 --label "trimmed"

say "Projects are named storyboards kept by the studio"
BOARD=$OUT/storyboard.json
cat >"$BOARD" <<'EOF'
{
  "title": "A fox's morning",
  "scenes": [
    { "text": "The sun comes up", "seconds": 2 },
    { "text": "A red fox wakes", "seconds": 2, "narration": "A red fox wakes and stretches." }
  ]
}
EOF
echo "\$ cat $BOARD"
cat "$BOARD"
run project save "$BOARD" --name demo
run project list
run project open demo
run render --project demo

say "Everything made so far"
run gallery

say "With --json every verb prints one JSON line for programs"
run duration "$SPEECH" --json
