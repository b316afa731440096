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
# Ends the background builds (below) too when a stage fails.
later=""
cleanup() {
    if [ -n "$later" ]; then
        kill -- -"$later" 2>/dev/null || true
    fi
    ./scripts/firebird-server.sh stop
}
trap cleanup EXIT
eval "$(./scripts/firebird-server.sh env)"

stage "format"
./scripts/check-format.sh

stage "build and test"
# The demo configures the same folder without tests: the preset asks for them again.
cmake --preset default
cmake --build build -j"$jobs"
# The sanitizer and fuzz builds need nothing from these tests: they build
# meanwhile at the lowest priority, on the processor time that the tests
# leave while they wait for the server, Wine and the display. Their own
# process group lets the cleanup end the compilers with them.
later_builds="cmake --preset fuzz && cmake --build build-fuzz -j$jobs --target fuzz_targets"
if [ "${PALDRIN_SANITIZER_STAGE:-1}" != 0 ]; then
    later_builds="cmake --preset sanitize && cmake --build build-sanitize -j$jobs && $later_builds"
fi
later_log=build/later-builds.log
setsid -w nice -n 19 sh -c "$later_builds" >"$later_log" 2>&1 &
later=$!
ctest --preset default

stage "Debian package"
./scripts/check-package.sh build

stage "sanitizer and fuzz builds (rest)"
wait "$later" || {
    cat "$later_log"
    echo "the sanitizer or fuzz build failed (log: $later_log)" >&2
    exit 1
}
later=""

if [ "${PALDRIN_SANITIZER_STAGE:-1}" != 0 ]; then
    stage "sanitizers: build and test"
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
