#!/usr/bin/env bash
# Runs qmllint over every QML file of the views (the module's own
# korvane_ui_qmllint target, in the given build tree) and fails on any warning
# that tools/qmllint-known.txt does not list. That file holds the few
# warnings Qt 6.4's qmllint gives for code it cannot follow (a delegate
# reading its component's outer ids): a file and a message per line, without
# line numbers, so that unrelated edits keep them. Fix one and remove its line.
#   tools/qmllint.sh [build tree, default build/debug] [--update]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/debug}
known=tools/qmllint-known.txt
out=$(mktemp)
trap 'rm -f "$out"' EXIT
cmake --build "$build" --target korvane_ui_qmllint >"$out" 2>&1 || true
# "Warning: /abs/app/ui/x.qml:12:3: message" -> "app/ui/x.qml: message"
found=$(sed -n -E "s|^Warning: $PWD/([^:]+)(:[0-9]+:[0-9]+)?: (.*)$|\1: \3|p" "$out" | sort)
if grep -q "^FAILED:" "$out" && [ -z "$found" ]; then
  cat "$out" >&2
  echo "qmllint did not run" >&2
  exit 1
fi
if [ "${2:-}" = "--update" ]; then
  printf '%s\n' "$found" | sed '/^$/d' >"$known"
  exit 0
fi
new=$(comm -23 <(printf '%s\n' "$found" | sed '/^$/d') <(sort "$known"))
if [ -n "$new" ]; then
  echo "qmllint: new warnings (mend them):" >&2
  printf '%s\n' "$new" >&2
  exit 1
fi
echo "qmllint: $(printf '%s\n' "$found" | sed '/^$/d' | wc -l) known warnings, none new"
