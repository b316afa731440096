#!/bin/sh
# Creates a fresh repository database from sql/schema.sql.
#   scripts/create-database.sh /path/to/file.fdb         embedded engine
#   scripts/create-database.sh localhost:/path/file.fdb  through a server
# Through a server the credentials come from ISC_USER / ISC_PASSWORD, or from
# /etc/firebird/3.0/SYSDBA.password when readable; the server's user must be
# able to write the folder.
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 <path-or-host:path>" >&2
    exit 2
fi
target=$1
here=$(cd "$(dirname "$0")/.." && pwd)
schema="$here/sql/schema.sql"

case "$target" in
/*)
    if [ -e "$target" ]; then
        echo "create-database: $target already exists" >&2
        exit 1
    fi
    user=${ISC_USER:-SYSDBA}
    password=${ISC_PASSWORD:-}
    ;;
*)
    if [ -z "${ISC_PASSWORD:-}" ] && [ -r /etc/firebird/3.0/SYSDBA.password ]; then
        set -a
        . /etc/firebird/3.0/SYSDBA.password
        set +a
    fi
    user=${ISC_USER:-SYSDBA}
    password=${ISC_PASSWORD:-}
    ;;
esac

quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/''/g")"; }

create="CREATE DATABASE $(quote "$target") USER $(quote "$user")"
if [ -n "$password" ]; then
    create="$create PASSWORD $(quote "$password")"
fi
create="$create PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;"

{
    printf '%s\n' "$create"
    cat "$schema"
    printf 'COMMIT;\n'
} | ISC_USER= ISC_PASSWORD= timeout 60 isql-fb -q -bail -sqldialect 3
echo "created $target"
