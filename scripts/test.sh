#!/bin/bash
# Installs what the project needs, starts a local Firebird server, builds
# everything and runs every test with CTest. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

./scripts/firebird-server.sh start
trap './scripts/firebird-server.sh stop' EXIT
eval "$(./scripts/firebird-server.sh env)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j2 --timeout 900
