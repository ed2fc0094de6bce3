#!/usr/bin/env bash
# Demo: installs the packages, builds the driver, starts the local stack (MariaDB with the demo
# database, the PHP script, a private unixODBC configuration) and opens isql on the DSN
# zelvarin_demo. Without a terminal it connects once, prints what the connection reports and
# exits. The stack is stopped on every exit.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

"$repo/scripts/install_packages.sh"

cmake -S "$repo" -B "$repo/build" -G Ninja >/dev/null
cmake --build "$repo/build" -j "$(nproc)"

stack_dir=$(mktemp -d /tmp/zelvarin-demo.XXXXXX)
cleanup() {
  "$repo/scripts/stack.sh" stop "$stack_dir" >/dev/null 2>&1 || true
  rm -rf "$stack_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

ZELVARIN_DRIVER_PATH="$repo/build/driver/libZELVARINqx.so" "$repo/scripts/stack.sh" start "$stack_dir"
# shellcheck source=/dev/null
source "$stack_dir/stack.env"
export HOME="$stack_dir"

if [ -t 0 ] && [ -t 1 ]; then
  echo
  echo "isql on DSN $ZELVARIN_DSN (database $ZELVARIN_DB_NAME: customers, orders, kinds); 'quit' ends the demo."
  isql -v "$ZELVARIN_DSN" || true
  exit 0
fi

/usr/bin/python3 - "$ZELVARIN_DSN" <<'EOF'
import sys
import pyodbc

dsn = sys.argv[1]
cnxn = pyodbc.connect("DSN=" + dsn)
print("Connected to DSN %s" % dsn)
for label, info in [("driver", pyodbc.SQL_DRIVER_NAME), ("driver version", pyodbc.SQL_DRIVER_VER),
                    ("ODBC version", pyodbc.SQL_DRIVER_ODBC_VER), ("DBMS", pyodbc.SQL_DBMS_NAME),
                    ("DBMS version", pyodbc.SQL_DBMS_VER), ("database", pyodbc.SQL_DATABASE_NAME)]:
    try:
        print("  %-15s %s" % (label + ":", cnxn.getinfo(info)))
    except pyodbc.Error as e:
        print("  %-15s (not available: %s)" % (label + ":", e.args[0]))
cur = cnxn.execute("UPDATE customers SET city = city WHERE id < 0")
print("  a statement ran; SQLRowCount returns %d" % cur.rowcount)
print("  customers:")
for row in cnxn.execute("SELECT id, name, city, balance FROM customers ORDER BY id LIMIT 3"):
    print("    %s" % (tuple(row),))
cnxn.close()
EOF
