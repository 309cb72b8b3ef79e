#!/usr/bin/env bash
# Sets up this machine, builds the release configuration and runs the program.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
echo "Nothing runnable yet." >&2
