#!/usr/bin/env bash
# Sets up this machine and runs every test (unit and integration) in the
# sanitizer build, then each fuzz target for a few seconds on its corpus.
# Extra arguments go to ctest (e.g. -L unit, -R Bypass).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --preset debug -j "$(nproc)" "$@"
tools/fuzz.sh
