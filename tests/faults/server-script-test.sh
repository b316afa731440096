#!/bin/sh
# scripts/firebird-server.sh takes a server that was killed but not yet
# reaped by its parent for a dead one: `stop` says nothing and forgets it,
# at once. The stand-in server is a sleeping process named firebird whose
# parent never reaps it.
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
