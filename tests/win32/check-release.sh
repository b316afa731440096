#!/bin/bash
# Checks what the 32-bit Windows release holds without running it: the
# programs' headers (PE32, subsystem, imports of system DLLs only), their
# resources and version records, and the release folder's contents.
#   check-release.sh <release folder> <build's bin folder>
set -euo pipefail

release=$1
bin=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in i686-w64-mingw32-objdump i686-w64-mingw32-windres; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh --tests installs it)"
done

# The release holds the programs, the sample list and the text for whoever
# installs it, and nothing of the tests: no test program, no fbclient.dll.
expected="Corvell.exe
ListaArquivos.txt
Paldrin.exe
README.txt
paldrin-cli.exe"
[ "$(ls "$release" | LC_ALL=C sort)" = "$expected" ] || fail "the release folder holds: $(ls "$release")"

# The window tests start Paldrin.exe from the build's bin folder, beside
# their own program: it must be the release's, byte for byte.
for exe in Paldrin.exe paldrin-cli.exe Corvell.exe; do
    cmp -s "$release/$exe" "$bin/$exe" || fail "$bin/$exe differs from the release's"
done

# Headers: PE32 for x86, the subsystem, and imports only of DLLs every Windows has.
check_program() {
    local exe=$release/$1 subsystem=$2 allowed=$3 headers imports
    headers=$(i686-w64-mingw32-objdump -x "$exe")
    grep -q 'file format pei-i386' <<<"$headers" || fail "$1: not a 32-bit x86 program"
    grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" || fail "$1: not PE32"
    grep -Eq "^Subsystem[[:space:]]+0000000$subsystem" <<<"$headers" ||
        fail "$1: subsystem is not $subsystem"
    imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:lower:]' '[:upper:]' | sort -u)
    [ -n "$imports" ] || fail "$1: no imports found"
    for dll in $imports; do
        [[ " $allowed " == *" $dll "* ]] || fail "$1 imports $dll"
    done
    echo "$1: imports" $imports
}
check_program Paldrin.exe 2 "KERNEL32.DLL USER32.DLL GDI32.DLL COMCTL32.DLL COMDLG32.DLL OLE32.DLL OLEAUT32.DLL MSVCRT.DLL"
check_program paldrin-cli.exe 3 "KERNEL32.DLL MSVCRT.DLL"
check_program Corvell.exe 2 "KERNEL32.DLL USER32.DLL SHELL32.DLL MSVCRT.DLL"

# Paldrin.exe: icon, manifest with common controls 6, version record.
resources=$(i686-w64-mingw32-windres -i "$release/Paldrin.exe" -O rc)
grep -q 'RT_GROUP_ICON' <<<"$resources" || fail "Paldrin.exe has no icon"
grep -q 'RT_MANIFEST' <<<"$resources" || fail "Paldrin.exe has no manifest"
# (windres doubles the manifest's quotes)
grep -q 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""' <<<"$resources" ||
    fail "the manifest does not ask for version 6 of the common controls"
grep -q 'VALUE "ProductName", "Paldrin"' <<<"$resources" || fail "Paldrin.exe has no version record"
grep -q 'VALUE "OriginalFilename", "Paldrin.exe"' <<<"$resources" || fail "the version record lacks the file name"

# Corvell.exe: icon and a version record with exactly these entries.
resources=$(i686-w64-mingw32-windres -i "$release/Corvell.exe" -O rc)
grep -q 'RT_GROUP_ICON' <<<"$resources" || fail "Corvell.exe has no icon"
version=$(sed -n '/VERSIONINFO/,$p' <<<"$resources")
expect() { grep -Eq "$1" <<<"$version" || fail "Corvell.exe's version record lacks $1"; }
expect '^ FILEVERSION 2, 0, 0, 1$'
expect '^ PRODUCTVERSION 1, 0, 0, 0$'
expect 'BLOCK "040904E4"'
expect 'VALUE "Translation", 0x409, 1252'
values=$(grep -E '^ *VALUE ' <<<"$version" | sed 's/^ *//')
expected_values='VALUE "FileVersion", "2.0.0.1"
VALUE "ProductVersion", "1.0.0.0"
VALUE "Translation", 0x409, 1252'
[ "$values" = "$expected_values" ] || fail "Corvell.exe's version record entries are:
$values"
[ "$(grep -c 'BLOCK' <<<"$version")" = 3 ] || fail "Corvell.exe's version record has other blocks"
echo "passed"
