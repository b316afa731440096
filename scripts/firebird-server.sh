#!/bin/sh
# A local Firebird server for the tests, run as user firebird and bound to
# the loopback interface (Debian's firebird.conf), stopped by its pid.
#   start   start it unless it already runs; wait until port 3050 answers
#   stop    stop the server this script started
#   status  exit 0 when it answers on port 3050
#   env     print shell export lines for the tests:
#           eval "$(scripts/firebird-server.sh env)"
# Must run as root (start, stop, env read root-only files).
set -eu

state=${PALDRIN_FIREBIRD_STATE:-/tmp/paldrin-firebird}
pidfile="$state/firebird.pid"
logfile="$state/firebird.log"
datadir="$state/data"
port=3050

listening() { nc -z 127.0.0.1 "$port" >/dev/null 2>&1; }

# A killed process keeps its pid, and passes `kill -0`, until its parent
# reaps it: only a process that is not dead (state Z or X) counts.
alive() {
    proc_state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)
    [ -n "$proc_state" ] && [ "$proc_state" != Z ] && [ "$proc_state" != X ]
}

our_pid() {
    [ -f "$pidfile" ] || return 1
    pid=$(cat "$pidfile")
    [ -n "$pid" ] && alive "$pid" || return 1
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = firebird ] || return 1
    echo "$pid"
}

# Waits up to 15 s for the port to answer; gives up early when process $1 ends.
wait_listening() {
    i=0
    while ! listening; do
        i=$((i + 1))
        if [ "$i" -gt 150 ] || ! alive "$1"; then
            return 1
        fi
        sleep 0.1
    done
}

prepare_folders() {
    install -d -m 0755 "$state"
    install -d -o root -g firebird -m 2775 "$datadir"
    install -d -o firebird -g firebird -m 0770 /run/firebird3.0 /tmp/firebird
}

start() {
    prepare_folders
    if pid=$(our_pid); then
        if wait_listening "$pid"; then
            echo "firebird-server: already running (pid $pid)"
            return
        fi
        if alive "$pid"; then
            echo "firebird-server: pid $pid does not answer on port $port" >&2
            exit 1
        fi
    fi
    rm -f "$pidfile"
    if listening; then
        echo "firebird-server: another server already answers on port $port; using it"
        return
    fi
    setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird >"$logfile" 2>&1 &
    echo $! >"$pidfile"
    if ! wait_listening "$(cat "$pidfile")"; then
        echo "firebird-server: no answer on port $port; log:" >&2
        cat "$logfile" >&2 || true
        stop
        exit 1
    fi
    echo "firebird-server: started (pid $(cat "$pidfile"))"
}

stop() {
    if pid=$(our_pid); then
        kill "$pid" 2>/dev/null || true
        i=0
        while alive "$pid"; do
            i=$((i + 1))
            if [ "$i" -gt 100 ]; then
                kill -KILL "$pid" 2>/dev/null || true
                break
            fi
            sleep 0.1
        done
        echo "firebird-server: stopped (pid $pid)"
    fi
    rm -f "$pidfile"
}

shell_quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

print_env() {
    prepare_folders
    ISC_USER=
    ISC_PASSWORD=
    if [ -r /etc/firebird/3.0/SYSDBA.password ]; then
        . /etc/firebird/3.0/SYSDBA.password
    fi
    echo "export PALDRIN_TEST_SERVER=localhost"
    echo "export PALDRIN_TEST_SERVER_DIR=$(shell_quote "$datadir")"
    echo "export ISC_USER=$(shell_quote "${ISC_USER:-SYSDBA}")"
    echo "export ISC_PASSWORD=$(shell_quote "$ISC_PASSWORD")"
}

case "${1:-}" in
start) start ;;
stop) stop ;;
status) listening ;;
env) print_env ;;
*)
    echo "usage: $0 start|stop|status|env" >&2
    exit 2
    ;;
esac
