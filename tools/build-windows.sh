#!/usr/bin/env bash
# Cross-builds the Windows x64 forms into build-windows/ with Debian's mingw-w64:
# Gorvane.vst3, Gorvane.dll, plughost.exe, vyxinfo.exe, vyxrender.exe, the other
# tools and the test programs (and the benchmarks unless LUMO_WINDOWS_BENCH=OFF).
# Static libpng, libjpeg, giflib and Google Benchmark are built from Debian's own
# source packages, GoogleTest from Debian's googletest package, once, into
# build-windows-deps/ (kept between runs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${LUMO_JOBS:-$(nproc)}
bench=${LUMO_WINDOWS_BENCH:-ON}
triple=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
deps=$root/build-windows-deps
prefix=$deps/prefix

tools/deps.sh

# Source packages come from Debian's own archive: add its deb-src lines once.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ "$(id -u)" != 0 ]; then
        echo "Debian source lines missing (run as root to add them)" >&2
        exit 1
    fi
    cat > /etc/apt/sources.list.d/debian-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    apt-get update
fi

# One static library from a CMake source tree, built for Windows into $prefix.
build_dep() {
    local name=$1 src=$2
    shift 2
    cmake -B "$deps/build-$name" -S "$src" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF "$@" > "$deps/build-$name.log"
    cmake --build "$deps/build-$name" -j"$jobs" >> "$deps/build-$name.log"
    cmake --install "$deps/build-$name" >> "$deps/build-$name.log"
}

# The unpacked tree of a Debian source package (fetched with apt-get source).
source_tree() {
    local pkg=$1
    mkdir -p "$deps/src"
    local dir
    dir=$(find "$deps/src" -maxdepth 1 -type d -name "$pkg-*" | head -n1)
    if [ -z "$dir" ]; then
        (cd "$deps/src" && apt-get source -qq "$pkg" > /dev/null 2>&1)
        dir=$(find "$deps/src" -maxdepth 1 -type d -name "$pkg-*" | head -n1)
    fi
    echo "$dir"
}

if [ ! -f "$deps/done" ]; then
    mkdir -p "$deps"
    build_dep png "$(source_tree libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF
    # JUCE includes windows.h, whose boolean is an unsigned char, before jpeglib.h:
    # the library must be built with that same boolean (struct layouts depend on
    # it), declared by its own header too, as JUCE reads it from there.
    jpeg_src=$(source_tree libjpeg-turbo)
    python3 - "$jpeg_src/jmorecfg.h" <<'PY'
import sys
p = sys.argv[1]
s = open(p).read()
old = "#ifndef HAVE_BOOLEAN\ntypedef int boolean;\n#endif\n"
new = "#ifdef _WIN32\ntypedef unsigned char boolean;\n#elif !defined(HAVE_BOOLEAN)\ntypedef int boolean;\n#endif\n"
if old in s:
    open(p, "w").write(s.replace(old, new))
PY
    build_dep jpeg "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    # JUCE's JPEG code reads the library's internal header too, as Debian ships it.
    cp "$jpeg_src/jpegint.h" "$prefix/include/"
    build_dep gtest /usr/src/googletest -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=ON
    build_dep benchmark "$(source_tree benchmark)" -DBENCHMARK_ENABLE_TESTING=OFF \
        -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON \
        -DGIT_VERSION=1.7.1
    touch "$deps/done"
fi
# giflib's library: a few C files and no CMake tree, compiled here directly.
if [ ! -f "$prefix/lib/libgif.a" ]; then
    gif_src=$(source_tree giflib)
    mkdir -p "$deps/build-gif" "$prefix/lib" "$prefix/include"
    for f in dgif_lib egif_lib gifalloc gif_err gif_hash openbsd-reallocarray; do
        $triple-gcc-posix -O2 -c "$gif_src/$f.c" -o "$deps/build-gif/$f.o"
    done
    $triple-gcc-ar-posix rcs "$prefix/lib/libgif.a" "$deps/build-gif"/*.o
    cp "$gif_src/gif_lib.h" "$prefix/include/"
fi
# The VST2 interface headers are Debian's fst, which are target-neutral.
mkdir -p "$prefix/include/pluginterfaces"
ln -sfn /usr/include/pluginterfaces/fst "$prefix/include/pluginterfaces/fst"

launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -B build-windows -S . -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLUMO_WINDOWS_DEPS="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
    -DCMAKE_BUILD_TYPE=Release -DLUMO_BUILD_BENCH="$bench" "${launcher[@]}"
# The build lists each test program's tests by running it under wine: start wine
# (in the prefix the tests use) before, so no listing waits for its start-up.
export WINEPREFIX=$root/build-windows/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -p 300 > /dev/null 2>&1 || true
wineboot -i > /dev/null 2>&1
cmake --build build-windows -j"$jobs"
