#!/usr/bin/env bash
# Sets up this machine and checks everything that ships: the format and
# naming checks, the sanitizer build with every test (unit and integration),
# qmllint over the views, the release and local-demo builds (whose bundles the
# tests start), and each fuzz target for a few seconds on its corpus.
# Extra arguments go to ctest (e.g. -L unit, -R Bypass).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
step() { echo "== $1 ($((SECONDS - start)) s)"; }

tools/install-deps.sh
# One compiler cache for this checkout's build trees: the local-demo build
# differs from the release build in two files and its views' bindings, and
# takes the rest from it.
export CCACHE_DIR=${CCACHE_DIR:-$PWD/build/ccache} CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G} CMAKE_CXX_COMPILER_LAUNCHER=ccache
step "format and sources"
tools/format.sh --check
tools/check_sources.py

step "debug build"
cmake --preset debug >/dev/null
cmake --build --preset debug
step "qmllint"
tools/qmllint.sh build/debug

step "release build"
cmake --preset release >/dev/null
cmake --build --preset release
step "local-demo build"
cmake --preset local-demo >/dev/null
cmake --build --preset local-demo

step "tests"
KORVANE_RELEASE_BUILD=$PWD/build/release KORVANE_DEMO_BUILD=$PWD/build/local-demo \
  ctest --preset debug -j "$(nproc)" "$@"
step "fuzz"
tools/fuzz.sh
step "done"
