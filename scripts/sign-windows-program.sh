#!/bin/bash
# Signs one Windows program in place (Authenticode, SHA-256) with osslsigncode.
# The key's password comes from PASSWORD-FILE or, when that is empty, from the
# environment variable PALDRIN_SIGN_PASSWORD; it is never put on a command
# line. With neither, the key must have no password.
#   sign-windows-program.sh OSSLSIGNCODE CERTIFICATE KEY PASSWORD-FILE PROGRAM
set -euo pipefail

if [ $# -ne 5 ]; then
    echo "usage: $0 OSSLSIGNCODE CERTIFICATE KEY PASSWORD-FILE PROGRAM" >&2
    exit 2
fi
osslsigncode=$1 certificate=$2 key=$3 password_file=$4 program=$5
signed=$program.signing
log=$program.signing.log
secret=""
trap 'rm -f "$secret"' EXIT

# A program left unsigned would look built to the next build, which then
# would not sign it: it goes, so that the next build links and signs it anew.
fail() {
    echo "sign-windows-program: ${program##*/}: $*" >&2
    rm -f "$signed" "$log" "$program"
    exit 1
}

if [ -n "$password_file" ]; then
    [ -r "$password_file" ] || fail "cannot read the password file $password_file"
    password=(-readpass "$password_file")
elif [ -n "${PALDRIN_SIGN_PASSWORD-}" ]; then
    # osslsigncode reads a password from a regular file only (not a pipe):
    # one that only this user can read, removed on exit.
    secret=$(mktemp)
    printf '%s' "$PALDRIN_SIGN_PASSWORD" >"$secret"
    password=(-readpass "$secret")
else
    password=(-pass "")
fi
rm -f "$signed"
# Without a terminal (setsid): a key whose password is wrong or missing fails
# at once instead of stopping the build at a password prompt.
setsid -w "$osslsigncode" sign -certs "$certificate" -key "$key" "${password[@]}" -h sha256 \
    -n "${program##*/}" -in "$program" -out "$signed" </dev/null >"$log" 2>&1 ||
    { cat "$log" >&2; fail "osslsigncode could not sign it (wrong certificate, key or password?)"; }
mv -f "$signed" "$program"
rm -f "$log"
