#!/bin/bash
# Builds Tolvarin and runs the whole test suite.
#
# TOLVARIN_WERROR=ON builds with warnings as errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

cmake -B build -DTOLVARIN_WERROR="${TOLVARIN_WERROR:-OFF}"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
