#!/usr/bin/env bash
# The driver library exports exactly the names of its version script.
set -euo pipefail
lib=${ZELVARIN_DRIVER_PATH:?}
map=${ZELVARIN_SOURCE_DIR:?}/driver/exports.map
expected=$(sed -n 's/^ *\([A-Za-z]*\);$/\1/p' "$map" | sort)
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TW]$/ {print $3}' | sed 's/@.*//' | sort)
if [ "$expected" != "$actual" ]; then
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) names exported"
