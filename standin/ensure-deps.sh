# shellcheck shell=bash
# STANDIN_DIR comes from the script that sources this one, STANDIN_STUDIO and STANDIN_EDITOR go
# back to it.
# shellcheck disable=SC2153,SC2034

# Sourced by the stand-in's scripts: makes sure node, npm, ffmpeg, ffprobe and espeak-ng are
# installed (with apt-get, as root, on a Debian machine) and that the stand-in's packages are
# installed from the lock file. Messages go to standard error. Needs STANDIN_DIR set.

standin_apt_install() {
    local pkgs=("$@")
    if [ "$(id -u)" != 0 ]; then
        echo "standin: missing ${pkgs[*]}; install them (apt-get install ${pkgs[*]}) and try again" >&2
        return 1
    fi
    echo "standin: installing ${pkgs[*]} with apt-get" >&2
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${pkgs[@]}" >/dev/null 2>&1; then
        apt-get update -qq >/dev/null 2>&1 || true
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${pkgs[@]}" >&2 || return 1
    fi
}

standin_ensure_deps() {
    local missing=()
    command -v node >/dev/null 2>&1 || missing+=(nodejs)
    command -v npm >/dev/null 2>&1 || missing+=(npm)
    { command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1; } || missing+=(ffmpeg)
    command -v espeak-ng >/dev/null 2>&1 || missing+=(espeak-ng)
    if [ ${#missing[@]} -gt 0 ]; then
        standin_apt_install "${missing[@]}" || return 1
    fi
    # Title cards need a font; without one the stand-in falls back to test patterns.
    if ! fc-list 2>/dev/null | grep -q . && [ "$(id -u)" = 0 ]; then
        standin_apt_install fonts-dejavu-core || true
    fi
    if [ ! -d "$STANDIN_DIR/node_modules/@modelcontextprotocol/sdk" ] ||
       [ "$STANDIN_DIR/package-lock.json" -nt "$STANDIN_DIR/node_modules/.package-lock.json" ]; then
        echo "standin: npm ci in $STANDIN_DIR" >&2
        (cd "$STANDIN_DIR" && npm ci --no-audit --no-fund --loglevel=error >&2) || return 1
    fi
}

# Starts the stand-in in the background with the given options and waits for "ready".
# Sets STANDIN_PID, STANDIN_STUDIO and STANDIN_EDITOR (host:port, empty when not started).
# Standard output of the server goes to $1 (a file); its standard error, the call log, to $1.err.
standin_start() {
    local log=$1
    shift
    node "$STANDIN_DIR/server.js" "$@" >"$log" 2>"$log.err" &
    STANDIN_PID=$!
    # Generous: it only ends a start that has already gone wrong, and a busy machine is slow.
    local deadline=$((SECONDS + 90))
    while [ "$SECONDS" -lt "$deadline" ]; do
        if grep -qx ready "$log" 2>/dev/null; then
            STANDIN_STUDIO=$(sed -n 's/^studio //p' "$log")
            STANDIN_EDITOR=$(sed -n 's/^editor //p' "$log")
            return 0
        fi
        if ! kill -0 "$STANDIN_PID" 2>/dev/null; then
            echo "standin: the stand-in did not start:" >&2
            cat "$log.err" >&2
            STANDIN_PID=
            return 1
        fi
        sleep 0.1
    done
    echo "standin: the stand-in was not ready after 90 s" >&2
    kill "$STANDIN_PID" 2>/dev/null
    STANDIN_PID=
    return 1
}

# standin_wait_line FILE ERE [SECONDS]: waits until a whole line of FILE matches ERE, e.g. the call
# log line "studio: render_storyboard started" in $log.err once a call is in flight. Returns 1
# when none came within SECONDS (default 60).
standin_wait_line() {
    local file=$1 pattern=$2 deadline=$((SECONDS + ${3:-60}))
    until grep -Eqx -- "$pattern" "$file" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# Stops one stand-in started by standin_start, by its process id.
standin_stop() {
    local pid=$1
    [ -n "$pid" ] || return 0
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null
        # It stops at once; the time allowed is for a busy machine before SIGKILL.
        local deadline=$((SECONDS + 30))
        while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

# A TCP port on 127.0.0.1 that nothing listens on right now.
standin_free_port() {
    node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}
