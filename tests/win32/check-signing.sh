#!/bin/bash
# Checks the step that signs the Windows programs (scripts/sign-windows-program.sh)
# on a copy of an unsigned program of the Windows build, with a throw-away
# certificate made here: the key's password taken from the environment or from
# a file, and a wrong or missing password failing at once, also on a terminal
# where osslsigncode would otherwise ask for it, with the program removed so
# that the next build links and signs it again. Then the settings as a
# Windows build's configuration takes them: none (nothing is signed, and it
# says so once), and a certificate without its key or a file that does not
# exist (refused, naming the setting).
#   check-signing.sh <unsigned program>
set -euo pipefail

program=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
sign=$root/scripts/sign-windows-program.sh

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in openssl osslsigncode script; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh --tests installs it)"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PALDRIN_SIGN_PASSWORD="throw-away password"
openssl req -x509 -newkey rsa:2048 -days 30 -subj "/CN=Paldrin signing test" -keyout "$work/key.pem" \
    -out "$work/certificate.pem" -passout env:PALDRIN_SIGN_PASSWORD >"$work/openssl.log" 2>&1 ||
    { cat "$work/openssl.log"; fail "making the test certificate failed"; }
printf '%s\n' "$PALDRIN_SIGN_PASSWORD" >"$work/password"
printf 'wrong\n' >"$work/wrong"

# case: password source (env:VALUE, file:PATH or none), expected outcome.
cases="env:$PALDRIN_SIGN_PASSWORD|file:|signed
env:|file:$work/password|signed
env:wrong|file:|refused
env:|file:$work/wrong|refused
env:|file:|refused"
while IFS='|' read -r env file outcome; do
    name="${env}, ${file}"
    target=$work/Program.exe
    cp "$program" "$target"
    # On a terminal of its own (script), so that a password prompt would show
    # as a run that does not end.
    status=0
    PALDRIN_SIGN_PASSWORD=${env#env:} timeout -s KILL 60 script -qec \
        "$(printf '%q ' "$sign" osslsigncode "$work/certificate.pem" "$work/key.pem" "${file#file:}" "$target")" \
        /dev/null >"$work/run.log" 2>&1 </dev/null || status=$?
    [ "$status" != 137 ] || fail "$name: signing did not end within 60 s (a password prompt?)"
    case $outcome in
    signed)
        [ "$status" = 0 ] || { cat "$work/run.log"; fail "$name: signing failed"; }
        osslsigncode verify -CAfile "$work/certificate.pem" -in "$target" >"$work/verify.log" 2>&1 ||
            { cat "$work/verify.log"; fail "$name: the signature does not verify"; }
        ;;
    refused)
        [ "$status" != 0 ] || fail "$name: signing succeeded with a wrong or missing password"
        grep -q 'sign-windows-program: Program.exe: osslsigncode could not sign it' "$work/run.log" ||
            { cat "$work/run.log"; fail "$name: no message naming the program"; }
        [ ! -e "$target" ] || fail "$name: the unsigned program was left in place"
        [ -z "$(ls "$work" | grep -F Program.exe.)" ] || fail "$name: left $(ls "$work" | grep -F Program.exe.)"
        ;;
    esac
    echo "$name: $outcome"
done <<<"$cases"

# case: settings | what the configuration must say | configured (yes/no)
configurations="|Windows programs: not signed (no PALDRIN_SIGN_CERTIFICATE and PALDRIN_SIGN_KEY)|yes
-DPALDRIN_SIGN_CERTIFICATE=$work/certificate.pem|signing needs both PALDRIN_SIGN_CERTIFICATE and PALDRIN_SIGN_KEY|no
-DPALDRIN_SIGN_CERTIFICATE=$work/certificate.pem -DPALDRIN_SIGN_KEY=$work/none.pem|PALDRIN_SIGN_KEY: $work/none.pem does not exist|no"
while IFS='|' read -r settings said configured; do
    build=$work/build
    rm -rf "$build"
    status=0
    # shellcheck disable=SC2086 # the settings are split into arguments
    timeout -s KILL 300 cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release $settings >"$work/configure.log" 2>&1 || status=$?
    name="configured with '${settings:-no signing settings}'"
    [ "$(grep -cF -- "$said" "$work/configure.log")" = 1 ] ||
        { cat "$work/configure.log"; fail "$name: does not say once '$said'"; }
    if [ "$configured" = yes ]; then
        [ "$status" = 0 ] || { cat "$work/configure.log"; fail "$name: the configuration failed"; }
        if grep -rlF sign-windows-program "$build"; then
            fail "$name: a signing step is in the build files above"
        fi
    else
        [ "$status" != 0 ] || fail "$name: the configuration was accepted"
    fi
    echo "$name: $said"
done <<<"$configurations"
echo "passed"
