#!/usr/bin/env bash
# The X display of the window's tests under a plain ctest. CTest runs each window test through
# "run"; a fixture test "start"s a private Xvfb with openbox (JUCE windows need a window manager)
# before the first of them and another "stop"s it after the last. With a DISPLAY that works
# (scripts/test.sh, scripts/with-display.sh, a desktop session) the tests use it and nothing starts.
#   test-display.sh start STATE_DIR           start a display unless DISPLAY works
#   test-display.sh stop STATE_DIR            stop the display "start" started
#   test-display.sh run STATE_DIR COMMAND...  run COMMAND on DISPLAY when it works, else on the
#                                             started display, else without one (listing the
#                                             tests needs none)
set -euo pipefail

works() {
    [ -n "$1" ] && DISPLAY="$1" xdpyinfo >/dev/null 2>&1
}

started() {
    [ -f "$1/display" ] && cat "$1/display"
}

# Ends the two processes "start" started, by their ids, and only while the id is still theirs.
stop() {
    local dir=$1 name program pid
    for name in openbox:openbox xvfb:Xvfb; do
        program=${name#*:}
        name=${name%%:*}
        if [ -f "$dir/$name.pid" ]; then
            pid=$(cat "$dir/$name.pid")
            if [ "$(ps -o comm= -p "$pid" 2>/dev/null || true)" = "$program" ]; then
                kill "$pid" 2>/dev/null || true
            fi
            rm -f "$dir/$name.pid"
        fi
    done
    rm -f "$dir/display" "$dir/number"
}

start() {
    local dir=$1
    mkdir -p "$dir"
    if works "${DISPLAY:-}" || works "$(started "$dir" || true)"; then
        return 0
    fi
    stop "$dir"

    # Xvfb picks a free display itself and writes its number to fd 3 once clients can connect.
    # Both run in sessions of their own, their output in files, so the fixture test can end.
    : >"$dir/number"
    setsid Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$dir/number" </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 100); do
        [ -s "$dir/number" ] && break
        sleep 0.1
    done
    if [ ! -s "$dir/number" ]; then
        echo "Xvfb did not start; see $dir/xvfb.log" >&2
        stop "$dir"
        return 1
    fi
    local display=":$(tr -d '[:space:]' <"$dir/number")"

    DISPLAY=$display setsid openbox </dev/null >"$dir/openbox.log" 2>&1 &
    echo $! >"$dir/openbox.pid"
    for _ in $(seq 50); do
        DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    echo "$display" >"$dir/display"
    echo "window tests on the display $display"
}

verb=${1:-}
dir=${2:-}
if [ -z "$dir" ]; then
    echo "usage: test-display.sh start|stop|run STATE_DIR [COMMAND...]" >&2
    exit 2
fi
case "$verb" in
start) start "$dir" ;;
stop) stop "$dir" ;;
run)
    shift 2
    if ! works "${DISPLAY:-}"; then
        display=$(started "$dir" || true)
        if [ -n "$display" ]; then
            export DISPLAY=$display
        fi
    fi
    exec "$@"
    ;;
*)
    echo "usage: test-display.sh start|stop|run STATE_DIR [COMMAND...]" >&2
    exit 2
    ;;
esac
