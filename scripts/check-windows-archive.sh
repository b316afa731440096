#!/bin/bash
# Builds the Windows release archive of a configured 32-bit Windows build
# folder (cpack -G ZIP) and checks it: its name, its SHA-256 checksum file,
# that it holds exactly the release folder (the three programs, the sample
# list and the text for whoever installs it), 32-bit programs of the right
# subsystems, signed with the build's certificate when it names one and
# unsigned otherwise, and texts in Windows line ends.
#   scripts/check-windows-archive.sh BUILD-FOLDER
# A folder not configured yet is configured as the README says:
#   cmake -S . -B BUILD-FOLDER -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fail() {
    echo "check-windows-archive: $*" >&2
    exit 1
}

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD-FOLDER (a 32-bit Windows build folder)" >&2
    exit 2
fi
if [ ! -f "$1/CPackConfig.cmake" ]; then
    launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    mkdir -p "$1"
    cmake -S "$root" -B "$1" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >"$1/archive-configure.log" 2>&1 ||
        { cat "$1/archive-configure.log"; fail "configuring $1 failed"; }
fi
build=$(cd "$1" && pwd)
setting() {
    sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" "$build/CPackConfig.cmake"
}
certificate=$(sed -n 's/^PALDRIN_SIGN_CERTIFICATE:FILEPATH=//p' "$build/CMakeCache.txt")
version=$(setting CPACK_PACKAGE_VERSION)
name=paldrin-$version-win32
[ "$(setting CPACK_PACKAGE_FILE_NAME)" = "$name" ] ||
    fail "$build is no 32-bit Windows build (its archive would be $(setting CPACK_PACKAGE_FILE_NAME))"

cmake --build "$build" -j2 >"$build/archive-build.log" 2>&1 ||
    { tail -40 "$build/archive-build.log"; fail "the build failed, see $build/archive-build.log"; }
rm -f "$build"/paldrin-*.zip "$build"/paldrin-*.zip.sha256
(cd "$build" && cpack -G ZIP >"$build/archive-cpack.log" 2>&1) ||
    { cat "$build/archive-cpack.log"; fail "cpack -G ZIP failed"; }
zip=$build/$name.zip
[ -f "$zip" ] || fail "cpack made no $name.zip: $(ls "$build" | grep -E '\.zip' | tr '\n' ' ')"
[ -f "$zip.sha256" ] || fail "no checksum file $name.zip.sha256 beside the archive"
(cd "$build" && sha256sum --quiet -c "$name.zip.sha256") || fail "the checksum does not match the archive"

listing=$(cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort)
expected="$name/Corvell.exe
$name/ListaArquivos.txt
$name/Paldrin.exe
$name/README.txt
$name/paldrin-cli.exe"
[ "$listing" = "$expected" ] || fail "the archive holds:
$listing"

work=$(mktemp -d /tmp/paldrin-archive.XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
release=$work/$name

for program in Paldrin.exe:2 paldrin-cli.exe:3 Corvell.exe:2; do
    exe=$release/${program%%:*}
    headers=$(i686-w64-mingw32-objdump -x "$exe")
    grep -q 'file format pei-i386' <<<"$headers" || fail "${exe##*/}: not a 32-bit x86 program"
    grep -Eq "^Subsystem[[:space:]]+0000000${program##*:}" <<<"$headers" ||
        fail "${exe##*/}: subsystem is not ${program##*:}"
    if grep -qi 'DLL Name: fbclient' <<<"$headers"; then
        fail "${exe##*/} links the Firebird client at load time"
    fi
    if [ -n "$certificate" ]; then
        osslsigncode verify -CAfile "$certificate" -in "$exe" >"$work/verify.log" 2>&1 ||
            { cat "$work/verify.log"; fail "${exe##*/}: its signature does not verify against $certificate"; }
    elif ! grep -Eq '^Entry 4 0+ 0+ Security Directory' <<<"$headers"; then
        fail "${exe##*/} carries a signature, but the build names no certificate"
    fi
done

# Every line ends in CR LF.
for text in README.txt ListaArquivos.txt; do
    [ -s "$release/$text" ] || fail "$text is empty"
    if LC_ALL=C grep -q $'[^\r]$\|^$' "$release/$text"; then
        fail "$text has a line that does not end in CR LF"
    fi
done
cmp -s "$release/ListaArquivos.txt" "$root/publisher/win32/release/ListaArquivos.txt" ||
    fail "ListaArquivos.txt is not the sample list"
# A program file is no file of lines: the sample names text files only.
if LC_ALL=C grep -Eiq '\.(exe|dll|com|ocx)'$'\r''?$' "$release/ListaArquivos.txt"; then
    fail "the sample ListaArquivos.txt names a program file"
fi
readme=$(tr -d '\r' <"$release/README.txt")
for said in "Paldrin $version" fbclient.dll "32-bit Firebird client" \
    "Paldrin.exe CAPTION SERVER DATABASE-PATH REPOSITORY-FOLDER LAUNCH-TOKEN USER PASSWORD" \
    "Corvell.exe TARGET REPLACEMENT" "--verify" fb_get_master_interface "Windows 7, 8, 8.1, 10 and 11" \
    "Firebird 3.0 or later" "A published file is a file of lines of text" "Troubleshooting"; do
    grep -qF -- "$said" <<<"$readme" || fail "README.txt does not say '$said'"
done
for position in 1 2 3 4 5 6 7; do
    grep -Eq "^  $position [A-Z-]+ " <<<"$readme" || fail "README.txt does not explain argument $position"
done
# paldrin-cli.exe's exit statuses, one line each; 143 (SIGTERM) cannot reach a
# Windows program from outside.
for status in 0 1 2 75 130; do
    grep -Eq "^  $status +[a-z]" <<<"$readme" || fail "README.txt does not explain exit status $status"
done
# The licence is the package's, word for word.
words() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
licence=$(sed -n '/^License: /,/^$/{/^ /p}' "$root/packaging/debian/copyright.in" | words)
[ -n "$licence" ] || fail "no licence text found in packaging/debian/copyright.in"
grep -qF -- "$licence" <<<"$(words <<<"$readme")" || fail "README.txt does not give the licence: $licence"

echo "check-windows-archive: $name.zip ($(stat -c %s "$zip") bytes), sha256 $(cut -d' ' -f1 "$zip.sha256")"
cmake -E tar tvf "$zip"
