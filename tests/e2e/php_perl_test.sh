#!/usr/bin/env bash
# PHP (PDO_ODBC and the odbc extension) and Perl DBI against the local stack, through a private
# unixODBC configuration that registers the driver of this build. Exits 77 (skipped) without
# ZELVARIN_STACK_ENV.
set -uo pipefail

SKIP=77
if [[ -z ${ZELVARIN_STACK_ENV:-} || ! -r ${ZELVARIN_STACK_ENV:-} ]]; then
    echo "ZELVARIN_STACK_ENV is not set; skipping"
    exit $SKIP
fi
# shellcheck source=/dev/null
source "$ZELVARIN_STACK_ENV"
driver=${ZELVARIN_DRIVER_PATH:-$ZELVARIN_DRIVER}
[[ -f $driver ]] || { echo "driver $driver not found" >&2; exit 1; }

work=$(mktemp -d /tmp/zelvarin-php-perl-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
dsn=php_perl_test_dsn
cat >"$work/odbcinst.ini" <<EOF
[ZELVARIN]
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
UTF8REMOTE = YES
UTF8 = YES
EOF
)
client_env=(env -u ODBCSEARCH ODBCSYSINI="$work" ODBCINI="$work/odbc.ini" HOME="$work")
sanitized=0
if [[ -n ${ZELVARIN_ASAN_RUNTIME:-} ]] && ldd "$driver" | grep libasan >/dev/null; then
    client_env+=(LD_PRELOAD="$ZELVARIN_ASAN_RUNTIME" ASAN_OPTIONS=detect_leaks=0)
    sanitized=1
fi

failures=0
check() {  # name, expected output, command...
    local name=$1 expected=$2
    shift 2
    local out
    out=$("${client_env[@]}" timeout 120 "$@" 2>&1)
    if [[ $out == "$expected" ]]; then
        echo "ok: $name"
    else
        echo "FAILED: $name"
        diff <(echo "$expected") <(echo "$out") | head -20
        failures=$((failures + 1))
    fi
}

if [[ $sanitized -eq 1 ]]; then
    # PHP loads its extensions with RTLD_DEEPBIND, which the sanitizer runtime refuses.
    echo "skipped: PHP under the sanitizer build"
elif command -v php >/dev/null && php -m | grep -i '^pdo_odbc$' >/dev/null; then
    cat >"$work/pdo.php" <<EOF
<?php
// The default of PDO_ODBC asks the Driver Manager for its cursor library when a driver cannot scroll.
\$pdo = new PDO("odbc:$dsn");
\$pdo->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
\$s = \$pdo->prepare("SELECT id, name FROM customers WHERE id BETWEEN ? AND ? ORDER BY id");
\$s->execute([1, 2]);
foreach (\$s->fetchAll(PDO::FETCH_NUM) as \$r) echo implode("|", \$r), "\n";
echo \$pdo->query("SELECT COUNT(*) FROM orders")->fetchColumn(), "\n";
// PDO binds every value as text: a marker next to an operator, and after LIMIT.
\$s = \$pdo->prepare("SELECT id FROM customers WHERE id=?+1 ORDER BY id LIMIT ?");
\$s->execute([0, "1"]);
echo implode(",", \$s->fetchAll(PDO::FETCH_COLUMN)), "\n";
\$r = odbc_exec(odbc_connect("$dsn", "", ""), "SELECT city FROM customers WHERE id = 2");
echo odbc_fetch_array(\$r)["city"], "\n";
EOF
    check "PHP PDO_ODBC and odbc" $'1|Anna Berg\n2|Zoë Müller\n4\n1\nZürich' php "$work/pdo.php"
else
    echo "skipped: PHP with PDO_ODBC is not installed"
fi

if perl -MDBD::ODBC -e1 2>/dev/null; then
    cat >"$work/dbi.pl" <<EOF
use strict;
use DBI;
my \$dbh = DBI->connect("dbi:ODBC:$dsn", "", "", {RaiseError => 1, PrintError => 0});
my \$rows = \$dbh->selectall_arrayref("SELECT id, born FROM customers WHERE id IN (1, 3) ORDER BY id");
print join(",", map { defined \$_ ? \$_ : "NULL" } @\$_), "\n" for @\$rows;
my \$sth = \$dbh->prepare("SELECT COUNT(*) FROM orders WHERE customer_id = ?");
\$sth->execute(1);
print "orders of 1: ", (\$sth->fetchrow_array)[0], "\n";
\$sth->finish;
# Values bound as text next to an operator and after LIMIT.
print "limited: ", join(",", map { \$_->[0] } @{\$dbh->selectall_arrayref(
    "SELECT id FROM customers WHERE id>?-1 ORDER BY id LIMIT ?", undef, 2, "2")}), "\n";
# A column count read before executing: statements that return rows without beginning with
# SELECT report their columns then, and their rows follow.
for my \$sql ("WITH c AS (SELECT id FROM customers WHERE id < 3) SELECT COUNT(*) FROM c",
              "/* c */ SELECT COUNT(*) FROM customers WHERE id < 3",
              "SHOW COLUMNS FROM customers LIKE 'ci%'") {
    my \$s = \$dbh->prepare(\$sql);
    my \$n = \$s->{NUM_OF_FIELDS};
    \$s->execute;
    my \$r = \$s->fetchall_arrayref;
    print \$n > 0 ? "columns" : "none", ":", scalar(@\$r), ":", \$r->[0][0], "\n";
}
\$dbh->disconnect;
EOF
    check "Perl DBI" $'1,1980-02-29\n3,NULL\norders of 1: 2\nlimited: 2,3\ncolumns:1:2\ncolumns:1:2\ncolumns:1:city' perl "$work/dbi.pl"
else
    echo "skipped: Perl DBD::ODBC is not installed"
fi

[[ $failures -eq 0 ]]
