#!/usr/bin/env bash
# isql against the local stack, through a private unixODBC configuration that registers the
# driver of this build. Needs ZELVARIN_STACK_ENV (the stack.env of scripts/stack.sh); exits 77
# (skipped) without it.
set -uo pipefail

SKIP=77
if [[ -z ${ZELVARIN_STACK_ENV:-} || ! -r ${ZELVARIN_STACK_ENV:-} ]]; then
    echo "ZELVARIN_STACK_ENV is not set; skipping"
    exit $SKIP
fi
command -v isql >/dev/null || { echo "isql not found; skipping"; exit $SKIP; }

# shellcheck source=/dev/null
source "$ZELVARIN_STACK_ENV"
driver=${ZELVARIN_DRIVER_PATH:-$ZELVARIN_DRIVER}
[[ -f $driver ]] || { echo "driver $driver not found" >&2; exit 1; }

work=$(mktemp -d /tmp/zelvarin-isql-test.XXXXXX)
table=isql_test_rows
db_sql() {
    mariadb --defaults-file="$ZELVARIN_DB_ROOT_CNF" -N -B "$ZELVARIN_DB_NAME" -e "$1"
}
cleanup() {
    db_sql "DROP TABLE IF EXISTS $table" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

dsn=isql_test_dsn
cat >"$work/odbcinst.ini" <<EOF
[ZELVARIN]
Description = ZELVARIN ODBC driver (isql test)
Driver = $driver
Setup = $driver
EOF
(umask 077 && cat >"$work/odbc.ini" <<EOF
[$dsn]
Driver = ZELVARIN
SERVER = $ZELVARIN_SERVER_URL
DBSERVER = $ZELVARIN_DB_SERVER
DATABASE = $ZELVARIN_DB_NAME
USER = $ZELVARIN_DB_USER
PASSWORD = $ZELVARIN_DB_PASSWORD
EOF
)

client_env=(env -u ODBCSEARCH ODBCSYSINI="$work" ODBCINI="$work/odbc.ini" HOME="$work")
# A sanitizer-built driver inside an uninstrumented isql needs the runtime loaded first.
if [[ -n ${ZELVARIN_ASAN_RUNTIME:-} ]] && ldd "$driver" | grep libasan >/dev/null; then
    client_env+=(LD_PRELOAD="$ZELVARIN_ASAN_RUNTIME" ASAN_OPTIONS=detect_leaks=0)
fi

# run_isql INPUT ARGS...: isql's merged output in $out, its exit status in $rc
run_isql() {
    local input=$1
    shift
    out=$(printf '%s' "$input" | "${client_env[@]}" timeout 120 isql "$@" 2>&1)
    rc=$?
}

failures=0
fail() {
    echo "FAIL: $1" >&2
    echo "--- isql output:" >&2
    echo "$out" >&2
    echo "---" >&2
    failures=$((failures + 1))
}
expect_contains() {  # what, text
    [[ $out == *"$2"* ]] || fail "$1: output lacks '$2'"
}
no_sanitizer_report() {
    [[ $out != *"ERROR: AddressSanitizer"* && $out != *"runtime error:"* ]] ||
        fail "$1: sanitizer report"
}

# Connecting: with the user and password as arguments, with "quit" and with empty input.
for input in $'quit\n' ''; do
    run_isql "$input" -v "$dsn" "$ZELVARIN_DB_USER" "$ZELVARIN_DB_PASSWORD"
    [[ $rc == 0 ]] || fail "connect with input '${input%$'\n'}': exit status $rc"
    expect_contains "connect" "Connected!"
    no_sanitizer_report "connect"
done

# A wrong password: 08001 with the script's refusal, and the password shows nowhere.
bad_password=wrong-Pw-4711
run_isql $'quit\n' -v "$dsn" "$ZELVARIN_DB_USER" "$bad_password"
[[ $rc != 0 ]] || fail "wrong password: exit status 0"
expect_contains "wrong password" "[08001]"
expect_contains "wrong password" "Login failed: Error 1045"
expect_contains "wrong password" "Access denied for user '$ZELVARIN_DB_USER'"
[[ $out != *"Connected!"* ]] || fail "wrong password: isql says it connected"
[[ $out != *"$bad_password"* ]] || fail "wrong password: the password appears in the output"
no_sanitizer_report "wrong password"

# A dead server: 08001 with the transport's text.
dead_dsn=isql_test_dead
cat >>"$work/odbc.ini" <<EOF
[$dead_dsn]
Driver = ZELVARIN
SERVER = http://127.0.0.1:1/index.php
DBSERVER = $ZELVARIN_DB_SERVER
DATABASE = $ZELVARIN_DB_NAME
USER = $ZELVARIN_DB_USER
PASSWORD = $ZELVARIN_DB_PASSWORD
EOF
run_isql $'quit\n' -v "$dead_dsn"
[[ $rc != 0 ]] || fail "dead server: exit status 0"
expect_contains "dead server" "[08001]"
expect_contains "dead server" "Error connecting to http://127.0.0.1:1/index.php"
no_sanitizer_report "dead server"

# Statements in batch mode, user and password from odbc.ini. The CREATE is followed at once by
# DML on the new table; the syntax error in the middle must not stop what follows.
batch="CREATE TABLE $table (id INT PRIMARY KEY, v VARCHAR(20))
INSERT INTO $table VALUES (1, 'one'), (2, 'two'), (3, 'three'), (4, 'four')
UPDATE $table SET v = 'many' WHERE id >= 2
UPDATE $table SET v = 'none' WHERE id > 100
SELEC broken FROM $table
DELETE FROM $table WHERE id IN (3, 4)
"
run_isql "$batch" -b -v "$dsn"
[[ $rc == 0 ]] || fail "batch: exit status $rc"
counts=$(grep -o 'SQLRowCount returns -\?[0-9]*' <<<"$out" | awk '{print $3}' | tr '\n' ' ')
[[ $counts == "0 4 3 0 2 " ]] || fail "batch: row counts '$counts', expected '0 4 3 0 2 '"
# isql is an ODBC 2 application, so 42000 may reach it as its ODBC 2 name 37000.
if ! grep -Eq '^\[(42000|37000)\]Error 1064 \(42000\): You have an error in your SQL syntax.*SELEC broken' <<<"$out"; then
    fail "syntax error: no 42000 (or 37000) with the server's message"
fi
no_sanitizer_report "batch"
rows=$(db_sql "SELECT id, v FROM $table ORDER BY id" 2>&1 | tr '\t\n' ':,')
[[ $rows == "1:one,2:many," ]] || fail "batch: table holds '$rows', expected '1:one,2:many,'"

run_isql "DROP TABLE $table
" -b -v "$dsn"
[[ $rc == 0 ]] || fail "drop: exit status $rc"
expect_contains "drop" "SQLRowCount returns 0"
no_sanitizer_report "drop"
left=$(db_sql "SHOW TABLES LIKE '$table'" 2>&1)
[[ -z $left ]] || fail "drop: table still there ($left)"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "isql checks passed"
