#!/bin/bash
# Runs the publisher's Windows programs under 64-bit Wine.
#   wine.sh prefix-setup|prefix-cleanup <prefix>
#   wine.sh run <prefix> <program.exe>           without a display
#   wine.sh run-display <prefix> <program.exe>   on a virtual X display of its own
# The prefix is made once per test run; the programs' exit status is the result.
set -euo pipefail

command=$1
export WINEPREFIX=$2
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in wine wineserver timeout; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

case $command in
prefix-setup)
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    timeout 300 wine wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1 || fail "wineboot failed, see $WINEPREFIX.log"
    timeout 60 wineserver -w || true
    exit 0
    ;;
prefix-cleanup)
    timeout 60 wineserver -k || true
    rm -rf "$WINEPREFIX" "$WINEPREFIX.log"
    exit 0
    ;;
esac

program=$3
[ -f "$program" ] || fail "$program was not built"
cd "$(dirname "$program")"

case $command in
run)
    exec timeout 240 wine "$program" </dev/null
    ;;
run-display)
    command -v Xvfb >/dev/null || fail "Xvfb is not installed (scripts/install-deps.sh installs it)"
    # A session that began without a display keeps none: start afresh.
    timeout 60 wineserver -k 2>/dev/null || true
    number_file=$(mktemp)
    # -noreset: a server that resets when its last client leaves drops a
    # client that connects meanwhile (one of Wine's own processes, or the program).
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
    xvfb=$!
    trap 'timeout 60 wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; rm -f "$number_file"' EXIT
    for _ in $(seq 300); do
        [ -s "$number_file" ] && break
        sleep 0.1
    done
    number=$(cat "$number_file")
    [ -n "$number" ] || fail "Xvfb did not start"
    export DISPLAY=:$number
    timeout 240 wine "$program" </dev/null
    ;;
*)
    fail "unknown command $command"
    ;;
esac
