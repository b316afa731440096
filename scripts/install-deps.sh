#!/bin/sh
# Installs every Debian package the project needs. Safe to run again: packages
# already present are left alone. Must run as root.
set -eu

PACKAGES="
build-essential cmake pkg-config clang-format
clang libclang-rt-14-dev
libgtest-dev libgmock-dev googletest
qt6-base-dev qt6-qpa-plugins libgl-dev libxcb1-dev xdotool
firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-server firebird3.0-utils
g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
wine wine64 xvfb xauth
procps util-linux netcat-openbsd
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "install-deps: missing packages:$missing; run this script as root" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    # wine must come without recommends: they pull in 32-bit packages this kernel cannot run.
    apt-get install -y -q --no-install-recommends $missing
fi
