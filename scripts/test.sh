#!/bin/bash
# Installs what the project and its tests need, starts a local Firebird 3
# server, builds everything and runs every test with CTest; runs the server
# and fault tests again against a Firebird 4 server; then builds and tries the
# Debian package, runs every test again in an address and undefined-behaviour
# sanitizer build, and runs each fuzz target for a short time. Prints each
# stage's time. Run as root on Debian 12. PALDRIN_SANITIZER_STAGE=0 leaves the
# sanitizer stage out.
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

# The servers are this run's own, in a fresh folder, each on a port where
# nothing answered: a server that already runs on this machine is neither
# used nor stopped.
servers=$(mktemp -d /tmp/paldrin-test.XXXXXX)
chmod 0755 "$servers"
# Runs the server script for Firebird $1 with this run's settings for it.
server() {
    local version=$1
    shift
    PALDRIN_FIREBIRD_VERSION=$version PALDRIN_FIREBIRD_STATE="$servers/firebird$version" \
        PALDRIN_FIREBIRD_PORT="$(cat "$servers/port$version")" ./scripts/firebird-server.sh "$@"
}
# Starts Firebird $1 on the first free port.
start_server() {
    PALDRIN_FIREBIRD_VERSION=$1 ./scripts/firebird-server.sh free-port >"$servers/port$1"
    server "$1" start
}
# Ends the background builds (below) too when a stage fails.
later=""
cleanup() {
    if [ -n "$later" ]; then
        kill -- -"$later" 2>/dev/null || true
    fi
    for version in 3 4; do
        if [ -s "$servers/port$version" ]; then
            server "$version" stop
        fi
    done
    rm -rf "$servers"
}
trap cleanup EXIT
start_server 3
eval "$(server 3 env)"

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

stage "server and fault tests on Firebird 4"
start_server 4
(
    eval "$(server 4 env)"
    ctest --preset default -L 'server|faults'
)
server 4 stop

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
