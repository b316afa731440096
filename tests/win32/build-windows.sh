#!/bin/bash
# Configures and builds the project for Windows with a mingw-w64 toolchain.
#   build-windows.sh <source folder> <build folder> <toolchain file> <build type> [cmake options...]
set -euo pipefail

source_dir=$1
build_dir=$2
toolchain=$3
build_type=$4
shift 4

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

compiler=$(sed -n 's/^set(_mingw \(.*\))$/\1/p' "$toolchain")-g++
command -v "$compiler" >/dev/null || fail "$compiler is not installed (scripts/install-deps.sh installs it)"

mkdir -p "$build_dir"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE="$build_type" "${launcher[@]}" "$@" >"$build_dir/build.log" 2>&1 ||
    { cat "$build_dir/build.log"; fail "configuring the Windows build failed"; }
cmake --build "$build_dir" -j2 >>"$build_dir/build.log" 2>&1 ||
    { grep -E 'error|Error' "$build_dir/build.log" | head -40; fail "the Windows build failed, see $build_dir/build.log"; }
if grep -q 'warning:' "$build_dir/build.log"; then
    grep 'warning:' "$build_dir/build.log" | head -40
    fail "the Windows build gave warnings"
fi
echo "built in $build_dir"
