#!/usr/bin/env bash
# Sets up this machine and runs every test (unit and integration) in the
# sanitizer build, then each fuzz target for a few seconds on its corpus.
# Extra arguments go to ctest (e.g. -L unit, -R Bypass).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug
# One rerun of a failed case: the runner's private-desktop tests still see
# openbox, now and then, fail to take over a new display on a loaded machine.
ctest --preset debug -j "$(nproc)" --repeat until-pass:2 "$@"
tools/fuzz.sh
