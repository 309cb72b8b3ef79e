#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each on its seed corpus for a few
# seconds, as many at once as there are cores: tools/fuzz.sh [seconds per
# target, default 5]. Fails on any crash, sanitizer report, leak or input
# that takes too long; the failing input is kept in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One fuzz target a core: each runs on one thread for its given time, and
# they share nothing but this folder. Their logs are read afterwards in the
# list's order.
slots=$(nproc)
fuzz_one() {
  local program=$1 corpus=$2 name
  name=$(basename "$program")
  # New inputs go to a scratch folder first; the seed corpus stays as it is.
  mkdir -p "$work/$name"
  local status=0
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/$name-" "$work/$name" "$corpus" >"$work/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}
names=()
while read -r program corpus; do
  while (($(jobs -rp | wc -l) >= slots)); do
    wait -n || true
  done
  fuzz_one "$program" "$corpus" </dev/null &
  names+=("$(basename "$program")")
done <build/fuzz/fuzz_targets.txt
wait

failed=0
for name in "${names[@]}"; do
  if [[ $(cat "$work/$name.status" 2>/dev/null) == 0 ]]; then
    echo "fuzz $name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$name.log" || echo done), no fault"
  else
    echo "fuzz $name: FAILED" >&2
    tail -n 60 "$work/$name.log" >&2
    failed=1
  fi
done
exit "$failed"
