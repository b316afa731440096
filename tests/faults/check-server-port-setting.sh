#!/bin/sh
# The test server's port is a setting of the server script, passed on by its
# env output: a port number written anywhere else in the tests, benchmarks or
# scripts would reach whatever server answers there, or none, instead of the
# one the test run started.
set -eu
root=${1:?usage: $0 SOURCE-DIR}
cd "$root"
found=$(grep -rnw --exclude-dir=corpus -e 3050 tests bench scripts |
    grep -v '^scripts/firebird-server.sh:[0-9]*:port=\${PALDRIN_FIREBIRD_PORT:-3050}$' |
    grep -v '^tests/faults/check-server-port-setting.sh:' || true)
if [ -n "$found" ]; then
    echo "check-server-port-setting: the server's port written outside the server script:" >&2
    echo "$found" >&2
    exit 1
fi
echo "check-server-port-setting: only the server script names the default port"
