#!/bin/sh
# Installs the Debian packages the project needs, in two sets:
#   install-deps.sh           building and running the programs (the demo needs only this)
#   install-deps.sh --tests   that and what the tests add: GoogleTest, the
#                             local server, clang for fuzzing, a virtual
#                             display, mingw-w64 and 32-bit Wine with the i386
#                             Firebird client for the Windows programs, the
#                             tools that sign the Windows programs and read
#                             their resources back, lintian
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
procps util-linux netcat-openbsd
lintian
g++-mingw-w64-i686 binutils-mingw-w64-i686
osslsigncode openssl icoutils libxml2-utils
wine wine32:i386 wine64-tools libwine-dev:i386 libfbclient2:i386
"

packages=$BASE
if [ "$tests" = 1 ]; then
    packages="$packages $TESTS"
fi

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" != 0 ]; then
    echo "install-deps: missing packages:$missing; run this script as root" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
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
