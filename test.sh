#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
zav_install_test
cmake --preset debug
cmake --build --preset debug
ctest --preset debug --timeout 300
