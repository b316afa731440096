#!/bin/bash
# Checks what the 32-bit Windows release holds without running it: the
# programs' headers (PE32, subsystem, imports of system DLLs only, none newer
# than Windows 7), their manifests, icons and version records, their
# signatures, and the release folder's contents.
#   check-release.sh <release folder> <build's bin folder> <signing certificate>
set -euo pipefail

release=$1
bin=$2
certificate=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in i686-w64-mingw32-objdump i686-w64-mingw32-windres wrestool icotool xmllint osslsigncode; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh --tests installs it)"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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

# The release claims Windows 7 and later. Functions that came with Windows 8
# or 10 and that a compiler runtime or a library may pick up would stop a
# program from starting on 7 (the programs already need 7 for
# SetThreadErrorMode).
newer_than_7="GetSystemTimePreciseAsFileTime CreateFile2 CopyFile2 GetCurrentThreadStackLimits
WaitOnAddress WakeByAddressSingle WakeByAddressAll SetThreadDescription GetThreadDescription
PrefetchVirtualMemory GetDpiForWindow GetDpiForSystem SetProcessDpiAwarenessContext
SetThreadDpiAwarenessContext AdjustWindowRectExForDpi GetSystemMetricsForDpi
CreateFileMappingFromApp VirtualAlloc2 MapViewOfFile3 GetOverlappedResultEx
GetFirmwareType GetProcessMitigationPolicy SetProcessMitigationPolicy"
for exe in Paldrin.exe paldrin-cli.exe Corvell.exe; do
    functions=$(i686-w64-mingw32-objdump -p "$release/$exe" | sed -n '/^The Import Tables/,/^PE File Base Relocations/p' |
        awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }')
    [ -n "$functions" ] || fail "$exe: no imported functions found"
    for function in $newer_than_7; do
        if grep -qx "$function" <<<"$functions"; then
            fail "$exe imports $function, which Windows 7 lacks"
        fi
    done
done

# Each program's manifest: run as the invoker (no file virtualization), made
# for Windows 7, 8, 8.1 and 10/11.
manifest_value() {
    xmllint --xpath "$2" "$work/$1.manifest" 2>/dev/null || true
}
for exe in Paldrin.exe paldrin-cli.exe Corvell.exe; do
    wrestool -x --raw --type=24 --name=1 "$release/$exe" >"$work/$exe.manifest" 2>/dev/null || true
    [ -s "$work/$exe.manifest" ] || fail "$exe has no manifest"
    xmllint --noout "$work/$exe.manifest" 2>/dev/null || fail "$exe's manifest is no well-formed XML"
    level=$(manifest_value "$exe" "string(//*[local-name()='requestedExecutionLevel']/@level)")
    [ "$level" = asInvoker ] || fail "$exe's manifest asks for execution level '$level', not asInvoker"
    systems=$(manifest_value "$exe" "//*[local-name()='compatibility']//*[local-name()='supportedOS']/@Id" |
        sed 's/^ *Id="\(.*\)"$/\1/' | tr '[:upper:]' '[:lower:]' | sort)
    for os in "7 {35138b9a-5d96-4fbd-8e2d-a2440225f93a}" "8 {4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}" \
        "8.1 {1f676c76-80e1-4239-95bb-83d0f6d0da78}" "10 {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"; do
        grep -qxF "${os#* }" <<<"$systems" || fail "$exe's manifest does not name Windows ${os%% *} as supported"
    done
done
# Paldrin.exe: common controls 6, and DPI unaware, so that Windows scales its
# fixed layout as a whole.
controls=$(manifest_value Paldrin.exe "string(//*[local-name()='dependentAssembly']/*[local-name()='assemblyIdentity'][@name='Microsoft.Windows.Common-Controls']/@version)")
[ "$controls" = 6.0.0.0 ] || fail "Paldrin.exe's manifest does not ask for version 6 of the common controls"
[ "$(manifest_value Paldrin.exe "normalize-space(//*[local-name()='dpiAware'])")" = false ] ||
    fail "Paldrin.exe's manifest does not declare dpiAware false"
[ "$(manifest_value Paldrin.exe "normalize-space(//*[local-name()='dpiAwareness'])")" = unaware ] ||
    fail "Paldrin.exe's manifest does not declare dpiAwareness unaware"

# Icons: 16, 32, 48 and 256 pixels in each program.
for exe in Paldrin.exe paldrin-cli.exe Corvell.exe; do
    wrestool -x --type=14 "$release/$exe" >"$work/$exe.ico" 2>/dev/null || true
    [ -s "$work/$exe.ico" ] || fail "$exe has no icon"
    sizes=$(icotool -l "$work/$exe.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\1 .*/\1/p' | sort -n | tr '\n' ' ')
    [ "$sizes" = "16 32 48 256 " ] || fail "$exe's icon has the sizes: $sizes"
done

# Signatures: every program is signed with the build's certificate.
for exe in Paldrin.exe paldrin-cli.exe Corvell.exe; do
    osslsigncode verify -CAfile "$certificate" -in "$release/$exe" >"$work/$exe.verify" 2>&1 ||
        { cat "$work/$exe.verify"; fail "$exe: its signature does not verify"; }
    grep -q '^Signature verification: ok' "$work/$exe.verify" || fail "$exe: no verified signature"
done

# Paldrin.exe and paldrin-cli.exe: version records that name the product and
# the file.
for exe in Paldrin.exe paldrin-cli.exe; do
    resources=$(i686-w64-mingw32-windres -i "$release/$exe" -O rc)
    grep -q '^ FILEVERSION 1, 0, 0, 0$' <<<"$resources" || fail "$exe has no version record of version 1.0.0.0"
    grep -q 'VALUE "ProductName", "Paldrin"' <<<"$resources" || fail "$exe's version record lacks the product"
    grep -q "VALUE \"OriginalFilename\", \"$exe\"" <<<"$resources" || fail "$exe's version record lacks the file name"
    grep -q 'VALUE "FileDescription", "Paldrin - ' <<<"$resources" || fail "$exe's version record lacks a description"
done

# Corvell.exe: a version record with exactly these entries.
resources=$(i686-w64-mingw32-windres -i "$release/Corvell.exe" -O rc)
version=$(sed -n '/VERSIONINFO/,/^END$/p' <<<"$resources")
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
