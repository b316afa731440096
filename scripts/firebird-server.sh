#!/bin/sh
# A local Firebird server for the tests, run as user firebird, bound to the
# loopback interface and stopped by its pid. Each server is a setting:
#   PALDRIN_FIREBIRD_VERSION  3 (the system's server) or 4 (the server in the
#                             Debian 13 chroot that install-deps.sh --tests
#                             builds, PALDRIN_FIREBIRD4_ROOT)
#   PALDRIN_FIREBIRD_PORT     its port
#   PALDRIN_FIREBIRD_STATE    its folder: pid, log, configuration, security
#                             database and the tests' databases (data/)
# Two servers with different ports and folders run side by side; each has
# its own copy of the security database, so neither holds the other's open.
#   start   start it unless this folder's server already runs; fails when
#           another server answers on the port
#   stop    stop the server this script started from this folder
#   status  exit 0 when this folder's server runs and answers
#   pid     print the pid of this folder's running server
#   free-port  print the first port above PALDRIN_FIREBIRD_PORT on which
#           nothing answers: a server of its own for a test run never takes
#           that port, even while the server there restarts
#   env     print shell export lines for the tests:
#           eval "$(scripts/firebird-server.sh env)"
# Must run as root (start, stop, env read root-only files).
set -eu

version=${PALDRIN_FIREBIRD_VERSION:-3}
port=${PALDRIN_FIREBIRD_PORT:-3050}
root4=${PALDRIN_FIREBIRD4_ROOT:-/var/lib/paldrin/firebird4}
case "$version" in
3) state=${PALDRIN_FIREBIRD_STATE:-/tmp/paldrin-firebird} ;;
4) state=${PALDRIN_FIREBIRD_STATE:-/tmp/paldrin-firebird4} ;;
*)
    echo "firebird-server: PALDRIN_FIREBIRD_VERSION is 3 or 4, not '$version'" >&2
    exit 2
    ;;
esac
case "$port" in
'' | *[!0-9]*)
    echo "firebird-server: PALDRIN_FIREBIRD_PORT is not a port number: '$port'" >&2
    exit 2
    ;;
esac
pidfile="$state/firebird.pid"
logfile="$state/firebird.log"
datadir="$state/data"
conf="$state/firebird.conf"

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

# The configuration file the server reads, and the security database it
# starts from; a copy of each is bind-mounted over the original in the
# server's own mount namespace.
if [ "$version" = 3 ]; then
    system_conf=/etc/firebird/3.0/firebird.conf
    system_security=/var/lib/firebird/3.0/system/security3.fdb
    password_file=/etc/firebird/3.0/SYSDBA.password
    owner=firebird:firebird
else
    system_conf=$root4/etc/firebird/4.0/firebird.conf
    system_security=$root4/var/lib/firebird/4.0/system/security4.fdb
    password_file=$root4/etc/firebird/4.0/SYSDBA.password
    # The chroot's user firebird has its own ids.
    owner=$(sed -n 's/^firebird:[^:]*:\([0-9]*\):\([0-9]*\):.*/\1:\2/p' "$root4/etc/passwd" 2>/dev/null)
fi
security="$state/security.fdb"

prepare_folders() {
    if [ "$version" = 4 ] && [ ! -x "$root4/usr/lib/firebird/4.0/bin/firebird" ]; then
        echo "firebird-server: no Firebird 4 in $root4; run scripts/install-deps.sh --tests" >&2
        exit 1
    fi
    install -d -m 0755 "$state"
    install -d -o "${owner%:*}" -g "${owner#*:}" -m 2775 "$datadir"
    if [ "$version" = 3 ]; then
        install -d -o firebird -g firebird -m 0770 /run/firebird3.0 /tmp/firebird
    fi
}

write_configuration() {
    if [ ! -f "$security" ]; then
        cp "$system_security" "$security.new"
        chown "$owner" "$security.new"
        chmod 0660 "$security.new"
        mv "$security.new" "$security"
    fi
    grep -v '^[[:space:]]*\(RemoteServicePort\|RemoteBindAddress\|SecurityDatabase\)\>' \
        "$system_conf" >"$conf.new"
    printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %s\n' \
        "$port" "$security" >>"$conf.new"
    # Firebird 4's Debian configuration includes the port from a file of its own.
    if [ "$version" = 4 ]; then
        : >"$state/service-port.conf"
    fi
    chmod 0644 "$conf.new"
    mv "$conf.new" "$conf"
}

# Runs a command as user firebird with the folder's configuration, in a mount
# namespace of its own, which ends with the process: nothing stays mounted.
# Firebird 4 runs in the chroot, which sees the state folder at the same path.
as_server() {
    if [ "$version" = 3 ]; then
        exec unshare --mount --propagation private sh -c '
            mount --bind "$1" "$2" && shift 2 &&
            exec setpriv --reuid=firebird --regid=firebird --init-groups "$@"' \
            - "$conf" "$system_conf" "$@"
    fi
    exec unshare --mount --propagation private sh -c '
        root=$1 state=$2 && shift 2 &&
        mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" &&
        mkdir -p "$root$state" && mount --bind "$state" "$root$state" &&
        mount --bind "$state/firebird.conf" "$root/etc/firebird/4.0/firebird.conf" &&
        mount --bind "$state/service-port.conf" "$root/etc/firebird/4.0/service-port.conf" &&
        exec chroot --userspec=firebird:firebird "$root" "$@"' \
        - "$root4" "$state" "$@"
}

read_password() {
    ISC_USER=
    ISC_PASSWORD=
    if [ -r "$password_file" ]; then
        . "$password_file"
    fi
}

# The chroot's packages chose SYSDBA's password; the server's copy of the
# security database is given it through the embedded engine before the
# server opens it.
set_password4() {
    read_password
    printf "ALTER USER SYSDBA PASSWORD '%s';\n" "$(printf '%s' "$ISC_PASSWORD" | sed "s/'/''/g")" |
        (as_server /usr/lib/firebird/4.0/bin/isql-fb -q -user SYSDBA "$security") >>"$logfile" 2>&1
}

start() {
    prepare_folders
    if pid=$(our_pid); then
        if wait_listening "$pid"; then
            echo "firebird-server: already running (pid $pid, port $port)"
            return
        fi
        if alive "$pid"; then
            echo "firebird-server: pid $pid does not answer on port $port" >&2
            exit 1
        fi
    fi
    rm -f "$pidfile"
    if listening; then
        echo "firebird-server: another server answers on port $port; choose a free port" \
            "(PALDRIN_FIREBIRD_PORT)" >&2
        exit 1
    fi
    write_configuration
    : >"$logfile"
    if [ "$version" = 4 ] && ! set_password4; then
        echo "firebird-server: could not set SYSDBA's password in $security; log:" >&2
        cat "$logfile" >&2 || true
        exit 1
    fi
    if [ "$version" = 3 ]; then
        (as_server /usr/sbin/firebird) >>"$logfile" 2>&1 &
    else
        (as_server /usr/lib/firebird/4.0/bin/firebird) >>"$logfile" 2>&1 &
    fi
    echo $! >"$pidfile"
    if ! wait_listening "$(cat "$pidfile")"; then
        echo "firebird-server: no answer on port $port; log:" >&2
        cat "$logfile" >&2 || true
        stop
        exit 1
    fi
    echo "firebird-server: Firebird $version started (pid $(cat "$pidfile"), port $port)"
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
    # The empty folders where the chroot saw the state folder; the mount
    # there ended with the server.
    if [ "$version" = 4 ]; then
        rmdir -p "$root4$state" 2>/dev/null || true
    fi
}

free_port() {
    last=$((port + 100))
    port=$((port + 1))
    while [ "$port" -le "$last" ]; do
        if ! listening; then
            echo "$port"
            return
        fi
        port=$((port + 1))
    done
    echo "firebird-server: no free port up to $last" >&2
    exit 1
}

shell_quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

print_env() {
    prepare_folders
    read_password
    echo "export PALDRIN_FIREBIRD_VERSION=$version"
    echo "export PALDRIN_FIREBIRD_PORT=$port"
    echo "export PALDRIN_FIREBIRD_STATE=$(shell_quote "$state")"
    echo "export PALDRIN_FIREBIRD4_ROOT=$(shell_quote "$root4")"
    echo "export PALDRIN_TEST_SERVER=localhost/$port"
    echo "export PALDRIN_TEST_SERVER_DIR=$(shell_quote "$datadir")"
    echo "export ISC_USER=$(shell_quote "${ISC_USER:-SYSDBA}")"
    echo "export ISC_PASSWORD=$(shell_quote "$ISC_PASSWORD")"
}

case "${1:-}" in
start) start ;;
stop) stop ;;
status) our_pid >/dev/null && listening ;;
pid) our_pid ;;
free-port) free_port ;;
env) print_env ;;
*)
    echo "usage: $0 start|stop|status|pid|free-port|env" >&2
    exit 2
    ;;
esac
