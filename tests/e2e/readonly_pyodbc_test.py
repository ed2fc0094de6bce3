#!/usr/bin/python3
"""pyodbc through the Driver Manager on a read-only script (a second PHP server on the script of
the local stack, its settings' read-only flag set): what the driver itself sends to read still runs,
and writes end as errors that say why.

Needs ZELVARIN_STACK_ENV (the stack.env of scripts/stack.sh); exits 77 (skipped) without it.
"""

import os
import sys
import unittest

import pyodbc_harness
import server_script_test

DSN = "readonly_test_dsn"
STACK = {}


class ReadOnlyDriverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        server_script_test.ENV.update(STACK)
        # PHP is not built with the sanitizer runtime that this process may have preloaded.
        preloaded = {k: os.environ.pop(k) for k in ("LD_PRELOAD", "ASAN_OPTIONS") if k in os.environ}
        try:
            cls.server = server_script_test.ExtraServer(settings="$s['readonly'] = true;")
        finally:
            os.environ.update(preloaded)
        cls.cnxn = pyodbc.connect("DRIVER={ZELVARIN};SERVER=%s;DBSERVER=%s;UID=%s;PWD=%s;DATABASE=%s" % (
            cls.server.url, STACK["ZELVARIN_DB_SERVER"], STACK["ZELVARIN_DB_USER"],
            STACK["ZELVARIN_DB_PASSWORD"], STACK["ZELVARIN_DB_NAME"]))

    @classmethod
    def tearDownClass(cls):
        cls.cnxn.close()
        cls.server.close()

    def test_catalog_and_queries_read(self):
        cur = self.cnxn.cursor()
        self.assertIs(self.cnxn.getinfo(pyodbc.SQL_DATA_SOURCE_READ_ONLY), True)
        demo = STACK["ZELVARIN_DB_NAME"]
        cases = [
            ("tables", lambda: cur.tables(catalog=demo, tableType="TABLE"), lambda rows: "orders" in [r[2] for r in rows]),
            ("columns", lambda: cur.columns(table="customers", catalog=demo), lambda rows: "city" in [r[3] for r in rows]),
            ("foreign keys", lambda: cur.foreignKeys(foreignTable="orders", foreignCatalog=demo),
             lambda rows: [(r[2], r[6]) for r in rows] == [("customers", "orders")]),
            ("primary keys", lambda: cur.primaryKeys("customers", catalog=demo), lambda rows: len(rows) == 1),
            ("statistics", lambda: cur.statistics("customers", catalog=demo), lambda rows: len(rows) >= 1),
            ("procedures", lambda: cur.procedures(catalog=demo), lambda rows: True),
            ("select with a parameter", lambda: cur.execute("SELECT name FROM customers WHERE id = ?", 1),
             lambda rows: rows == [("Anna Berg",)]),
            ("select with an escape", lambda: cur.execute("SELECT {fn UCASE(name)} FROM customers WHERE id = 1"),
             lambda rows: rows == [("ANNA BERG",)]),
            ("show", lambda: cur.execute("SHOW TABLES"), lambda rows: ("orders",) in [tuple(r) for r in rows]),
        ]
        for name, call, check in cases:
            with self.subTest(name):
                rows = [tuple(r) for r in call().fetchall()]
                self.assertTrue(check(rows), rows)
        self.assertEqual([d[0] for d in cur.execute("SELECT id, name FROM customers WHERE 1 = 0").description],
                         ["id", "name"])

    def test_writes_are_errors_that_say_why(self):
        cur = self.cnxn.cursor()
        for sql in ("UPDATE customers SET name = name", "SET STATEMENT tx_read_only=0 FOR UPDATE customers SET name = name",
                    "SELECT * FROM customers INTO OUTFILE '/tmp/never'"):
            with self.subTest(sql):
                with self.assertRaises(pyodbc.Error) as caught:
                    cur.execute(sql)
                self.assertIn("The data source is read-only", caught.exception.args[1])
        self.assertEqual(cur.execute("SELECT COUNT(*) FROM orders").fetchone()[0],
                         int(pyodbc_harness.db_sql(STACK, "SELECT COUNT(*) FROM orders")[0]))


if __name__ == "__main__":
    sys.exit(pyodbc_harness.main(__file__, __name__, DSN, STACK, lambda: None))
