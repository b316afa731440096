#!/bin/sh
# scripts/firebird-server.sh takes a server that was killed but not yet
# reaped by its parent for a dead one: `stop` says nothing and forgets it,
# at once. The stand-in server is a sleeping process named firebird whose
# parent never reaps it.
# And `start` from another folder on the port where the test server answers
# (PALDRIN_FIREBIRD_PORT) fails and leaves that server alone, rather than
# taking it for its own.
set -eu
script=$1
work=$(mktemp -d)
parent=
cleanup() {
    [ -z "$parent" ] || kill "$parent" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cp /bin/sleep "$work/firebird"
sh -c '"$1" 600 & echo $! >"$2"; exec sleep 600' - "$work/firebird" "$work/child" &
parent=$!
i=0
until [ -s "$work/child" ]; do
    i=$((i + 1))
    [ "$i" -le 300 ] || fail "the stand-in server did not start"
    sleep 0.1
done
child=$(cat "$work/child")
kill -KILL "$child"
i=0
until grep -q '^State:[[:space:]]*Z' "/proc/$child/status" 2>/dev/null; do
    i=$((i + 1))
    [ "$i" -le 300 ] || fail "the killed stand-in did not become a zombie"
    sleep 0.1
done
[ "$(cat "/proc/$child/comm")" = firebird ] || fail "the zombie is not named firebird"

mkdir "$work/state"
echo "$child" >"$work/state/firebird.pid"
out=$(PALDRIN_FIREBIRD_STATE="$work/state" "$script" stop 2>&1) || fail "stop failed: $out"
[ -z "$out" ] || fail "stop took the killed pid $child for a running server: $out"
[ ! -e "$work/state/firebird.pid" ] || fail "stop kept the pid file"
echo "ok: a killed, unreaped server counts as stopped"

port=${PALDRIN_FIREBIRD_PORT:-}
if [ -z "$port" ] || ! nc -z 127.0.0.1 "$port"; then
    echo "skipped: no test server answers on PALDRIN_FIREBIRD_PORT ('$port'), so a taken port" \
        "cannot be tried"
    exit 0
fi
status=0
out=$(PALDRIN_FIREBIRD_STATE="$work/other" "$script" start 2>&1) || status=$?
[ "$status" != 0 ] || fail "start on the taken port $port succeeded: $out"
case "$out" in
*"port $port"*) ;;
*) fail "start on the taken port $port did not name it: $out" ;;
esac
[ ! -e "$work/other/firebird.pid" ] || fail "start on a taken port wrote a pid file"
nc -z 127.0.0.1 "$port" || fail "the server on port $port no longer answers"
echo "ok: start refuses port $port, where another server answers"
