#!/bin/bash
# Builds the Debian package from a build folder, has lintian check it (any
# tag, pedantic and informational ones included, fails), installs it as a
# pipeline would (apt-get install ./paldrin_*.deb), checks what it declares
# and installs, its manual pages and README included, and the hardening of
# the installed programs, publishes a file into a fresh embedded database with
# the installed paldrin-cli from its installed path (-C names the list's
# folder) and verifies it, and removes the package again.
# Must run as root.
#   scripts/check-package.sh BUILD-FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ $# -ne 1 ] || [ ! -f "$1/CPackConfig.cmake" ]; then
    echo "usage: $0 BUILD-FOLDER (a configured and built folder)" >&2
    exit 2
fi
build=$(cd "$1" && pwd)

fail() {
    echo "check-package: $*" >&2
    exit 1
}

rm -f "$build"/paldrin_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/paldrin_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
suggests=$(dpkg-deb -f "$deb" Suggests)
echo "check-package: $(basename "$deb"), Depends: $depends; Suggests: $suggests"
for needed in "libfbclient2 (>= 3.0)" libqt6widgets6 qt6-qpa-plugins; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed"
done
[[ ", $suggests," == *", xdg-utils,"* ]] || fail "Suggests lacks xdg-utils"

# lintian warns that it runs as root, which the install below needs anyway.
lintian_out=$(lintian --pedantic --display-info --info \
    --fail-on error,warning,info,pedantic "$deb" 2>&1) || {
    echo "$lintian_out" | grep -v 'running with root privileges' >&2
    fail "lintian finds something to say about $(basename "$deb")"
}

work=$(mktemp -d /tmp/paldrin-package.XXXXXX)
cleanup() {
    apt-get remove -y -q paldrin >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >/dev/null
for program in paldrin paldrin-cli corvell; do
    [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not installed in /usr/bin"
done

for page in paldrin paldrin-cli corvell; do
    [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] ||
        fail "man $page does not find the installed manual page"
done
"$root/scripts/check-man-pages.sh" /usr/share/man/man1/{paldrin,paldrin-cli,corvell}.1.gz ||
    fail "an installed manual page does not render cleanly"
for doc in copyright changelog.gz README.md.gz; do
    [ -f "/usr/share/doc/paldrin/$doc" ] || fail "/usr/share/doc/paldrin/$doc is not installed"
done
zcat /usr/share/doc/paldrin/README.md.gz | cmp -s - "$root/README.md" ||
    fail "/usr/share/doc/paldrin/README.md.gz is not the repository's README.md"

# The installed programs carry the hardening of dpkg-buildflags, judged as
# Debian's hardening-check judges it: position-independent, binding every
# symbol at start (BIND_NOW) so that the relocations can then be made
# read-only (GNU_RELRO), the stack protector (__stack_chk_fail) and fortified
# C library calls: a program that calls a function with a checking twin
# (__memcpy_chk for memcpy) calls at least one such twin. Outputs are read
# whole before they are searched, so that no pipe closes under readelf.
imports() {
    local symbols
    symbols=$(readelf --dyn-syms -W "$1")
    awk '$7 == "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' <<<"$symbols" | sort -u
}
libc=$(ldd /usr/bin/corvell | awk '$1 == "libc.so.6" { print $3 }')
[ -f "$libc" ] || fail "ldd finds no libc.so.6 for /usr/bin/corvell"
libc_symbols=$(readelf --dyn-syms -W "$libc")
checked=$(awk '$7 != "UND" && $8 ~ /^__.+_chk(@|$)/ {
    sub(/@.*/, "", $8); sub(/^__/, "", $8); sub(/_chk$/, "", $8); print $8 }' <<<"$libc_symbols" |
    sort -u)
[ -n "$checked" ] || fail "$libc exports no checking functions"
for program in paldrin paldrin-cli corvell; do
    file=/usr/bin/$program
    header=$(readelf -hW "$file")
    segments=$(readelf -lW "$file")
    dynamic=$(readelf -dW "$file")
    imported=$(imports "$file")
    [[ "$header" =~ Type:\ +DYN ]] || fail "$program is not position-independent"
    [[ "$segments" == *GNU_RELRO* ]] || fail "$program has no read-only relocations (GNU_RELRO)"
    [[ "$dynamic" =~ \(FLAGS\)\ +[A-Z_\ ]*BIND_NOW || "$dynamic" =~ \(BIND_NOW\) ]] ||
        fail "$program binds its symbols lazily (no BIND_NOW)"
    grep -qx __stack_chk_fail <<<"$imported" || fail "$program is built without the stack protector"
    if ! grep -Eq '^__.+_chk$' <<<"$imported"; then
        unchecked=$(comm -12 <(echo "$imported") <(echo "$checked") | tr '\n' ' ')
        [ -z "$unchecked" ] || fail "$program calls ${unchecked% } and none of them fortified"
    fi
done

version=$(dpkg-query -W -f='${Version}' paldrin)
paldrin-cli --version | grep -qF "$version" || fail "paldrin-cli --version does not say $version"

# The installed program publishes from its installed path: -C names the
# folder of the list, and without it the list is looked for beside
# /usr/bin/paldrin-cli, where there is none, which is an error.
mkdir -p "$work/lock" "$work/arquivos"
printf 'arquivos/leiame.txt\r\n' >"$work/ListaArquivos.txt"
printf 'leiame.txt;20261201080000\r\nprimeira linha\r\nsegunda linha\r\n' >"$work/arquivos/leiame.txt"
export FIREBIRD_LOCK="$work/lock"
"$root/scripts/create-database.sh" "$work/repositorio.fdb" >/dev/null
status=0
(cd / && paldrin-cli "Pacote" "" "$work/repositorio.fdb" "SISTEMA" "PUBLICAR" "SYSDBA" "") \
    >/dev/null 2>"$work/no-list.err" || status=$?
[ "$status" = 2 ] && grep -qF "/usr/bin/ListaArquivos.txt" "$work/no-list.err" ||
    fail "without -C the installed paldrin-cli did not refuse the missing /usr/bin/ListaArquivos.txt (exit status $status)"
(cd / && /usr/bin/paldrin-cli -C "$work" "Pacote" "" "$work/repositorio.fdb" "SISTEMA" "PUBLICAR" \
    "SYSDBA" "") || fail "the installed paldrin-cli -C failed to publish (exit status $?)"
rows=$(printf 'SELECT COUNT(*) FROM REPOSITORIO_DADOS;\n' |
    ISC_USER= ISC_PASSWORD= isql-fb -q -user SYSDBA "$work/repositorio.fdb" | awk 'NF { n = $1 } END { print n }')
[ "$rows" = 2 ] || fail "the published file has $rows content rows in the database, not 2"
verified=$(cd / && paldrin-cli --verify --folder="$work" "Pacote" "" "$work/repositorio.fdb" "SISTEMA" \
    "PUBLICAR" "SYSDBA" "" 2>/dev/null) || fail "the installed paldrin-cli --verify failed (exit status $?)"
[ "$verified" = "arquivos/leiame.txt: same" ] || fail "paldrin-cli --verify said: $verified"
echo "check-package: lintian clean, installed, manual pages render, programs hardened," \
    "published and verified 1 file with the installed paldrin-cli, removed"
