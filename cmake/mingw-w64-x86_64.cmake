# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads).
# The programs and plug-ins link the compiler's runtime statically, so none of
# them needs libgcc, libstdc++ or winpthread DLLs beside it.
#
# LUMO_WINDOWS_DEPS: prefix holding the static libpng, libjpeg, giflib,
# GoogleTest and Google Benchmark built for this target by tools/build-windows.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMO_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${LUMO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The static zlib: FindZLIB would take libz.dll.a, whose zlib1.dll no Windows has
# (wine brings its own, so only a real Windows would notice).
set(ZLIB_USE_STATIC_LIBS ON)

if(LUMO_WINDOWS_DEPS)
    set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${LUMO_WINDOWS_DEPS}/include)
    set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${LUMO_WINDOWS_DEPS}/include)
    # pkg-config sees only what was built for Windows, never the host's libraries.
    set(ENV{PKG_CONFIG_LIBDIR} ${LUMO_WINDOWS_DEPS}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
    # JUCE links its image codecs only on Linux; here they and zlib come last on
    # every link line (static, so only what is used is taken), before the
    # system libraries CMake would put there by itself.
    set(CMAKE_CXX_STANDARD_LIBRARIES "-L${LUMO_WINDOWS_DEPS}/lib -lpng16 -ljpeg -lz -lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32")
endif()

# M_PI and friends, as the other C libraries give them.
set(CMAKE_C_FLAGS_INIT "-D_USE_MATH_DEFINES")
set(CMAKE_CXX_FLAGS_INIT "-D_USE_MATH_DEFINES")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and tools run under wine, whose drive Z: is the build machine's root: a
# test that names a built program for the Windows side puts this before its path.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(LUMO_TARGET_PATH_PREFIX "Z:")
