#!/usr/bin/env bash
# Runs the Windows build's tests (tools/build-windows.sh builds them) under wine,
# in a wine prefix of their own inside build-windows/, with an Xvfb display for
# the windows that the plug-in and wine itself create.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${LUMO_JOBS:-$(nproc)}
export WINEPREFIX=$PWD/build-windows/wine
export WINEDEBUG=-all
# No .NET or HTML engine: wine would otherwise offer to install them at start-up.
export WINEDLLOVERRIDES="mscoree,mshtml="

# A display number nobody else uses.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset > /dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
    wineserver -k > /dev/null 2>&1 || true
    kill "$xvfb_pid" 2> /dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done

# Wine starts once, before the tests: otherwise the first test program waits
# for wine's own start-up and can run out of time.
# The server stays up between test programs (already running is fine).
wineserver -p 900 > /dev/null 2>&1 || true
wineboot -i > /dev/null 2>&1
# Wine's desktop process (explorer.exe) ends when no program uses the desktop and
# is started again by the next one that does, holding on to that program's
# output: ctest then waits for it until the test's timeout. One program kept
# open on the desktop, with its output elsewhere, keeps a single desktop process
# up for the whole run (wineserver -k ends both).
wine start /min notepad.exe > /dev/null 2>&1 < /dev/null

# One ctest test per test suite (cmake/TestSuites.cmake): a program's start under
# wine costs more than most cases take. The cases left out under wine are named
# beside their program (LUMO_CROSS_SKIPPED_TESTS).
(cd build-windows && ctest --output-on-failure -j"$jobs" --timeout 900)
