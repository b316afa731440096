#!/bin/bash
# Runs a fuzz target for a while:
#
#     scripts/fuzz.sh TARGET SECONDS
#
# TARGET is one of the folders in tests/fuzz/corpus/, or "all" for each in
# turn. The targets are built with clang and libFuzzer in build-fuzz/. Inputs
# that reach new code are kept in build-fuzz/corpus/TARGET for the next run;
# an input that breaks a property is saved in build-fuzz/crashes/, and the
# script ends with a non-zero status once every chosen target has run.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=$(ls tests/fuzz/corpus)
if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 TARGET SECONDS (TARGET: all" $targets")" >&2
    exit 2
fi
if [ "$1" = all ]; then
    chosen=$targets
elif [ -d "tests/fuzz/corpus/$1" ]; then
    chosen=$1
else
    echo "fuzz: no target '$1' (targets:" $targets")" >&2
    exit 2
fi
seconds=$2

build=build-fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset fuzz >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target fuzz_targets >"$build/build.log" || {
    cat "$build/build.log" >&2
    exit 1
}

mkdir -p "$build/crashes"
failed=""
for target in $chosen; do
    mkdir -p "$build/corpus/$target"
    echo "fuzz: $target for ${seconds} s"
    "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/crashes/$target-" \
        "$build/corpus/$target" "tests/fuzz/corpus/$target" 2>"$build/fuzz-$target.log" || {
        grep -E 'property failed|ERROR|SUMMARY|Test unit written' "$build/fuzz-$target.log" >&2
        echo "fuzz: $target failed; the whole log is $build/fuzz-$target.log" >&2
        failed="$failed $target"
        continue
    }
    grep -E '^stat::number_of_executed_units' "$build/fuzz-$target.log" || true
done
if [ -n "$failed" ]; then
    echo "fuzz: failed:$failed" >&2
    exit 1
fi
