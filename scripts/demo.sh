#!/bin/bash
# The main job on a fresh machine: installs what is needed, builds, lays out
# a demo folder (the programs, a list file and three published files) with an
# embedded database, publishes the list with paldrin-cli and shows what the
# repository holds. Running it again publishes nothing new and says so;
# --fresh starts over with an empty database; --window publishes with the
# window program instead (needs a display).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fresh=0
window=0
for arg in "$@"; do
    case "$arg" in
        --fresh) fresh=1 ;;
        --window) window=1 ;;
        *) echo "usage: $0 [--fresh] [--window]" >&2; exit 2 ;;
    esac
done

# Only what building and running the programs needs; the tests' packages
# come with scripts/test.sh.
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALDRIN_BUILD_TESTS=OFF \
    -DPALDRIN_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target paldrin paldrin-cli

demo="$root/demo"
database="$demo/repositorio.fdb"
if [ "$fresh" = 1 ]; then
    rm -rf "$demo"
fi
mkdir -p "$demo/arquivos" "$demo/lock"
# The embedded engine keeps its lock files here, apart from any server's.
export FIREBIRD_LOCK="$demo/lock"

cp build/bin/paldrin build/bin/paldrin-cli "$demo/"
cat > "$demo/ListaArquivos.txt" <<'LIST'
arquivos/leiame.txt
arquivos/config.ini
arquivos/script.sql
LIST
printf 'leiame.txt;20261201080000\r\nSistema de exemplo\r\nVersão 2.0\r\n' |
    iconv -f UTF-8 -t WINDOWS-1252 > "$demo/arquivos/leiame.txt"
printf 'config.ini;20261201080000\r\n[geral]\r\nservidor=localhost\r\nbanco=/dados/sistema.fdb\r\n' \
    > "$demo/arquivos/config.ini"
printf 'scripts\\atualiza.sql;20261205103000\r\nUPDATE PARAMETROS SET VERSAO = 2;\r\nCOMMIT;\r\n' \
    > "$demo/arquivos/script.sql"

if [ ! -f "$database" ]; then
    ./scripts/create-database.sh "$database"
fi

arguments=("Publicador de exemplo" "" "$database" "SISTEMA" "PUBLICAR" "SYSDBA" "")
status=0
if [ "$window" = 1 ]; then
    if [ -z "${DISPLAY:-}" ]; then
        echo "demo: --window needs a display (DISPLAY is not set)" >&2
        exit 2
    fi
    "$demo/paldrin" "${arguments[@]}" || status=$?
else
    "$demo/paldrin-cli" "${arguments[@]}" || status=$?
fi

echo
echo "Repository in $database:"
isql-fb -q -user SYSDBA "$database" <<'SQL'
SELECT R.ID, CAST(R.ARQUIVO AS VARCHAR(40)) AS ARQUIVO, R.DATA_HORA,
       (SELECT COUNT(*) FROM REPOSITORIO_DADOS D WHERE D.ID = R.ID) AS LINHAS
  FROM REPOSITORIO R ORDER BY R.ID;
SQL
exit "$status"
