#!/bin/bash
# Builds the 32-bit Windows release with the documented command, checks what
# can be checked without running it (no 32-bit program runs on these
# machines), and installs the release folder.
#   check-release.sh <source folder> <build folder>
set -euo pipefail

source_dir=$1
build_dir=$2
here=$(dirname "$0")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in i686-w64-mingw32-objdump i686-w64-mingw32-windres; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

"$here/build-windows.sh" "$source_dir" "$build_dir" "$source_dir/cmake/mingw-i686.cmake" Release

# Headers: PE32 for x86, the subsystem, and imports only of DLLs every Windows has.
check_program() {
    local exe=$1 subsystem=$2 allowed=$3 headers imports
    [ -f "$exe" ] || fail "$exe was not built"
    headers=$(i686-w64-mingw32-objdump -x "$exe")
    grep -q 'file format pei-i386' <<<"$headers" || fail "$exe: not a 32-bit x86 program"
    grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" || fail "$exe: not PE32"
    grep -Eq "^Subsystem[[:space:]]+0000000$subsystem" <<<"$headers" ||
        fail "$exe: subsystem is not $subsystem"
    imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:lower:]' '[:upper:]' | sort -u)
    for dll in $imports; do
        [[ " $allowed " == *" $dll "* ]] || fail "$exe imports $dll"
    done
    grep -qi 'FBCLIENT' <<<"$imports" && fail "$exe links the Firebird client at load time"
    echo "$(basename "$exe"): imports" $imports
}
system_dlls="KERNEL32.DLL USER32.DLL GDI32.DLL COMCTL32.DLL COMDLG32.DLL OLE32.DLL OLEAUT32.DLL MSVCRT.DLL"
check_program "$build_dir/bin/Paldrin.exe" 2 "$system_dlls"
check_program "$build_dir/bin/paldrin-cli.exe" 3 "KERNEL32.DLL MSVCRT.DLL"

# Resources of the window program: icon, manifest with common controls 6,
# version record.
resources=$(i686-w64-mingw32-windres -i "$build_dir/bin/Paldrin.exe" -O rc)
grep -q 'RT_GROUP_ICON' <<<"$resources" || fail "Paldrin.exe has no icon"
grep -q 'RT_MANIFEST' <<<"$resources" || fail "Paldrin.exe has no manifest"
# (windres doubles the manifest's quotes)
grep -q 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""' <<<"$resources" ||
    fail "the manifest does not ask for version 6 of the common controls"
grep -q 'VALUE "ProductName", "Paldrin"' <<<"$resources" || fail "Paldrin.exe has no version record"
grep -q 'VALUE "OriginalFilename", "Paldrin.exe"' <<<"$resources" || fail "the version record lacks the file name"

# The release folder.
release=$build_dir/release
rm -rf "$release"
cmake --install "$build_dir" --prefix "$release" >/dev/null
expected="Corvell.exe
ListaArquivos.txt
Paldrin.exe
README.txt
paldrin-cli.exe"
[ "$(ls "$release" | LC_ALL=C sort)" = "$expected" ] || fail "the release folder holds: $(ls "$release")"
echo "passed"
