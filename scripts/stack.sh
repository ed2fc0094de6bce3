#!/usr/bin/env bash
# Local test stack: a private MariaDB, PHP's built-in server on server/, and a private
# unixODBC configuration, all inside one directory and listening on 127.0.0.1 only.
#
#   scripts/stack.sh start DIR   start everything, write DIR/stack.env
#   scripts/stack.sh stop DIR    stop everything started in DIR (safe to repeat)
#
# ZELVARIN_DRIVER_PATH names the driver registered in DIR/odbc/odbcinst.ini
# (default: build/driver/libZELVARINqx.so under the repository).
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PY=/usr/bin/python3
PHP_WORKERS=8

die() { echo "stack.sh: $*" >&2; exit 1; }

find_bin() {
    local name=$1 dir
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return; fi
    for dir in /usr/sbin /usr/local/sbin /sbin; do
        [[ -x $dir/$name ]] && { echo "$dir/$name"; return; }
    done
    die "$name not found (install the packages in scripts/packages.txt)"
}

free_port() {
    "$PY" -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()'
}

random_hex() { od -An -N16 -tx1 /dev/urandom | tr -d ' \n'; }

# Quote a value for a shell single-quoted string.
shq() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# pid is alive and its command line contains the word
pid_is() {
    local pid=$1 word=$2
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    [[ -r /proc/$pid/cmdline ]] || return 1
    tr '\0' ' ' </proc/"$pid"/cmdline | grep -- "$word" >/dev/null
}

group_alive() { kill -0 -- "-$1" 2>/dev/null; }

stop_php() {
    local dir=$1 pgid i
    [[ -f $dir/php/php.pgid ]] || return 0
    pgid=$(cat "$dir/php/php.pgid")
    if [[ $pgid =~ ^[0-9]+$ ]] && group_alive "$pgid"; then
        kill -TERM -- "-$pgid" 2>/dev/null || true
        for ((i = 0; i < 30; i++)); do
            group_alive "$pgid" || break
            sleep 0.1
        done
        if group_alive "$pgid"; then
            kill -KILL -- "-$pgid" 2>/dev/null || true
        fi
    fi
    rm -f "$dir/php/php.pgid"
}

stop_mariadb() {
    local dir=$1 pid="" i
    local db=$dir/mariadb
    if [[ -f $db/mariadbd.pid ]]; then pid=$(cat "$db/mariadbd.pid"); fi
    if ! pid_is "$pid" mariadbd; then
        pid=""
        if [[ -f $db/mariadb.pid ]]; then pid=$(cat "$db/mariadb.pid"); fi
        pid_is "$pid" mariadbd || pid=""
    fi
    if [[ -n $pid ]]; then
        if [[ -f $db/root.cnf && -S $db/mariadb.sock ]]; then
            timeout 30 mariadb-admin --defaults-file="$db/root.cnf" shutdown >/dev/null 2>&1 || true
        fi
        for ((i = 0; i < 300; i++)); do
            pid_is "$pid" mariadbd || break
            [[ $i == 100 ]] && kill -TERM "$pid" 2>/dev/null || true
            sleep 0.1
        done
        if pid_is "$pid" mariadbd; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    rm -f "$db/mariadbd.pid"
}

do_stop() {
    local dir=$1
    [[ -d $dir ]] || return 0
    stop_php "$dir"
    stop_mariadb "$dir"
}

STAGE=""
show_logs() {
    local dir=$1 log=""
    case $STAGE in
    install) log=$dir/mariadb/install.log ;;
    mariadb) log=$dir/mariadb/error.log ;;
    php) log=$dir/php/server.log ;;
    esac
    if [[ -n $log && -f $log ]]; then
        echo "--- tail of $log" >&2
        tail -n 25 "$log" >&2 || true
    fi
}

STARTED_DIR=""
on_start_exit() {
    local rc=$?
    if [[ -n $STARTED_DIR ]]; then
        echo "stack.sh: start failed (exit $rc); stopping what was started" >&2
        show_logs "$STARTED_DIR"
        do_stop "$STARTED_DIR"
    fi
    exit "$rc"
}

do_start() {
    local dir=$1
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [[ -e $dir/stack.env || -e $dir/mariadb/data/mysql ]] &&
        die "$dir already holds a stack (use a fresh directory)"

    local mariadbd install_db
    mariadbd=$(find_bin mariadbd)
    install_db=$(find_bin mariadb-install-db)
    command -v php >/dev/null || die "php not found"
    command -v mariadb >/dev/null || die "mariadb client not found"
    command -v setsid >/dev/null || die "setsid not found"

    STARTED_DIR=$dir
    trap on_start_exit EXIT
    trap 'echo "stack.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
    trap 'exit 130' INT TERM

    local db=$dir/mariadb
    mkdir -p "$db/data" "$db/tmp" "$dir/php/sessions" "$dir/odbc"
    chmod 700 "$dir/php/sessions"

    local db_port php_port
    db_port=$(free_port)
    php_port=$(free_port)
    while [[ $php_port == "$db_port" ]]; do php_port=$(free_port); done

    local user_line=""
    [[ $(id -u) == 0 ]] && user_line="user=root"
    cat >"$db/my.cnf" <<EOF
[mysqld]
$user_line
datadir=$db/data
tmpdir=$db/tmp
socket=$db/mariadb.sock
pid-file=$db/mariadb.pid
log-error=$db/error.log
port=$db_port
bind-address=127.0.0.1
skip-name-resolve
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
innodb_buffer_pool_size=32M
innodb_log_file_size=16M
skip-log-bin
# Catalogs of 10,000 tables and more: every table's definition and open table stays cached, so
# that reading the catalog does not open each table again (a server started without the right to
# raise its open-files limit sizes the open-table cache down itself).
table_definition_cache=16384
open_files_limit=65536
table_open_cache=16384
EOF

    STAGE=install
    echo "stack.sh: initialising MariaDB in $db/data" >&2
    if ! "$install_db" --defaults-file="$db/my.cnf" --auth-root-authentication-method=normal \
        --skip-test-db --skip-name-resolve >"$db/install.log" 2>&1; then
        die "mariadb-install-db failed"
    fi

    STAGE=mariadb
    echo "stack.sh: starting mariadbd on 127.0.0.1:$db_port" >&2
    # Own session, so that signals meant for the caller's terminal group do not reach it.
    setsid "$mariadbd" --defaults-file="$db/my.cnf" >>"$db/error.log" 2>&1 </dev/null &
    echo $! >"$db/mariadbd.pid"

    local i
    for ((i = 0; i < 600; i++)); do
        pid_is "$(cat "$db/mariadbd.pid")" mariadbd || die "mariadbd exited during start"
        if mariadb-admin --no-defaults --socket="$db/mariadb.sock" -uroot ping >/dev/null 2>&1; then break; fi
        sleep 0.1
    done
    mariadb-admin --no-defaults --socket="$db/mariadb.sock" -uroot ping >/dev/null 2>&1 ||
        die "MariaDB did not answer within 60 s"

    # Root gets a random password too; root.cnf keeps it for stop and for tests.
    local root_pw user_pw
    root_pw=$(random_hex)
    user_pw=$(random_hex)
    (umask 077 && cat >"$db/root.cnf" <<EOF
[client]
user=root
password=$root_pw
socket=$db/mariadb.sock
EOF
    )

    mariadb --no-defaults --socket="$db/mariadb.sock" -uroot <<EOF || die "setting up the demo database failed"
DELETE FROM mysql.global_priv WHERE User = '' OR (User = 'root' AND Host NOT IN ('localhost', '127.0.0.1'));
DELETE FROM mysql.proxies_priv WHERE Host NOT IN ('localhost', '127.0.0.1');
FLUSH PRIVILEGES;
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1';
ALTER USER 'root'@'localhost' IDENTIFIED BY '$root_pw';
ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$root_pw';
GRANT ALL ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER 'zelvarin'@'127.0.0.1' IDENTIFIED BY '$user_pw';
CREATE USER 'zelvarin'@'localhost' IDENTIFIED BY '$user_pw';
GRANT ALL PRIVILEGES ON \`zelvarin\\_%\`.* TO 'zelvarin'@'127.0.0.1';
GRANT ALL PRIVILEGES ON \`zelvarin\\_%\`.* TO 'zelvarin'@'localhost';
GRANT ALL PRIVILEGES ON \`zelvarin_demo\`.* TO 'zelvarin'@'127.0.0.1';
GRANT ALL PRIVILEGES ON \`zelvarin_demo\`.* TO 'zelvarin'@'localhost';
FLUSH PRIVILEGES;
EOF
    mariadb --defaults-file="$db/root.cnf" --default-character-set=utf8mb4 <"$REPO/scripts/demo.sql" || die "loading scripts/demo.sql failed"

    # Settings of the script for this stack: the private MariaDB under the name 127.0.0.1.
    cat >"$dir/php/settings.php" <<EOF
<?php
// written by scripts/stack.sh
return [
    'hosts' => ['127.0.0.1' => '127.0.0.1:$db_port', 'localhost' => '127.0.0.1:$db_port'],
    'default' => '127.0.0.1',
    'readonly' => false,
    'charset' => 'latin1',
];
EOF

    STAGE=php
    echo "stack.sh: starting PHP on 127.0.0.1:$php_port" >&2
    PHP_CLI_SERVER_WORKERS=$PHP_WORKERS ZELVARIN_SCRIPT_SETTINGS="$dir/php/settings.php" \
        setsid php \
        -d session.save_path="$dir/php/sessions" \
        -d display_errors=stderr -d log_errors=1 -d error_log="$dir/php/php-error.log" \
        -d post_max_size=64M -d memory_limit=512M \
        -S "127.0.0.1:$php_port" -t "$REPO/server" \
        >"$dir/php/server.log" 2>&1 </dev/null &
    local php_pid=$!
    local pgid
    pgid=$(ps -o pgid= -p "$php_pid" | tr -d ' ' || true)
    [[ -n $pgid ]] || die "PHP server exited at once"
    echo "$pgid" >"$dir/php/php.pgid"

    local url="http://127.0.0.1:$php_port/index.php"
    for ((i = 0; i < 100; i++)); do
        kill -0 "$php_pid" 2>/dev/null || die "PHP server exited during start"
        if "$PY" -c 'import sys, urllib.request
urllib.request.urlopen(sys.argv[1], timeout=2).read()' "$url" >/dev/null 2>&1; then break; fi
        sleep 0.1
    done
    "$PY" -c 'import sys, urllib.request
urllib.request.urlopen(sys.argv[1], timeout=2).read()' "$url" >/dev/null 2>&1 ||
        die "PHP server did not answer at $url"

    local driver=${ZELVARIN_DRIVER_PATH:-$REPO/build/driver/libZELVARINqx.so}
    cat >"$dir/odbc/odbcinst.ini" <<EOF
[ZELVARIN]
Description = ZELVARIN ODBC driver (test stack)
Driver = $driver
Setup = $driver
EOF
    (umask 077 && cat >"$dir/odbc/odbc.ini" <<EOF
[zelvarin_demo]
Driver = ZELVARIN
Description = demo database of the test stack
SERVER = $url
DBSERVER = 127.0.0.1
DATABASE = zelvarin_demo
USER = zelvarin
PASSWORD = $user_pw
UTF8REMOTE = YES
UTF8 = YES
SERVERMEMMAX = 1000000
EOF
    )

    (umask 077 && {
        echo "# written by scripts/stack.sh start; source it in a shell"
        echo "export ZELVARIN_STACK_DIR=$(shq "$dir")"
        echo "export ZELVARIN_SERVER_URL=$(shq "$url")"
        echo "export ZELVARIN_DB_SERVER=$(shq 127.0.0.1)"
        echo "export ZELVARIN_DB_USER=$(shq zelvarin)"
        echo "export ZELVARIN_DB_PASSWORD=$(shq "$user_pw")"
        echo "export ZELVARIN_DB_NAME=$(shq zelvarin_demo)"
        echo "export ZELVARIN_DB_HOST=$(shq 127.0.0.1)"
        echo "export ZELVARIN_DB_PORT=$(shq "$db_port")"
        echo "export ZELVARIN_DB_SOCKET=$(shq "$db/mariadb.sock")"
        echo "export ZELVARIN_DB_ROOT_CNF=$(shq "$db/root.cnf")"
        echo "export ZELVARIN_MARIADB_PID=$(shq "$(cat "$db/mariadbd.pid")")"
        echo "export ZELVARIN_PHP_PGID=$(shq "$pgid")"
        echo "export ZELVARIN_PHP_PORT=$(shq "$php_port")"
        echo "export ZELVARIN_DSN=$(shq zelvarin_demo)"
        echo "export ZELVARIN_DRIVER=$(shq "$driver")"
        echo "export ODBCSYSINI=$(shq "$dir/odbc")"
        echo "export ODBCINI=$(shq "$dir/odbc/odbc.ini")"
        echo "unset ODBCSEARCH"
    } >"$dir/stack.env")

    STARTED_DIR=""
    trap - EXIT INT TERM ERR
    echo "stack.sh: ready; source $dir/stack.env" >&2
}

case "${1:-}" in
start)
    [[ $# == 2 ]] || die "usage: $0 start DIR"
    do_start "$2"
    ;;
stop)
    [[ $# == 2 ]] || die "usage: $0 stop DIR"
    do_stop "$2"
    rm -f "$2/stack.env"
    ;;
*)
    echo "usage: $0 start DIR | stop DIR" >&2
    exit 2
    ;;
esac
