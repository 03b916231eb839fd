#!/usr/bin/env bash
# tools/build-windows.sh [TARGET...]
# Cross-builds the Windows x64 forms into build-windows/ with Debian's mingw-w64:
# Gorvane.vst3, Gorvane.dll, plughost.exe, vyxinfo.exe, vyxrender.exe, the other
# tools and the test programs (and the benchmarks unless LUMO_WINDOWS_BENCH=OFF),
# or only the targets named.
# Static libpng, libjpeg, giflib and Google Benchmark (only with the benchmarks)
# are built from Debian's own source packages, GoogleTest from Debian's
# googletest package, once, into build-windows-deps/ (kept between runs).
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

# Debian's source packages come through an apt configuration of our own in
# $deps/apt, whose source lines are the system's package lines as deb-src: the
# system's own apt sources stay as they are.
apt_source() {
    local dir=$deps/apt f
    local opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$dir/sources.list.d"
        -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache"
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
    if [ ! -f "$dir/updated" ]; then
        rm -rf "$dir"
        mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            if [ -f "$f" ]; then
                sed -n 's/^deb /deb-src /p' "$f" >> "$dir/sources.list.d/src.list"
            fi
        done
        # Each stanza of package lines ("Types: deb ..."), as source lines.
        for f in /etc/apt/sources.list.d/*.sources; do
            if [ -f "$f" ]; then
                awk 'BEGIN { RS = ""; ORS = "\n\n" }
                    {
                        n = split($0, line, "\n"); keep = 0
                        for (i = 1; i <= n; i++)
                            if (line[i] ~ /^Types:/ && (" " substr(line[i], 7) " ") ~ /[ \t]deb[ \t]/) {
                                keep = 1; line[i] = "Types: deb-src"
                            }
                        if (keep) {
                            text = line[1]
                            for (i = 2; i <= n; i++) text = text "\n" line[i]
                            print text
                        }
                    }' "$f" > "$dir/sources.list.d/${f##*/}"
            fi
        done
        apt-get "${opts[@]}" -qq update
        touch "$dir/updated"
    fi
    # The release's own version of each package (not a later update).
    local release
    release=$(. /etc/os-release && echo "$VERSION_CODENAME")
    local pkg
    for pkg in "$@"; do
        apt-get "${opts[@]}" -qq source "$pkg/$release"
    done
}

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
        (cd "$deps/src" && apt_source "$pkg" > /dev/null)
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
    build_dep gtest /usr/src/googletest -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=ON -DBUILD_GMOCK=OFF
    touch "$deps/done"
fi
if [ "$bench" != OFF ] && [ ! -f "$deps/done-benchmark" ]; then
    build_dep benchmark "$(source_tree benchmark)" -DBENCHMARK_ENABLE_TESTING=OFF \
        -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON \
        -DGIT_VERSION=1.7.1
    touch "$deps/done-benchmark"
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
# Arguments name the targets to build (all when none is given).
targets=()
if [ $# -gt 0 ]; then
    targets=(--target "$@")
fi
cmake --build build-windows -j"$jobs" "${targets[@]}"
