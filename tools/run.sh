#!/usr/bin/env bash
# Sets up this machine, builds the local-demo configuration and runs it: the
# stand-in service (API, exit lookup, authenticating gateway, update origin
# with a signed feed of this build's version) on its fixed
# loopback ports and, against it, the desktop runner korvane_app on this
# desktop ($DISPLAY). Quitting Korvane (its tray menu, or closing the window
# where there is no notification area) ends both.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  echo "No desktop: set DISPLAY, or run under one, e.g. xvfb-run -a tools/run.sh" >&2
  exit 1
fi
tools/install-deps.sh
cmake --preset local-demo >/dev/null
cmake --build --preset local-demo

build=build/local-demo
ports=$(mktemp)
# The update origin serves a feed signed with this build tree's demo key.
updates=$(mktemp -d)
trap 'rm -rf "$ports" "$updates"' EXIT
"$build/tools/update/korvane_demo_feed" "$build/testkeys/update_signing.pem" "$updates"
"$build/tools/standin/korvane_standin" --demo-ports --keep-running --updates "$updates" >"$ports" &
standin=$!
trap 'kill "$standin" 2>/dev/null || true; rm -rf "$ports" "$updates"' EXIT
for _ in $(seq 100); do
  [ -s "$ports" ] && break
  kill -0 "$standin" 2>/dev/null || { echo "the stand-in service did not start" >&2; exit 1; }
  sleep 0.1
done
echo "Stand-in service: $(cat "$ports")"
echo "Sign-in key of the demo account: $(sed -n 's/.*"apiKey":"\([^"]*\)".*/\1/p' "$ports")"
echo "Starting Korvane ($build/bundle/korvane_app); its menu is on the notification-area icon."
"$build/bundle/korvane_app" "$@"
