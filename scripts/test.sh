#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs
# every test. BUILD_DIR and CMAKE_ARGS select another build (sanitizers).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=${BUILD_DIR:-$top/build}
jobs=$(nproc)
cmake -S "$top" -B "$build" -DZEMTA_WERROR=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
# --timeout: the limit of a test that sets none of its own.
ctest --output-on-failure -j "$jobs" --timeout 600 ${CTEST_ARGS:-}
