#!/bin/bash
# Runs the 32-bit Windows programs of the tests under Wine, in one 32-bit
# prefix made for the test run.
#   wine.sh prefix-setup|prefix-cleanup <prefix>
#   wine.sh run <prefix> <program.exe> [arguments...]          without a display
#   wine.sh run-display <prefix> <program.exe> [arguments...]  on a virtual X display of its own
#   wine.sh in-prefix <prefix> <command> [arguments...]        a command that runs Wine programs
#   wine.sh in-display <prefix> <command> [arguments...]       the same on a virtual X display
#                                                              of its own (DISPLAY is set)
# The program's exit status is the result. Every command first checks that
# this machine runs 32-bit programs; when it does not, it says so in one line
# and ends with status 77, which the tests declare as "skipped".
set -euo pipefail

command=$1
export WINEPREFIX=$2
shift 2
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in wine wineserver timeout; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh --tests installs it)"
done

# The 32-bit Wine loader is itself a 32-bit program: a kernel without 32-bit
# support refuses to start it (status 126), which is no fault of the tests.
loader=/usr/lib/wine/wine
[ -x "$loader" ] || fail "$loader is missing (scripts/install-deps.sh --tests installs wine32:i386)"
probe=0
"$loader" --version >/dev/null 2>&1 || probe=$?
if [ "$probe" = 126 ]; then
    echo "SKIP: this machine does not run 32-bit programs (the kernel refuses $loader)"
    exit 77
fi
[ "$probe" = 0 ] || fail "$loader --version ended with status $probe"

# One session stays up between the programs, its server and its system
# processes (services.exe and the like) started here, apart from any test:
# started by a test's program, they would hold its output open, the server
# for seconds after the program's end, the system processes for as long as
# the session lasts. "wineserver -p" ends with status 0 only when it started
# a server, that is when no session is running.
keep_server() {
    [ -d "$WINEPREFIX/drive_c" ] || fail "no Wine prefix in $WINEPREFIX (the wine_prefix test makes it)"
    if timeout 60 wineserver -p </dev/null >/dev/null 2>&1; then
        timeout 120 wine wineboot </dev/null >/dev/null 2>&1 || fail "the Wine session did not start"
    fi
}

case $command in
prefix-setup)
    # A persistent server of an earlier prefix in this place would outlive it.
    [ ! -d "$WINEPREFIX" ] || timeout 60 wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # The prefix comes first: a wineserver started before wineboot leaves a
    # prefix in which every program start waits for a service that never comes.
    timeout 300 wine wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1 || fail "wineboot failed, see $WINEPREFIX.log"
    timeout 60 wineserver -w || true
    keep_server
    exit 0
    ;;
prefix-cleanup)
    timeout 60 wineserver -k || true
    rm -rf "$WINEPREFIX" "$WINEPREFIX.log"
    exit 0
    ;;
run)
    [ -f "$1" ] || fail "$1 was not built"
    keep_server
    cd "$(dirname "$1")"
    exec timeout 240 wine "$@" </dev/null
    ;;
in-prefix)
    keep_server
    exec "$@"
    ;;
run-display | in-display)
    if [ "$command" = run-display ]; then
        [ -f "$1" ] || fail "$1 was not built"
        cd "$(dirname "$1")"
    fi
    command -v Xvfb >/dev/null || fail "Xvfb is not installed (scripts/install-deps.sh --tests installs it)"
    # A session that began without a display keeps none: start afresh, and
    # leave a session without a display for the programs that come next.
    timeout 60 wineserver -k 2>/dev/null || true
    timeout 60 wineserver -w 2>/dev/null || true
    number_file=$(mktemp)
    # -noreset: a server that resets when its last client leaves drops a
    # client that connects meanwhile (one of Wine's own processes, or the program).
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
    xvfb=$!
    trap 'timeout 60 wineserver -k 2>/dev/null || true; timeout 60 wineserver -w 2>/dev/null || true
          kill "$xvfb" 2>/dev/null || true; rm -f "$number_file"; unset DISPLAY; keep_server' EXIT
    for _ in $(seq 300); do
        [ -s "$number_file" ] && break
        sleep 0.1
    done
    number=$(cat "$number_file")
    [ -n "$number" ] || fail "Xvfb did not start"
    export DISPLAY=:$number
    if [ "$command" = run-display ]; then
        timeout 240 wine "$@" </dev/null
    else
        timeout 600 "$@" </dev/null
    fi
    ;;
*)
    fail "unknown command $command"
    ;;
esac
