#!/bin/bash
# Builds the 32-bit Windows release with its Windows test programs, and puts
# the release into its folder with cmake --install, as the README says.
#   build-windows.sh <source folder> <build folder> <release folder> [cmake options...]
set -euo pipefail

source_dir=$1
build_dir=$2
release=$3
shift 3
toolchain=$source_dir/cmake/mingw-i686.cmake

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

compiler=$(sed -n 's/^set(_mingw \(.*\))$/\1/p' "$toolchain")-g++-posix
command -v "$compiler" >/dev/null || fail "$compiler is not installed (scripts/install-deps.sh --tests installs it)"

mkdir -p "$build_dir"
# The release is signed as a real one is, with a throw-away certificate made
# here once for this build folder. Its key's password, a test value, reaches
# the build as a real one does: in the environment, never in the cache.
signing=$build_dir/test-signing
export PALDRIN_SIGN_PASSWORD="throw-away test password"
if [ ! -f "$signing/certificate.pem" ]; then
    command -v openssl >/dev/null || fail "openssl is not installed (scripts/install-deps.sh --tests installs it)"
    mkdir -p "$signing"
    openssl req -x509 -newkey rsa:2048 -days 3650 -subj "/CN=Paldrin test signing" \
        -keyout "$signing/key.pem" -out "$signing/certificate.pem.new" \
        -passout env:PALDRIN_SIGN_PASSWORD >"$signing/openssl.log" 2>&1 ||
        { cat "$signing/openssl.log"; fail "making the test certificate failed"; }
    mv "$signing/certificate.pem.new" "$signing/certificate.pem"
fi
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# A unity build: the mingw headers, parsed once per unit, are most of its time.
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DPALDRIN_BUILD_TESTS=ON -DCMAKE_UNITY_BUILD=ON "${launcher[@]}" \
    -DPALDRIN_SIGN_CERTIFICATE="$signing/certificate.pem" -DPALDRIN_SIGN_KEY="$signing/key.pem" "$@" \
    >"$build_dir/build.log" 2>&1 ||
    { cat "$build_dir/build.log"; fail "configuring the Windows build failed"; }
cmake --build "$build_dir" -j2 >>"$build_dir/build.log" 2>&1 ||
    { grep -E 'error|Error' "$build_dir/build.log" | head -40; fail "the Windows build failed, see $build_dir/build.log"; }
if grep -q 'warning:' "$build_dir/build.log"; then
    grep 'warning:' "$build_dir/build.log" | head -40
    fail "the Windows build gave warnings"
fi
if grep -rIlF --exclude-dir=test-signing "$PALDRIN_SIGN_PASSWORD" "$build_dir"; then
    fail "the signing key's password is written in the files above"
fi
rm -rf "$release"
cmake --install "$build_dir" --prefix "$release" >>"$build_dir/build.log" 2>&1 ||
    { tail -20 "$build_dir/build.log"; fail "installing the release into $release failed"; }
echo "built in $build_dir, release in $release"
