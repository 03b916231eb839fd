#!/usr/bin/env bash
# check-windows-imports.sh FILE...
# Fails when a Windows program or plug-in imports a DLL that not every Windows x64
# installation has: everything else (the compiler's runtime, zlib, the image
# libraries) must be linked in. Wine puts some such DLLs (zlib1.dll) into every
# process, so the tests under wine would not notice.
set -euo pipefail
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
# System DLLs of every Windows x64 installation, lower case: those the programs
# use today. A new one is added here only once it is known to be part of Windows.
allowed=" advapi32.dll comdlg32.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll
 ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll version.dll wininet.dll winmm.dll
 ws2_32.dll wsock32.dll "
allowed=$(echo $allowed)
if [ $# -eq 0 ]; then
    echo "usage: check-windows-imports.sh FILE..." >&2
    exit 2
fi
status=0
for file in "$@"; do
    if ! dump=$("$objdump" -p "$file"); then
        echo "$file: not a Windows binary" >&2
        status=1
        continue
    fi
    dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<< "$dump" | tr 'A-Z' 'a-z' | sort -u)
    if [ -z "$dlls" ]; then
        echo "$file: no imported DLL found" >&2
        status=1
    fi
    for dll in $dlls; do
        case " $allowed " in
            *" $dll "*) ;;
            *)
                echo "$file imports $dll, which Windows does not have" >&2
                status=1
                ;;
        esac
    done
done
exit "$status"
