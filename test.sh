#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
zav_install_test
cmake --preset debug
cmake --build --preset debug
# zav_install_test made the locales the tests use: a case that finds one
# missing fails instead of skipping. The tests run side by side, as many as
# there are cores (nproc follows taskset); the few that must have the machine
# to themselves say so in their CTest properties.
export ZAV_REQUIRE_LOCALES=1
ctest --preset debug --timeout 300 -j"$(nproc)"
