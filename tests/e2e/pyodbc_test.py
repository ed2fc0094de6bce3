#!/usr/bin/python3
"""pyodbc against the local stack, through a private unixODBC configuration.

Needs ZELVARIN_STACK_ENV (the stack.env of scripts/stack.sh); exits 77 (skipped) without it.
The script writes an odbcinst.ini registering ZELVARIN_DRIVER_PATH and an odbc.ini with its own
DSN, then runs the tests in a child python3 whose environment points unixODBC there (with the
sanitizer runtime preloaded when the driver was built with it).
"""

import decimal
import sys
import unittest

import pyodbc_harness

DSN = "pyodbc_test_dsn"
DEAD_URL = "http://127.0.0.1:1/index.php"
TABLE = "pyodbc_test_rows"
TABLE_RENAMED = "pyodbc_test_renamed"


STACK = {}


def db_sql(sql):
    return pyodbc_harness.db_sql(STACK, sql)


def drop_test_tables():
    db_sql("DROP TABLE IF EXISTS %s, %s" % (TABLE, TABLE_RENAMED))


def dsn_less(password=None, url=None):
    return ("DRIVER={ZELVARIN};SERVER=%s;DBSERVER=%s;UID=%s;PWD=%s;DATABASE=%s" % (
        url or STACK["ZELVARIN_SERVER_URL"], STACK["ZELVARIN_DB_SERVER"],
        STACK["ZELVARIN_DB_USER"],
        STACK["ZELVARIN_DB_PASSWORD"] if password is None else password,
        STACK["ZELVARIN_DB_NAME"]))


class ConnectTest(unittest.TestCase):

    def test_connects(self):
        cases = [
            ("DSN alone", "DSN=" + DSN),
            ("DSN with UID and PWD", "DSN=%s;UID=%s;PWD=%s" % (
                DSN, STACK["ZELVARIN_DB_USER"], STACK["ZELVARIN_DB_PASSWORD"])),
            ("DSN-less", dsn_less()),
        ]
        for name, text in cases:
            with self.subTest(name):
                cnxn = pyodbc.connect(text)
                try:
                    # Unqualified: the connection's database must be the demo database.
                    cur = cnxn.execute("DELETE FROM kinds WHERE 1 = 0")
                    self.assertEqual(cur.rowcount, 0)
                finally:
                    cnxn.close()

    def test_refused(self):
        bad = "wrong-Pw-4711"
        cases = [
            ("wrong password with the DSN",
             "DSN=%s;UID=%s;PWD=%s" % (DSN, STACK["ZELVARIN_DB_USER"], bad),
             ["Login failed: Error 1045", "Access denied for user '%s'" % STACK["ZELVARIN_DB_USER"]]),
            ("wrong password DSN-less", dsn_less(password=bad),
             ["Login failed: Error 1045", "Access denied"]),
            ("dead server", dsn_less(url=DEAD_URL),
             ["Error connecting to " + DEAD_URL]),
            ("unknown DSN for the driver", "DRIVER={ZELVARIN};DSN=pyodbc_test_nosuch", []),
        ]
        for name, text, needles in cases:
            with self.subTest(name):
                with self.assertRaises(pyodbc.Error) as caught:
                    pyodbc.connect(text).close()
                state, message = caught.exception.args[0], caught.exception.args[1]
                self.assertEqual(state, "08001", message)
                for needle in needles:
                    self.assertIn(needle, message)
                self.assertNotIn(bad, message)

    def test_dsn_not_in_odbc_ini(self):
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect("DSN=pyodbc_test_nosuch").close()
        self.assertEqual(caught.exception.args[0], "IM002")
        # The process survives and still connects.
        pyodbc.connect("DSN=" + DSN).close()

    def test_close_twice(self):
        cnxn = pyodbc.connect("DSN=" + DSN)
        cnxn.cursor().execute("DELETE FROM kinds WHERE 1 = 0")
        cnxn.close()
        # pyodbc itself refuses a second close of a released handle (some versions); the
        # driver must not be reached with a stale handle and the process must go on.
        try:
            cnxn.close()
        except pyodbc.ProgrammingError as e:
            self.assertIn("closed connection", str(e))
        again = pyodbc.connect("DSN=" + DSN)
        self.assertEqual(again.execute("DELETE FROM kinds WHERE 1 = 0").rowcount, 0)
        again.close()


class SelectTest(unittest.TestCase):
    """Rows read back through pyodbc: types from the column descriptions, values converted."""

    def test_rows_and_types_of_the_demo_table(self):
        cnxn = pyodbc.connect(dsn_less() + ";UTF8REMOTE=YES;UTF8=YES")
        try:
            cur = cnxn.execute("SELECT id, name, balance, born, created, notes FROM customers "
                               "WHERE id <= 2 ORDER BY id")
            self.assertEqual([d[0] for d in cur.description],
                             ["id", "name", "balance", "born", "created", "notes"])
            rows = cur.fetchall()
            self.assertEqual(len(rows), 2)
            first, second = rows
            self.assertEqual(first.id, 1)
            self.assertEqual(str(first.balance), "1250.50")
            self.assertEqual(first.born.isoformat(), "1980-02-29")
            self.assertEqual(second.name, "Zo\u00eb M\u00fcller")
            self.assertEqual(str(second.balance), "-17.25")
            self.assertEqual(second.created.isoformat(), "2024-02-01T08:00:05")
            # A column that is NULL in the data comes back as None.
            third = cnxn.execute("SELECT born, notes FROM customers WHERE id = 3").fetchone()
            self.assertIsNone(third.born)
            self.assertIsNone(third.notes)
            # Reading the same result again from the start gives the same values.
            cur = cnxn.execute("SELECT name FROM customers ORDER BY id")
            names = [r[0] for r in cur.fetchall()]
            again = [r[0] for r in cnxn.execute("SELECT name FROM customers ORDER BY id").fetchall()]
            self.assertEqual(names, again)
            self.assertIn("Anna Berg", names)
        finally:
            cnxn.close()

    def test_labels_that_name_other_columns(self):
        # Each column is typed by the column it comes from, not by a column its label names.
        cnxn = pyodbc.connect(dsn_less())
        try:
            cases = [
                ("SELECT name AS id, id AS name FROM customers WHERE id = 1", ("Anna Berg", 1)),
                ("SELECT c.balance AS born, o.order_id AS name FROM orders o JOIN customers c "
                 "ON c.id = o.customer_id WHERE o.order_id = 1", None),
            ]
            for sql, expected in cases:
                with self.subTest(sql):
                    cur = cnxn.execute(sql)
                    row = cur.fetchone()
                    if expected:
                        self.assertEqual(tuple(row), expected)
                    self.assertEqual([d[1] for d in cur.description][:2],
                                     [str, int] if expected else [decimal.Decimal, int])
        finally:
            cnxn.close()


class StatementTest(unittest.TestCase):

    def setUp(self):
        drop_test_tables()
        self.cnxn = pyodbc.connect("DSN=" + DSN)
        self.cur = self.cnxn.cursor()

    def tearDown(self):
        self.cnxn.close()
        drop_test_tables()

    def run_counts(self, steps):
        for sql, count in steps:
            with self.subTest(sql):
                self.cur.execute(sql)
                self.assertEqual(self.cur.rowcount, count)

    def test_row_counts(self):
        self.run_counts([
            ("CREATE TABLE %s (id INT PRIMARY KEY, v VARCHAR(20))" % TABLE, 0),
            ("INSERT INTO %s VALUES (1, 'one'), (2, 'two'), (3, 'three')" % TABLE, 3),
            ("INSERT INTO %s VALUES (4, 'four')" % TABLE, 1),
            ("UPDATE %s SET v = 'many' WHERE id >= 2" % TABLE, 3),
            ("UPDATE %s SET v = 'many' WHERE id = 2" % TABLE, 0),
            ("DELETE FROM %s WHERE id > 100" % TABLE, 0),
            ("DELETE FROM %s WHERE id IN (3, 4)" % TABLE, 2),
        ])
        self.assertEqual(db_sql("SELECT id, v FROM %s ORDER BY id" % TABLE),
                         ["1\tone", "2\tmany"])

    def test_ddl_then_dml(self):
        # Each DDL is followed at once by DML that needs its result, on the same connection.
        self.run_counts([
            ("CREATE TABLE %s (id INT PRIMARY KEY)" % TABLE, 0),
            ("INSERT INTO %s VALUES (1), (2)" % TABLE, 2),
            ("ALTER TABLE %s ADD COLUMN label VARCHAR(10) NULL" % TABLE, 0),
            ("UPDATE %s SET label = 'x' WHERE id = 2" % TABLE, 1),
            ("RENAME TABLE %s TO %s" % (TABLE, TABLE_RENAMED), 0),
            ("INSERT INTO %s (id, label) VALUES (3, 'y')" % TABLE_RENAMED, 1),
        ])
        self.assertEqual(db_sql("SELECT id, IFNULL(label, '-') FROM %s ORDER BY id" % TABLE_RENAMED),
                         ["1\t-", "2\tx", "3\ty"])
        self.cur.execute("DROP TABLE %s" % TABLE_RENAMED)
        self.assertEqual(db_sql("SHOW TABLES LIKE 'pyodbc_test_%'"), [])

    def test_server_errors(self):
        self.cur.execute("CREATE TABLE %s (id INT PRIMARY KEY)" % TABLE)
        self.cur.execute("INSERT INTO %s VALUES (1)" % TABLE)
        # The server's SQLSTATE decides the state, and with it pyodbc's exception class.
        cases = [
            ("syntax error", "SELEC broken FROM %s" % TABLE, "42000", pyodbc.ProgrammingError,
             ["Error 1064 (42000): You have an error in your SQL syntax", "near 'SELEC broken"]),
            ("unknown table", "DELETE FROM pyodbc_test_missing", "42S02", pyodbc.ProgrammingError,
             ["Error 1146 (42S02)", "pyodbc_test_missing"]),
            ("unknown table in a SELECT", "SELECT * FROM pyodbc_test_missing", "42S02", pyodbc.ProgrammingError,
             ["Error 1146 (42S02)", "pyodbc_test_missing"]),
            ("duplicate key", "INSERT INTO %s VALUES (1)" % TABLE, "23000", pyodbc.IntegrityError,
             ["Error 1062 (23000): Duplicate entry '1'"]),
        ]
        for name, sql, expected, kind, needles in cases:
            with self.subTest(name):
                with self.assertRaises(kind) as caught:
                    self.cur.execute(sql)
                state, message = caught.exception.args[0], caught.exception.args[1]
                self.assertEqual(state, expected, message)
                for needle in needles:
                    self.assertIn(needle, message)
                # The connection goes on working after the failure.
                self.assertEqual(self.cur.execute("UPDATE %s SET id = 1 WHERE id = 1" % TABLE).rowcount, 0)


class GroupedInsertTest(unittest.TestCase):
    """Grouped INSERTs reach the table at commit, and a group that fails says why."""

    def setUp(self):
        drop_test_tables()
        db_sql("CREATE TABLE %s (id INT PRIMARY KEY)" % TABLE)
        self.cnxn = pyodbc.connect(dsn_less() + ";USEINSGROUP=YES", autocommit=True)

    def tearDown(self):
        self.cnxn.close()
        drop_test_tables()

    def test_commit_and_close_send_the_group(self):
        cases = [
            ("commit", lambda cur: self.cnxn.commit(), [1, 2], None),
            ("commit of a duplicate", lambda cur: self.cnxn.commit(), [3, 1], "SQLEndTran"),
            ("closing the cursor", lambda cur: cur.close(), [4, 5], None),
            ("closing on a duplicate", lambda cur: cur.close(), [6, 4], "SQLFreeHandle"),
        ]
        expected = []
        for name, send, ids, failing in cases:
            with self.subTest(name):
                cur = self.cnxn.cursor()
                for i in ids:
                    cur.execute("INSERT INTO %s VALUES (%d)" % (TABLE, i))
                self.assertEqual(db_sql("SELECT COUNT(*) FROM %s WHERE id IN (%d, %d)" % ((TABLE,) + tuple(ids))),
                                 ["0"] if failing is None else ["1"])
                if failing is None:
                    send(cur)
                    expected += ids
                else:
                    with self.assertRaises(pyodbc.IntegrityError) as caught:
                        send(cur)
                    message = caught.exception.args[1]
                    self.assertIn("Duplicate entry '%d'" % ids[1], message)
                    self.assertIn(failing, message)
                self.assertEqual(db_sql("SELECT id FROM %s ORDER BY id" % TABLE), [str(i) for i in expected])


if __name__ == "__main__":
    sys.exit(pyodbc_harness.main(__file__, __name__, DSN, STACK, drop_test_tables))
