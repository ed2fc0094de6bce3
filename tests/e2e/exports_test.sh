#!/usr/bin/env bash
# The driver library exports exactly the names of its version script, and every ODBC function it
# exports that has a wide-character twin (unixODBC's sqlucode.h) is exported in both forms: the
# Driver Manager passes UTF-16 through only to a driver with the W names.
set -euo pipefail
lib=${ZELVARIN_DRIVER_PATH:?}
map=${ZELVARIN_SOURCE_DIR:?}/driver/exports.map
expected=$(sed -n 's/^ *\([A-Za-z]*\);$/\1/p' "$map" | sort)
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TW]$/ {print $3}' | sed 's/@.*//' | sort)
if [ "$expected" != "$actual" ]; then
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
header=${ZELVARIN_SQLUCODE_H:-/usr/include/sqlucode.h}
missing=0
while read -r wide; do
  ansi=${wide%W}
  has_ansi=$(grep -cx "$ansi" <<<"$actual" || true)
  has_wide=$(grep -cx "$wide" <<<"$actual" || true)
  if [ "$has_ansi" != "$has_wide" ]; then
    echo "$ansi and $wide are not exported together" >&2
    missing=1
  fi
done < <(grep -o 'SQL_API *SQL[A-Za-z]*W *(' "$header" | sed 's/SQL_API *//; s/ *(//' | sort -u)
[ "$missing" = 0 ] || exit 1
echo "$(echo "$actual" | wc -l) names exported"
