#!/bin/bash
# Corvell's scenarios under Wine, each in a fresh folder of its own; run
# through the Wine script of the tests, which sets up the prefix's settings:
#   tests/win32/wine.sh in-prefix <prefix> scenarios.sh <scenario> <release folder> <bin folder> <work folder>
# Corvell.exe comes from the release folder, the helper program from the
# build's bin folder. Every scenario fails with a message on the first thing
# that is not as it should be.
set -euo pipefail

command=$1
corvell=$2/Corvell.exe
helper=$3/corvell-helper.exe
work=$4/$command

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ -f "$corvell" ] || fail "$corvell is missing"
[ -f "$helper" ] || fail "$helper is missing"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
# On failure, release and end the processes a scenario started.
trap 'touch "$work/release" "$work/side-release"; kill $(jobs -p) 2>/dev/null || true' EXIT

# The Windows name of a Unix path, through drive Z:.
win() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}

run() { timeout 120 wine "$@"; }

# A copy of the helper that notes "version" when the swapper starts it.
program() {
    cp "$helper" "$2"
    printf 'VERSION:%s' "$1" >>"$2"
}

version_of() { grep -ao 'VERSION:[a-z]*' "$1" | tail -n 1 | cut -d: -f2; }

expect_version() {
    [ -f "$1" ] || fail "$1 is missing"
    [ "$(version_of "$1")" = "$2" ] || fail "$1 holds version '$(version_of "$1")', not '$2'"
}

expect_missing() { [ ! -e "$1" ] || fail "$1 should not exist"; }

wait_for_file() {
    for _ in $(seq 300); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    fail "$1 did not appear"
}

# The swapper does not wait for the program it opens.
expect_started() {
    for _ in $(seq 300); do
        [ "$(cat "$1.ran" 2>/dev/null)" = "$2" ] && return 0
        sleep 0.1
    done
    fail "version '$2' of $1 was not started (mark: '$(cat "$1.ran" 2>/dev/null)')"
}

corvell() {
    run "$corvell" "$@" || fail "Corvell ended with $?"
}

case $command in
basic)
    echo "first installation"
    program new app.new
    corvell "$(win app.exe)" "$(win app.new)"
    expect_version app.exe new
    expect_missing app.new
    expect_started app.exe new

    echo "a side file left from before is removed first"
    program newer app.new
    echo older >app.exe_old
    corvell "$(win app.exe)" "$(win app.new)"
    expect_version app.exe newer
    expect_missing app.new
    expect_missing app.exe_old
    expect_started app.exe newer

    echo "a missing replacement leaves the target and opens it"
    rm app.exe.ran
    corvell "$(win app.exe)" "$(win gone.new)"
    expect_version app.exe newer
    expect_started app.exe newer
    ;;
held)
    echo "a target held open by another process is swapped once released"
    program old app.exe
    program new app.new
    run "$helper" hold "$(win app.exe)" "$(win ready)" "$(win release)" </dev/null >/dev/null 2>&1 &
    holder=$!
    wait_for_file ready
    run "$corvell" "$(win app.exe)" "$(win app.new)" &
    swapper=$!
    sleep 1
    kill -0 "$swapper" 2>/dev/null || fail "Corvell did not wait for the file"
    expect_version app.exe old
    expect_version app.new new
    expect_missing app.exe_old
    touch release
    wait "$swapper" || fail "Corvell ended with $?"
    wait "$holder" || fail "the holder ended with $?"
    expect_version app.exe new
    expect_missing app.new
    expect_missing app.exe_old
    expect_started app.exe new
    ;;
running)
    echo "a running program is moved aside, and its side file goes at the next swap"
    program old app.exe
    program new app.new
    run "$(win app.exe)" wait "$(win ready)" "$(win release)" </dev/null >/dev/null 2>&1 &
    old=$!
    wait_for_file ready
    corvell "$(win app.exe)" "$(win app.new)"
    expect_version app.exe new
    expect_version app.exe_old old
    expect_missing app.new
    expect_started app.exe new
    touch release
    wait "$old" || fail "the old program ended with $?"

    program newer app.new
    corvell "$(win app.exe)" "$(win app.new)"
    expect_version app.exe newer
    expect_missing app.new
    # The old version is gone; what may stay is the version just started,
    # if it had not ended yet.
    [ ! -e app.exe_old ] || expect_version app.exe_old new
    expect_started app.exe newer
    ;;
side)
    echo "a replacement that is the side file is installed, not deleted"
    program old app.exe
    program new app.exe_old
    corvell "$(win app.exe)" "$(win app.exe_old)"
    expect_version app.exe new
    expect_missing app.exe_old
    expect_started app.exe new

    echo "a folder at the side path: the replacement takes the target's place"
    rm -f app.exe.ran
    mkdir app.exe_old
    program newer app.new
    corvell "$(win app.exe)" "$(win app.new)"
    expect_version app.exe newer
    expect_missing app.new
    [ -d app.exe_old ] || fail "the folder at the side path is gone"
    expect_started app.exe newer
    rmdir app.exe_old

    echo "a held side file and a held replacement leave the target in place"
    echo older >app.exe_old
    program newest app.new
    run "$helper" hold "$(win app.exe_old)" "$(win side-ready)" "$(win side-release)" </dev/null >/dev/null 2>&1 &
    side_holder=$!
    run "$helper" hold "$(win app.new)" "$(win ready)" "$(win release)" </dev/null >/dev/null 2>&1 &
    holder=$!
    wait_for_file side-ready
    wait_for_file ready
    run "$corvell" "$(win app.exe)" "$(win app.new)" &
    swapper=$!
    sleep 1
    kill -0 "$swapper" 2>/dev/null || fail "Corvell did not wait for the replacement"
    expect_version app.exe newer
    expect_version app.new newest
    touch release
    wait "$swapper" || fail "Corvell ended with $?"
    wait "$holder" || fail "the holder ended with $?"
    expect_version app.exe newest
    expect_missing app.new
    [ "$(cat app.exe_old)" = older ] || fail "the held side file changed"
    expect_started app.exe newest
    touch side-release
    wait "$side_holder" || fail "the side file's holder ended with $?"
    ;;
existence)
    echo "the existence test on Windows error codes"
    echo data >file
    mkdir folder
    check() {
        local answer
        answer=$(run "$helper" exists "$1" | tr -d '\r')
        [ "$answer" = "$2" ] || fail "exists $1: '$answer', expected '$2'"
    }
    check "$(win file)" "0 1"
    check "$(win folder)" "0 0"
    check "$(win missing)" "2 0"
    check "$(win no-folder/missing)" "3 0"
    check "$(win 'bad<name')" "123 0"
    check "$(win 'bad|name')" "123 0"
    check "$(win 'bad?name')" "123 0"
    ;;
command-line)
    echo "paths with blanks arrive whole when quoted"
    mkdir "my apps"
    program old "my apps/app one.exe"
    program new "my apps/app one.new"
    corvell "$(win "my apps/app one.exe")" "$(win "my apps/app one.new")"
    expect_version "my apps/app one.exe" new
    expect_missing "my apps/app one.new"
    expect_started "my apps/app one.exe" new

    echo "an empty quoted argument keeps its place"
    program old a.exe
    program new a.new
    corvell "" "$(win a.new)" "$(win a.exe)"
    expect_version a.exe old
    expect_version a.new new

    echo "relative paths resolve against the current folder"
    corvell a.exe a.new
    expect_version a.exe new
    expect_missing a.new
    expect_started a.exe new
    ;;
volumes)
    echo "a replacement on another volume is copied beside the target first"
    other=$(mktemp -d /dev/shm/corvell-wine-XXXXXX)
    trap 'rm -rf "$other" "$WINEPREFIX/dosdevices/y:"' EXIT
    ln -sfn "$other" "$WINEPREFIX/dosdevices/y:"
    program old app.exe
    program new "$other/app.new"
    echo part >app.exe_copy # as a killed run leaves it
    corvell "$(win app.exe)" 'Y:\app.new'
    expect_version app.exe new
    expect_missing "$other/app.new"
    expect_missing app.exe_copy
    expect_missing app.exe_old
    expect_started app.exe new

    echo "a copy left by a killed run goes also when there is no replacement"
    rm app.exe.ran
    echo part >app.exe_copy
    corvell "$(win app.exe)" 'Y:\gone.new'
    expect_missing app.exe_copy
    expect_version app.exe new
    expect_started app.exe new

    echo "a target name too long for _copy gets a copy name in its folder that fits"
    long=$(printf 'a%.0s' $(seq 251))
    for folder in 'C:\apps\' 'C:/apps/'; do
        copy=$(run "$helper" copy-name "$folder$long" | tr -d '\r')
        name=${copy#"$folder"}
        [ "$name" != "$copy" ] || fail "the copy $copy of $folder$long is not in its folder"
        [ "${#name}" -le 255 ] || fail "the copy's name $name is longer than 255"
        [[ $name == aaaa*_copy ]] || fail "the copy's name $name is not the shortened target's"
        other=$(run "$helper" copy-name "$folder${long%a}b" | tr -d '\r')
        [ "$other" != "$copy" ] || fail "two long names share the copy $copy"
    done

    echo "a folder at the target is left as it is and nothing is opened"
    mkdir -p folder.exe/inside
    program new folder.new
    corvell "$(win folder.exe)" "$(win folder.new)"
    [ -d folder.exe/inside ] || fail "the folder at the target changed"
    expect_version folder.new new
    expect_missing folder.exe_old
    ;;
*)
    fail "unknown scenario $command"
    ;;
esac
echo "passed"
