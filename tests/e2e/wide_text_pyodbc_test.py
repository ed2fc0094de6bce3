#!/usr/bin/python3
"""Text of every plane through pyodbc, which calls the wide-character functions, on the local stack.

SQL text, column names, catalog arguments and connection strings cross as UTF-16 and arrive
exactly, beside the MariaDB connector on the same database. Needs ZELVARIN_STACK_ENV; exits 77
(skipped) without it. Runs in a child python3 whose environment points unixODBC at a private
configuration (pyodbc_harness).
"""

import sys
import unittest

import pyodbc_harness

DSN = "wide_text_pyodbc_test_dsn"
TABLE = "zv_wide_rows"
NAMED = "zv_\u0442\u0430\u0431\u043b\u0438\u0446\u0430"        # zv_таблица
DATABASE = "zelvarin_\u0431\u0434"                                # zelvarin_бд
CONNECTOR = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so"

STACK = {}

TEXTS = [
    ("cyrillic", "\u0418\u043c\u044f \u0438 \u0444\u0430\u043c\u0438\u043b\u0438\u044f"),
    ("greek", "\u03a9\u03bc\u03ad\u03b3\u03b1 \u03b1\u03b2\u03b3"),
    ("cjk", "\u6f22\u5b57\u3068\u304b\u306a"),
    ("sharp s", "Stra\u00dfe"),
    ("outside the BMP", "\U0001F600 \U0001D11E \U00020BB7"),
    ("mixed with quotes", "it's \u00e9\u20ac \u0418 \U0001F600 \u00df"),
]
NAMES = ["\u0438\u043c\u044f", "\u03a9\u03bc\u03ad\u03b3\u03b1", "\u6f22\u5b57", "Stra\u00dfe"]


def db_sql(sql):
    return pyodbc_harness.db_sql(STACK, "SET NAMES utf8mb4; " + sql)


def drop_test_objects():
    db_sql("DROP TABLE IF EXISTS %s; DROP TABLE IF EXISTS `%s`; DROP DATABASE IF EXISTS `%s`"
           % (TABLE, NAMED, DATABASE))


def quoted(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


class WideTextTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        drop_test_objects()
        # Made before the connections, whose catalog is read at connect.
        db_sql("CREATE TABLE %s (id INT PRIMARY KEY, t VARCHAR(100)) CHARACTER SET utf8mb4" % TABLE)
        db_sql("CREATE TABLE `%s` (`%s` INT PRIMARY KEY, `%s` VARCHAR(10), `%s` INT, KEY `\u7d22\u5f15` (`%s`)) "
               "CHARACTER SET utf8mb4" % (NAMED, NAMES[0], NAMES[1], NAMES[2], NAMES[2]))
        db_sql("CREATE DATABASE `%s`; CREATE TABLE `%s`.kept (v INT); INSERT INTO `%s`.kept VALUES (7)"
               % (DATABASE, DATABASE, DATABASE))

    def setUp(self):
        db_sql("DELETE FROM %s" % TABLE)
        self.cnxn = pyodbc.connect("DSN=%s;UTF8REMOTE=YES" % DSN)
        self.cur = self.cnxn.cursor()

    def tearDown(self):
        self.cnxn.close()

    def connector(self):
        return pyodbc.connect("DRIVER=%s;SERVER=127.0.0.1;PORT=%s;UID=%s;PWD=%s;DATABASE=%s;CHARSET=utf8mb4" % (
            CONNECTOR, STACK["ZELVARIN_DB_PORT"], STACK["ZELVARIN_DB_USER"], STACK["ZELVARIN_DB_PASSWORD"],
            STACK["ZELVARIN_DB_NAME"]))

    def test_text_of_every_plane_in_sql_text_is_stored_and_read_exactly(self):
        for id_, (name, text) in enumerate(TEXTS):
            with self.subTest(name):
                self.cur.execute("INSERT INTO %s (id, t) VALUES (%d, %s)" % (TABLE, id_, quoted(text)))
                self.assertEqual(self.cur.rowcount, 1)
                self.assertEqual(db_sql("SELECT HEX(t) FROM %s WHERE id = %d" % (TABLE, id_)),
                                 [text.encode("utf-8").hex().upper()])
                self.cur.execute("SELECT %s" % quoted(text))
                self.assertEqual(self.cur.fetchone()[0], text)
                self.cur.execute("SELECT t FROM %s WHERE t = %s" % (TABLE, quoted(text)))
                self.assertEqual(self.cur.fetchone()[0], text)
        # The connector reads the same rows.
        expected = [text for _, text in TEXTS]
        self.cur.execute("SELECT t FROM %s ORDER BY id" % TABLE)
        self.assertEqual([r[0] for r in self.cur.fetchall()], expected)
        other = self.connector()
        try:
            self.assertEqual([r[0] for r in other.cursor().execute("SELECT t FROM %s ORDER BY id" % TABLE)], expected)
        finally:
            other.close()

    def test_column_names_in_three_scripts_have_their_exact_length(self):
        sql = "SELECT " + ", ".join("%d AS `%s`" % (i, n) for i, n in enumerate(NAMES))
        self.cur.execute(sql)
        self.assertEqual([d[0] for d in self.cur.description], NAMES)
        other = self.connector()
        try:
            self.assertEqual([d[0] for d in other.cursor().execute(sql).description], NAMES)
        finally:
            other.close()

    def test_catalog_calls_take_and_give_non_ascii_names(self):
        # UTF8 says how an ANSI application's text is encoded: a wide application's never depends on it.
        for settings in (";UTF8REMOTE=YES", ";UTF8REMOTE=YES;UTF8=YES"):
            with self.subTest(settings):
                cnxn = pyodbc.connect("DSN=%s%s" % (DSN, settings))
                try:
                    cur = cnxn.cursor()
                    self.assertEqual([r.table_name for r in cur.tables(table=NAMED)], [NAMED])
                    self.assertEqual([r.column_name for r in cur.columns(table=NAMED)], NAMES[:3])
                    self.assertEqual([r.column_name for r in cur.columns(table=NAMED, column=NAMES[1])], [NAMES[1]])
                    self.assertEqual([r.column_name for r in cur.primaryKeys(NAMED)], [NAMES[0]])
                    self.assertIn("\u7d22\u5f15", [r.index_name for r in cur.statistics(NAMED)])
                    text = TEXTS[-1][1]
                    self.assertEqual(cur.execute("SELECT %s AS `%s`" % (quoted(text), NAMES[1])).fetchone()[0], text)
                    self.assertEqual(cur.description[0][0], NAMES[1])
                finally:
                    cnxn.close()
        other = self.connector()
        try:
            self.assertEqual([r.column_name for r in other.cursor().columns(table=NAMED)], NAMES[:3])
        finally:
            other.close()

    def test_a_connection_string_and_a_diagnostic_carry_non_ascii_text(self):
        cnxn = pyodbc.connect("DSN=%s;UTF8REMOTE=YES;DATABASE=%s" % (DSN, DATABASE))
        try:
            cur = cnxn.cursor()
            self.assertEqual(cur.execute("SELECT DATABASE()").fetchone()[0], DATABASE)
            self.assertEqual(cur.execute("SELECT v FROM kept").fetchone()[0], 7)
            self.assertEqual(cnxn.getinfo(pyodbc.SQL_DATABASE_NAME), DATABASE)
        finally:
            cnxn.close()
        missing = "\u043d\u0435\u0442_\u0442\u0430\u043a\u043e\u0439"
        with self.assertRaises(pyodbc.Error) as caught:
            self.cur.execute("SELECT `%s` FROM `%s`" % (missing, NAMED))
        self.assertEqual(caught.exception.args[0], "42S22")
        self.assertIn("Unknown column '%s'" % missing, caught.exception.args[1])
        self.assertNotIn("\x00", caught.exception.args[1])

    def test_a_character_the_session_cannot_hold_is_refused(self):
        # Without UTF8REMOTE the script's session is latin1 (cp1252).
        cnxn = pyodbc.connect("DSN=%s" % DSN)
        try:
            cur = cnxn.cursor()
            held = "caf\u00e9 \u20ac"
            cur.execute("INSERT INTO %s (id, t) VALUES (1, %s)" % (TABLE, quoted(held)))
            self.assertEqual(db_sql("SELECT HEX(t) FROM %s WHERE id = 1" % TABLE), [held.encode("utf-8").hex().upper()])
            self.assertEqual(cur.execute("SELECT t FROM %s WHERE id = 1" % TABLE).fetchone()[0], held)
            for name, text in (("cyrillic", "\u042f"), ("outside the BMP", "\U0001F600")):
                with self.subTest(name):
                    with self.assertRaises(pyodbc.Error) as caught:
                        cur.execute("INSERT INTO %s (id, t) VALUES (2, %s)" % (TABLE, quoted(text)))
                    self.assertEqual(caught.exception.args[0], "22018")
                    self.assertEqual(db_sql("SELECT COUNT(*) FROM %s WHERE id = 2" % TABLE), ["0"])
        finally:
            cnxn.close()


if __name__ == "__main__":
    sys.exit(pyodbc_harness.main(__file__, __name__, DSN, STACK, drop_test_objects))
