#!/usr/bin/env bash
# with-xvfb.sh COMMAND [ARGS...]: runs COMMAND with DISPLAY set to a fresh Xvfb
# server of its own, stopped when COMMAND ends; COMMAND's exit code is returned.
# Without a window manager JUCE needs the window-manager atoms to exist before
# its first window, so they are created first. A test list request
# (--gtest_list_tests) needs no display and runs directly.
set -euo pipefail
for arg in "$@"; do
    if [ "$arg" = "--gtest_list_tests" ]; then
        exec "$@"
    fi
done

command -v Xvfb > /dev/null || { echo "with-xvfb.sh: Xvfb is not installed (tools/deps.sh)" >&2; exit 1; }
work=$(mktemp -d)
cleanup() {
    if [ -n "${xvfb_pid:-}" ]; then
        kill "$xvfb_pid" 2> /dev/null || true
        wait "$xvfb_pid" 2> /dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A display number well above the usual ones: JUCE connects to :0 when DISPLAY
# is not set, so a program started without a display must never find (and
# later lose) one of ours there. The lock file tells which numbers are taken.
display=""
for _ in $(seq 1 50); do
    n=$((RANDOM % 900 + 100))
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -noreset -nolisten tcp 2> "$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 1 200); do
        [ -S "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$xvfb_pid" 2> /dev/null || break
        sleep 0.05
    done
    if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2> /dev/null; then
        display=":$n"
        break
    fi
    kill "$xvfb_pid" 2> /dev/null || true
    wait "$xvfb_pid" 2> /dev/null || true
    xvfb_pid=""
done
[ -n "$display" ] || { echo "with-xvfb.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY="$display"
# The socket may stand before the server answers.
for _ in $(seq 1 100); do
    xprop -root > /dev/null 2>&1 && break
    sleep 0.05
done

for atom in WM_STATE WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE _NET_WM_PING \
    _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO _NET_WM_STATE \
    _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _MOTIF_WM_HINTS _NET_WM_ALLOWED_ACTIONS; do
    xprop -root -f _LUMO_ATOM 32a -set _LUMO_ATOM "$atom"
done
xprop -root -remove _LUMO_ATOM

status=0
"$@" || status=$?
exit "$status"
