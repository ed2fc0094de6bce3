#!/usr/bin/python3
"""Bound parameters through unixODBC and pyodbc against the local stack.

Needs ZELVARIN_STACK_ENV (the stack.env of scripts/stack.sh); exits 77 (skipped) without it.
Like pyodbc_test.py it writes a private unixODBC configuration and runs the tests in a child
python3 whose environment points unixODBC there.
"""

import datetime
import decimal
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from stack_env import load_env

SKIP = 77
CHILD_MARK = "ZELVARIN_PARAMS_PYODBC_TEST_CONFIG"
DSN = "params_pyodbc_test_dsn"
TABLE = "params_pyodbc_test_rows"

STACK = {}


def db_sql(sql):
    """Runs SQL as root with the mariadb client, outside the driver; rows as tab-joined lines."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    out = subprocess.run(
        ["mariadb", "--defaults-file=" + STACK["ZELVARIN_DB_ROOT_CNF"], "-N", "-B",
         STACK["ZELVARIN_DB_NAME"], "-e", sql],
        env=env, check=True, capture_output=True, text=True, timeout=60)
    return out.stdout.splitlines()


def drop_test_table():
    db_sql("DROP TABLE IF EXISTS %s" % TABLE)


class ParameterTest(unittest.TestCase):

    def setUp(self):
        drop_test_table()
        db_sql("CREATE TABLE %s (id INT PRIMARY KEY, t MEDIUMTEXT, d DOUBLE, m DECIMAL(12,3), "
               "ts DATETIME(6), dt DATE, b BLOB, big BIGINT, flag TINYINT) "
               "CHARACTER SET utf8mb4" % TABLE)
        # The server exchanges UTF-8 and so does this process.
        self.cnxn = pyodbc.connect("DSN=%s;UTF8REMOTE=YES;UTF8=YES" % DSN)
        self.cur = self.cnxn.cursor()

    def tearDown(self):
        self.cnxn.close()
        drop_test_table()

    def row(self, id_, columns):
        return db_sql("SELECT %s FROM %s WHERE id = %d" % (columns, TABLE, id_))

    def test_values_of_several_types_arrive_intact(self):
        hostile = "it's \\' \\\" -- ? /* \u00e9\u20ac\U0001F600 */ '); DROP TABLE %s; #" % TABLE
        cases = [
            ("text with quotes, backslashes and non-ASCII", 1, "t", hostile,
             hostile.encode("utf-8").hex().upper()),
            ("double", 2, "d", 0.1 + 0.2, "0.30000000000000004"),
            ("decimal", 3, "m", decimal.Decimal("-1234.567"), "-1234.567"),
            ("timestamp", 4, "ts", datetime.datetime(2001, 2, 3, 4, 5, 6), "2001-02-03 04:05:06.000000"),
            ("date", 5, "dt", datetime.date(1999, 12, 31), "1999-12-31"),
            ("bytes with NUL, quote, backslash", 6, "b", b"a\x00'\\\xbf\\z", "6100275CBF5C7A"),
            ("big integer", 7, "big", -9223372036854775807, "-9223372036854775807"),
            ("bool", 8, "flag", True, "1"),
            ("NULL", 9, "t", None, "NULL"),
        ]
        for name, id_, column, value, expected in cases:
            with self.subTest(name):
                self.cur.execute("INSERT INTO %s (id, %s) VALUES (?, ?)" % (TABLE, column), id_, value)
                self.assertEqual(self.cur.rowcount, 1)
                shown = "HEX(t)" if column == "t" and value is not None else (
                    "HEX(b)" if column == "b" else column)
                self.assertEqual(self.row(id_, shown), [expected])
        self.assertEqual(db_sql("SHOW TABLES LIKE '%s'" % TABLE), [TABLE])

    def test_long_values_and_repeated_executions(self):
        # Values beyond maxwrite go as data at execution; every execution asks for them again.
        self.cnxn.maxwrite = 4096
        rows = [(10 + i, ("%d:" % i) + "\u00fc'\\" * (20000 + i)) for i in range(3)]
        self.cur.executemany("INSERT INTO %s (id, t) VALUES (?, ?)" % TABLE, rows)
        got = db_sql("SELECT id, CHAR_LENGTH(t), MD5(t) FROM %s WHERE id >= 10 ORDER BY id" % TABLE)
        import hashlib
        self.assertEqual(got, ["%d\t%d\t%s" % (id_, len(t), hashlib.md5(t.encode("utf-8")).hexdigest())
                               for id_, t in rows])

    def test_parameters_in_a_where_clause(self):
        db_sql("INSERT INTO %s (id, t) VALUES (1, 'one'), (2, 'two'), (3, 'x''y')" % TABLE)
        try:
            self.cur.execute("SELECT id FROM %s WHERE t = ? OR id = ? ORDER BY id" % TABLE, "x'y", 1)
        except pyodbc.Error as e:
            if "SQLDescribeCol" in str(e) and e.args[0] == "07001":
                # pyodbc resets the parameters after SQLExecute; describing then runs the
                # statement again without them.
                self.skipTest("describing after SQL_RESET_PARAMS executes again: %s" % e)
            raise
        self.assertEqual([r[0] for r in self.cur.fetchall()], [1, 3])
        # A value that tries to widen the condition stays a value.
        self.cur.execute("SELECT COUNT(*) FROM %s WHERE t = ?" % TABLE, "' OR '1'='1")
        self.assertEqual(self.cur.fetchone()[0], 0)

    def test_a_missing_parameter_is_refused(self):
        with self.assertRaises(pyodbc.Error):
            self.cur.execute("INSERT INTO %s (id, t) VALUES (?, ?)" % TABLE, 1)
        self.assertEqual(self.row(1, "t"), [])


def child_main():
    global pyodbc
    import pyodbc  # noqa: F401 (in the child, after the environment is set)
    STACK.update(load_env(os.environ["ZELVARIN_STACK_ENV"]))
    result = unittest.main(module=__name__, argv=[sys.argv[0], "-v"] + sys.argv[1:], exit=False).result
    return 0 if result.wasSuccessful() else 1


def parent_main():
    env_file = os.environ.get("ZELVARIN_STACK_ENV")
    if not env_file or not os.path.isfile(env_file):
        print("ZELVARIN_STACK_ENV is not set; skipping")
        return SKIP
    stack = load_env(env_file)
    driver = os.environ.get("ZELVARIN_DRIVER_PATH") or stack["ZELVARIN_DRIVER"]
    if not os.path.isfile(driver):
        print("driver %s not found" % driver, file=sys.stderr)
        return 1
    if subprocess.run(["/usr/bin/python3", "-c", "import pyodbc"]).returncode != 0:
        print("pyodbc not importable; skipping")
        return SKIP

    work = tempfile.mkdtemp(prefix="zelvarin-params-pyodbc-test.")
    try:
        with open(os.path.join(work, "odbcinst.ini"), "w", encoding="utf-8") as f:
            f.write("[ZELVARIN]\nDescription = ZELVARIN ODBC driver (parameters test)\n"
                    "Driver = %s\nSetup = %s\n" % (driver, driver))
        fd = os.open(os.path.join(work, "odbc.ini"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write("[%s]\nDriver = ZELVARIN\nSERVER = %s\nDBSERVER = %s\nDATABASE = %s\n"
                    "USER = %s\nPASSWORD = %s\n" % (
                        DSN, stack["ZELVARIN_SERVER_URL"], stack["ZELVARIN_DB_SERVER"],
                        stack["ZELVARIN_DB_NAME"], stack["ZELVARIN_DB_USER"],
                        stack["ZELVARIN_DB_PASSWORD"]))
        env = dict(os.environ)
        env.pop("ODBCSEARCH", None)
        env.update(ODBCSYSINI=work, ODBCINI=os.path.join(work, "odbc.ini"), HOME=work)
        env[CHILD_MARK] = work
        asan = os.environ.get("ZELVARIN_ASAN_RUNTIME")
        if asan:
            ldd = subprocess.run(["ldd", driver], capture_output=True, text=True).stdout
            if "libasan" in ldd:
                # python3 is not instrumented: the runtime has to come first.
                env["LD_PRELOAD"] = asan
                env["ASAN_OPTIONS"] = "detect_leaks=0"
        child = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__)] + sys.argv[1:],
                               env=env, timeout=540)
        if child.returncode < 0:
            print("test process died of signal %d" % -child.returncode, file=sys.stderr)
            return 1
        return child.returncode
    finally:
        STACK.update(stack)
        try:
            drop_test_table()
        except Exception as e:  # leave the result of the run as it is
            print("cleanup: %s" % e, file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(child_main() if os.environ.get(CHILD_MARK) else parent_main())
