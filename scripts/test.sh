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

stage "format"
./scripts/check-format.sh

stage "build and test"
# The demo configures the same folder without tests: the preset asks for them again.
cmake --preset default
cmake --build build -j"$jobs"
ctest --preset default

stage "Debian package"
./scripts/check-package.sh build

if [ "${PALDRIN_SANITIZER_STAGE:-1}" != 0 ]; then
    stage "sanitizers: build and test"
    cmake --preset sanitize
    cmake --build build-sanitize -j"$jobs"
    (
        . tests/sanitizers/env.sh
        # The Windows programs are built by mingw and run under Wine, uninstrumented:
        # the first stage ran them already, so this preset leaves the label out.
        ctest --preset sanitize
    )
fi

stage "fuzz"
./scripts/fuzz.sh all 10

stage "done"
