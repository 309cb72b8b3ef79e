#!/usr/bin/env bash
# Formats every tracked C++ file with the root .clang-format and every QML
# file with qmlformat; --check only reports the files that differ and fails
# when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=$(command -v clang-format-14 || command -v clang-format)
qmlformat=$(command -v qmlformat || echo /usr/lib/qt6/bin/qmlformat)
mapfile -t files < <(git ls-files '*.cpp' '*.h')
mapfile -t qml < <(git ls-files '*.qml')
if [ "${1:-}" = "--check" ]; then
  "$clang_format" --dry-run --Werror "${files[@]}"
  status=0
  for f in "${qml[@]}"; do
    if ! "$qmlformat" "$f" | cmp -s - "$f"; then
      echo "$f: not formatted (run tools/format.sh)" >&2
      status=1
    fi
  done
  exit $status
else
  "$clang_format" -i "${files[@]}"
  # qmlformat -i leaves a "~" backup beside each file; write through stdout.
  for f in "${qml[@]}"; do
    formatted=$("$qmlformat" "$f")
    printf '%s\n' "$formatted" | cmp -s - "$f" || printf '%s\n' "$formatted" >"$f"
  done
fi
