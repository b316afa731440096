#!/bin/bash
# Renders each manual page as lintian and man do, and fails on any warning
# from the formatter, on a page that renders empty, and on a page without
# the sections every page of the project has.
#   scripts/check-man-pages.sh PAGE...      (roff source or .gz)
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 PAGE..." >&2
    exit 2
fi

status=0
for page in "$@"; do
    if [ ! -f "$page" ]; then
        echo "check-man-pages: $page: no such file" >&2
        status=1
        continue
    fi
    # lintian's own invocation: every groff warning counts.
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "check-man-pages: $page:" >&2
        echo "$warnings" >&2
        status=1
    fi
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION ARGUMENTS "EXIT STATUS" ENVIRONMENT FILES \
        EXAMPLES "SEE ALSO"; do
        if ! grep -qx "$section" <<<"$text"; then
            echo "check-man-pages: $page: no section $section" >&2
            status=1
        fi
    done
done
exit $status
