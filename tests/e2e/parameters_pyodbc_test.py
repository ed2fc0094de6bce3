#!/usr/bin/python3
"""Bound parameters through unixODBC and pyodbc against the local stack.

Needs ZELVARIN_STACK_ENV (the stack.env of scripts/stack.sh); exits 77 (skipped) without it.
Like pyodbc_test.py it writes a private unixODBC configuration and runs the tests in a child
python3 whose environment points unixODBC there.
"""

import datetime
import decimal
import sys
import unittest

import pyodbc_harness

DSN = "params_pyodbc_test_dsn"
TABLE = "params_pyodbc_test_rows"

STACK = {}


def db_sql(sql):
    return pyodbc_harness.db_sql(STACK, sql)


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
            ("timestamp with microseconds", 4, "ts", datetime.datetime(2001, 2, 3, 4, 5, 6, 123456),
             "2001-02-03 04:05:06.123456"),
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
        # pyodbc drops the parameters right after SQLExecute and describes the result then.
        self.cur.execute("SELECT id FROM %s WHERE t = ? OR id = ? ORDER BY id" % TABLE, "x'y", 1)
        self.assertEqual([r[0] for r in self.cur.fetchall()], [1, 3])
        # A value that tries to widen the condition stays a value.
        self.cur.execute("SELECT COUNT(*) FROM %s WHERE t = ?" % TABLE, "' OR '1'='1")
        self.assertEqual(self.cur.fetchone()[0], 0)

    def test_text_round_trips_in_every_character_set_setting(self):
        # pyodbc binds every str as wide characters and reads text columns as wide characters.
        for settings in ("", ";UTF8=YES", ";UTF8REMOTE=YES", ";UTF8REMOTE=YES;UTF8=YES"):
            with self.subTest(settings or "defaults"):
                db_sql("DELETE FROM %s" % TABLE)
                cnxn = pyodbc.connect("DSN=%s%s" % (DSN, settings))
                cur = cnxn.cursor()
                cur.execute("INSERT INTO %s (id, t) VALUES (?, ?)" % TABLE, 1, "caf\u00e9 \u00fcber")
                self.assertEqual(self.row(1, "HEX(t)"), ["caf\u00e9 \u00fcber".encode("utf-8").hex().upper()])
                cur.execute("SELECT t FROM %s WHERE id = 1" % TABLE)
                self.assertEqual(cur.fetchone()[0], "caf\u00e9 \u00fcber")
                cnxn.close()

    def connector(self):
        """The MariaDB connector on the same database, for comparison."""
        return pyodbc.connect(
            "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so;SERVER=127.0.0.1;PORT=%s;UID=%s;PWD=%s;"
            "DATABASE=%s" % (STACK["ZELVARIN_DB_PORT"], STACK["ZELVARIN_DB_USER"],
                             STACK["ZELVARIN_DB_PASSWORD"], STACK["ZELVARIN_DB_NAME"]), autocommit=True)

    def test_markers_touching_operators_and_numbers_given_as_text(self):
        db_sql("INSERT INTO %s (id, big) VALUES (1, 10), (2, 20), (3, 30)" % TABLE)
        cases = [
            ("plus", "SELECT ?+1", (41,), [(42,)]),
            ("minus", "SELECT 1-?", (3,), [(-2,)]),
            ("negative after minus", "SELECT 1-?", (-3,), [(4,)]),
            ("before a semicolon", "SELECT id FROM %s WHERE id=?;" % TABLE, (2,), [(2,)]),
            ("between", "SELECT id FROM %s WHERE id BETWEEN ?-1 AND ?+1 ORDER BY id" % TABLE, (2, 2),
             [(1,), (2,), (3,)]),
            ("times and modulo", "SELECT ?*?%?", (6, 7, 5), [(2,)]),
            ("limit as text", "SELECT id FROM %s ORDER BY id LIMIT ?" % TABLE, ("2",), [(1,), (2,)]),
            ("limit and offset as text", "SELECT id FROM %s ORDER BY id LIMIT ? OFFSET ?" % TABLE, ("1", "2"),
             [(3,)]),
            ("limit with a comma", "SELECT id FROM %s ORDER BY id LIMIT ?,?" % TABLE, (1, "1"), [(2,)]),
        ]
        maria = self.connector()
        for name, sql, params, expected in cases:
            for who, cnxn in (("ours", self.cnxn), ("MariaDB", maria)):
                with self.subTest(name, driver=who):
                    cur = cnxn.cursor()
                    cur.execute(sql, *params)
                    self.assertEqual([tuple(int(v) for v in r) for r in cur.fetchall()], expected)
        for who, cnxn in (("ours", self.cnxn), ("MariaDB", maria)):
            with self.subTest("set adds to itself", driver=who):
                cnxn.cursor().execute("UPDATE %s SET big=big+? WHERE id=?" % TABLE, 5, 1)
        self.assertEqual(self.row(1, "big"), ["20"])
        maria.close()
        # Text that is no whole number never reaches the server after LIMIT.
        for value in ("1; DROP TABLE %s" % TABLE, "2.5", "x"):
            with self.subTest("refused limit", value=value):
                with self.assertRaises(pyodbc.Error) as caught:
                    self.cur.execute("SELECT id FROM %s LIMIT ?" % TABLE, value)
                self.assertIn("22018", str(caught.exception))
        self.assertEqual(db_sql("SHOW TABLES LIKE '%s'" % TABLE), [TABLE])

    def test_a_missing_parameter_is_refused(self):
        with self.assertRaises(pyodbc.Error):
            self.cur.execute("INSERT INTO %s (id, t) VALUES (?, ?)" % TABLE, 1)
        self.assertEqual(self.row(1, "t"), [])


if __name__ == "__main__":
    sys.exit(pyodbc_harness.main(__file__, __name__, DSN, STACK, drop_test_table))
