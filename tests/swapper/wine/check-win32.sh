#!/bin/bash
# Builds the 32-bit Windows release of Corvell with the documented command
# and checks what can be checked without running it: a PE32 GUI program that
# imports nothing beyond the system's own DLLs, and its version record.
#   check-win32.sh <source folder> <build folder>
set -euo pipefail

source_dir=$1
build_dir=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in i686-w64-mingw32-g++ i686-w64-mingw32-windres i686-w64-mingw32-objdump; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build_dir" -j2 >/dev/null
exe=$build_dir/bin/Corvell.exe
[ -f "$exe" ] || fail "$exe was not built"

headers=$(i686-w64-mingw32-objdump -x "$exe")
grep -q 'file format pei-i386' <<<"$headers" || fail "not a 32-bit x86 program"
grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" || fail "not PE32"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not the Windows GUI subsystem"

allowed=" KERNEL32.DLL USER32.DLL SHELL32.DLL MSVCRT.DLL "
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:lower:]' '[:upper:]' | sort -u)
[ -n "$imports" ] || fail "no imports found"
for dll in $imports; do
    [[ $allowed == *" $dll "* ]] || fail "imports $dll"
done
echo "imports:" $imports

resources=$(i686-w64-mingw32-windres -i "$exe" -O rc)
grep -q 'RT_GROUP_ICON' <<<"$resources" || fail "no application icon"
version=$(sed -n '/VERSIONINFO/,$p' <<<"$resources")
expect() { grep -Eq "$1" <<<"$version" || fail "version record lacks $1"; }
expect '^ FILEVERSION 2, 0, 0, 1$'
expect '^ PRODUCTVERSION 1, 0, 0, 0$'
expect 'BLOCK "040904E4"'
expect 'VALUE "Translation", 0x409, 1252'
values=$(grep -E '^ *VALUE ' <<<"$version" | sed 's/^ *//')
expected_values='VALUE "FileVersion", "2.0.0.1"
VALUE "ProductVersion", "1.0.0.0"
VALUE "Translation", 0x409, 1252'
[ "$values" = "$expected_values" ] || fail "version record entries are:
$values"
[ "$(grep -c 'BLOCK' <<<"$version")" = 3 ] || fail "version record has other blocks"
echo "passed"
