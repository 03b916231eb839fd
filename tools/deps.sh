#!/usr/bin/env bash
# Debian 12 packages the build, the tests and the demo need. Run as root;
# does nothing when everything is already installed. With arguments, those
# packages instead of the list below (the test of this step uses that).
set -euo pipefail
packages=(
    build-essential cmake pkg-config clang libclang-rt-14-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    juce-modules-source juce-tools fst-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxtst-dev
    libasound2-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev libgif-dev zlib1g-dev
    libfftw3-dev libfluidsynth-dev
    xvfb xauth x11-utils xdotool imagemagick
    # The Windows build (tools/build-windows.sh) and its tests under wine.
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev
)
if [ $# -gt 0 ]; then
    packages=("$@")
fi
# One query for all of them: the packages installed, then those of the list that are not.
# dpkg-query fails for a name dpkg has never seen (every package of a fresh
# machine's list): what it printed for the others still counts.
installed=$({ dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true; } \
    | awk '$1 == "ii" { print $2 }')
missing=()
for p in "${packages[@]}"; do
    grep -qx "$p" <<< "$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "missing Debian packages (run as root to install): ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
