#!/usr/bin/env bash
# Sets up this machine, builds the local-demo configuration and runs it: the
# stand-in service (API, exit lookup, authenticating gateway, update origin
# with a signed feed of this build's version) on its fixed
# loopback ports and, against it, the desktop runner korvane_app on this
# desktop ($DISPLAY). Quitting Korvane (its tray menu, or closing the window
# where there is no notification area) ends both.
set -euo pipefail
cd "$(dirname "$0")/.."

# The stand-in's fixed ports, which the local-demo build has built in
# (app/app_addresses.h), looked at before anything is installed or built: a
# held one would otherwise show only once the build is done.
held=""
if command -v ss >/dev/null; then
  for want in 127.0.0.1:17080 127.0.0.1:17443 127.0.0.1:17081 127.0.0.2:17443; do
    address=${want%:*} port=${want##*:}
    # A listener on that address, or on every IPv4 address, keeps it from the stand-in.
    listener=$(ss -ltnpH "sport = :$port" 2>/dev/null | awk -v want="$address" '{
      local = $4; sub(/:[0-9]+$/, "", local); sub(/^\[::ffff:/, "", local); sub(/\]$/, "", local)
      if (local == want || local == "0.0.0.0" || local == "*") { print; exit }
    }')
    [ -n "$listener" ] || continue
    program=$(sed -n 's/.*users:(("\([^"]*\)",pid=\([0-9]*\),.*/\1 (process \2)/p' <<<"$listener")
    held+="  $want, held by ${program:-a program that ss cannot name here (sudo ss -ltnp \"sport = :$port\" names it)}"$'\n'
  done
fi
if [ -n "$held" ]; then
  {
    echo "tools/run.sh: the demo needs these ports, and another program holds them:"
    printf '%s' "$held"
    echo "The local-demo build has them built in. End those programs (a Korvane demo"
    echo "still running ends with \"Quit Korvane\" in its tray menu) and run tools/run.sh again."
  } >&2
  exit 1
fi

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
