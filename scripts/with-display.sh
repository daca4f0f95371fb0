#!/usr/bin/env bash
# Runs a command with an X display for the window's tests and snapshots: the current one when
# DISPLAY is set, else a private Xvfb with openbox (JUCE windows need a window manager).
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1200x24" bash -c 'openbox >/dev/null 2>&1 & wm=$!; sleep 0.5; "$@"; rc=$?; kill $wm 2>/dev/null; exit $rc' bash "$@"
