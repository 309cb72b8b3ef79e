#!/usr/bin/env bash
# Sets up this machine, builds the local-demo configuration and runs what can
# run here today: the stand-in service (API, exit lookup, authenticating
# gateway) and, in front of it, the local proxy with a demo plan's login.
# Point a program at the printed address; Ctrl-C ends both.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset local-demo >/dev/null
cmake --build --preset local-demo --target korvane_standin korvane_proxy

build=build/local-demo
ports=$(mktemp)
"$build/tools/standin/korvane_standin" --demo-ports --keep-running >"$ports" &
standin=$!
trap 'kill "$standin" 2>/dev/null || true; rm -f "$ports"' EXIT
for _ in $(seq 100); do
  [ -s "$ports" ] && break
  kill -0 "$standin" 2>/dev/null || { echo "the stand-in service did not start" >&2; exit 1; }
  sleep 0.1
done
gateway=$(sed -n 's/.*"gateway":\([0-9]*\).*/\1/p' "$ports")
echo "Stand-in service: $(cat "$ports")"
echo "Sign-in key of the demo account: $(sed -n 's/.*"apiKey":"\([^"]*\)".*/\1/p' "$ports")"
echo "Try: curl -x http://127.0.0.1:PORT http://site.test:47080/json   (PORT as printed below)"
KORVANE_GATEWAY_PASSWORD=demo-gateway-pass "$build/tools/proxy/korvane_proxy" \
  --gateway-host 127.0.0.1 --gateway-port "$gateway" --user demo-residential-country-de
