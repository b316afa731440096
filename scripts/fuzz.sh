#!/bin/bash
# Runs a fuzz target for a while:
#
#     scripts/fuzz.sh TARGET SECONDS
#
# TARGET is one of the folders in tests/fuzz/corpus/, or "all" for each, as
# many at once as there are processors. The targets are built with clang and libFuzzer in build-fuzz/. Inputs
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
# Runs one target; its report is printed once it ends, in one piece.
fuzz_one() {
    local target=$1
    mkdir -p "$build/corpus/$target"
    "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/crashes/$target-" \
        "$build/corpus/$target" "tests/fuzz/corpus/$target" 2>"$build/fuzz-$target.log" || {
        grep -E 'property failed|ERROR|SUMMARY|Test unit written' "$build/fuzz-$target.log" >&2 || true
        echo "fuzz: $target failed; the whole log is $build/fuzz-$target.log" >&2
        return 1
    }
    echo "fuzz: $target for ${seconds} s"
    grep -E '^stat::number_of_executed_units' "$build/fuzz-$target.log" || true
}

# Each target is one process on one processor: as many run at once as there
# are processors, each for its whole time.
parallel=$(nproc)
failed=""
batch=()
finish_batch() {
    local i
    for i in "${!batch[@]}"; do
        wait "${batch[$i]}" || failed="$failed ${batch_targets[$i]}"
    done
    batch=()
    batch_targets=()
}
batch_targets=()
for target in $chosen; do
    fuzz_one "$target" &
    batch+=($!)
    batch_targets+=("$target")
    if [ ${#batch[@]} -ge "$parallel" ]; then
        finish_batch
    fi
done
finish_batch
if [ -n "$failed" ]; then
    echo "fuzz: failed:$failed" >&2
    exit 1
fi
