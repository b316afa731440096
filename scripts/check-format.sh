#!/bin/sh
# Fails when a C++ source of the tree differs from what clang-format (with the
# repository's .clang-format) makes of it, and names the files.
set -eu
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files '*.cpp' '*.h')
else
    files=$(find publisher swapper tests bench \( -name '*.cpp' -o -name '*.h' \) | sort)
fi
# shellcheck disable=SC2086
if ! clang-format --dry-run --Werror $files; then
    echo "check-format: run clang-format -i on the files above" >&2
    exit 1
fi
echo "check-format: $(echo "$files" | wc -l) files follow .clang-format"
