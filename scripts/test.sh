#!/bin/bash
# Installs what the project and its tests need, starts a local Firebird server, builds
# everything and runs every test with CTest; then builds and tries the Debian
# package, runs every test again in an address and undefined-behaviour
# sanitizer build, and runs each fuzz target for a short time. Run as root on
# Debian 12. PALDRIN_SANITIZER_STAGE=0 leaves the sanitizer stage out.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Prints how long the stage before took, and names the next.
stage_start=$SECONDS
stage() {
    if [ -n "${stage_name:-}" ]; then
        echo "== $stage_name: $((SECONDS - stage_start)) s"
    fi
    stage_name=$1
    stage_start=$SECONDS
    echo "== $stage_name"
}

stage "install"
./scripts/install-deps.sh --tests

./scripts/firebird-server.sh start
trap './scripts/firebird-server.sh stop' EXIT
eval "$(./scripts/firebird-server.sh env)"

stage "build and test"
# The demo configures the same folder without tests: ask for them again.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALDRIN_BUILD_TESTS=ON -DPALDRIN_BUILD_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j2 --timeout 900

stage "Debian package"
./scripts/check-package.sh build

if [ "${PALDRIN_SANITIZER_STAGE:-1}" != 0 ]; then
    stage "sanitizers: build and test"
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALDRIN_SANITIZE=ON \
        -DPALDRIN_BUILD_BENCH=OFF
    cmake --build build-sanitize -j"$jobs"
    (
        . tests/sanitizers/env.sh
        # The Windows programs are built by mingw and run under Wine, uninstrumented:
        # the first stage ran them already.
        ctest --test-dir build-sanitize --output-on-failure -j2 --timeout 900 \
            -E '[Ww]ine|win32_release'
    )
fi

stage "fuzz"
./scripts/fuzz.sh all 30

stage "done"
