#!/bin/sh
# Installs the Debian packages the project needs, in two sets:
#   install-deps.sh           building and running the programs (the demo needs only this)
#   install-deps.sh --tests   that and what the tests add: GoogleTest, the
#                             local server, clang for fuzzing, a virtual
#                             display, mingw-w64 and 32-bit Wine with the i386
#                             Firebird client for the Windows programs, the
#                             tools that sign the Windows programs and read
#                             their resources back, lintian, and a Firebird 4
#                             server in a Debian 13 chroot
#                             (PALDRIN_FIREBIRD4_ROOT, default
#                             /var/lib/paldrin/firebird4)
# Safe to run again: packages already present are left alone. Installing
# anything needs root.
set -eu

usage() {
    echo "usage: $0 [--tests]" >&2
    exit 2
}
tests=0
case "${1:-}" in
"") ;;
--tests) tests=1 ;;
*) usage ;;
esac
[ $# -le 1 ] || usage

BASE="
build-essential cmake pkg-config
qt6-base-dev qt6-qpa-plugins libgl-dev libxcb1-dev
firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
"

# The Windows programs are tested as they ship: the 32-bit release under
# 32-bit Wine, reaching the server through a Winelib fbclient.dll built with
# winegcc over the i386 Firebird client library (tests/win32/fbclient).
TESTS="
clang-format clang libclang-rt-14-dev
libgtest-dev googletest
firebird3.0-server
xvfb xauth xdotool
procps util-linux netcat-openbsd debootstrap
lintian
g++-mingw-w64-i686 binutils-mingw-w64-i686
osslsigncode openssl icoutils libxml2-utils
wine wine32:i386 wine64-tools libwine-dev:i386 libfbclient2:i386
"

packages=$BASE
if [ "$tests" = 1 ]; then
    packages="$packages $TESTS"
fi

need_root() {
    if [ "$(id -u)" != 0 ]; then
        echo "install-deps: missing $1; run this script as root" >&2
        exit 1
    fi
}
export DEBIAN_FRONTEND=noninteractive

# Debian 12 packages only Firebird 3: Firebird 4 comes from Debian 13's packages in
# a minimal chroot that scripts/firebird-server.sh runs. Its packages' scripts
# must not start a server (policy-rc.d), and debootstrap's resolver misses a
# virtual package that libre2 needs, leaving Firebird unconfigured until apt
# finishes the job inside.
firebird4_root=${PALDRIN_FIREBIRD4_ROOT:-/var/lib/paldrin/firebird4}
firebird4_ready() {
    [ -x "$firebird4_root/usr/sbin/firebird" ] &&
        chroot "$firebird4_root" dpkg-query -W -f='${Status}\n' firebird4.0-server firebird4.0-utils \
            2>/dev/null | grep -cx "install ok installed" | grep -qx 2
}
install_firebird4() {
    firebird4_ready && return
    need_root "the Firebird 4 chroot $firebird4_root"
    echo "install-deps: building the Firebird 4 chroot in $firebird4_root"
    install -d "$firebird4_root/usr/sbin"
    printf '#!/bin/sh\nexit 101\n' >"$firebird4_root/usr/sbin/policy-rc.d"
    chmod 0755 "$firebird4_root/usr/sbin/policy-rc.d"
    debootstrap --variant=minbase --include=firebird4.0-server,firebird4.0-utils \
        trixie "$firebird4_root" http://deb.debian.org/debian ||
        echo "install-deps: debootstrap left packages unconfigured; finishing them with apt"
    [ -x "$firebird4_root/usr/bin/apt-get" ] || {
        echo "install-deps: debootstrap did not build $firebird4_root" >&2
        exit 1
    }
    # The server's package script reads /proc.
    mountpoint -q "$firebird4_root/proc" || mount -t proc proc "$firebird4_root/proc"
    status=0
    chroot "$firebird4_root" apt-get -f install -y -q --no-install-recommends || status=$?
    umount "$firebird4_root/proc"
    [ "$status" = 0 ] || exit "$status"
    chroot "$firebird4_root" apt-get clean
    firebird4_ready || {
        echo "install-deps: Firebird 4 is not installed in $firebird4_root" >&2
        exit 1
    }
}

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ -z "$missing" ]; then
    [ "$tests" = 0 ] || install_firebird4
    exit 0
fi

need_root "packages:$missing"
# The i386 packages need the architecture; adding it makes apt upgrade the
# system's own libraries to the versions of their i386 twins, which is why it
# belongs to the test set only.
case "$missing" in
*:i386*)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    ;;
esac
apt-get update -q
# Without recommends: they would bring in desktop and 64-bit Wine packages
# that nothing here uses.
apt-get install -y -q --no-install-recommends $missing
[ "$tests" = 0 ] || install_firebird4
