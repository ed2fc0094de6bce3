#!/usr/bin/python3
"""Tests of the gateway script (server/index.php) over HTTP, against the local stack.

Needs ZELVARIN_STACK_ENV: the stack.env written by `scripts/stack.sh start DIR`; exits 77
(skipped) without it. Replies are read with a reader of the driver's JSON dialect that also
rejects what the driver could misread: blanks or line breaks between tokens, empty objects,
nested objects that open with a nested value, raw control bytes, \\u for bytes the character set
carries, and the word "timeout" anywhere in a reply that does not mean it.
"""

import glob
import http.cookiejar
import http.server
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

from stack_env import load_env

SKIP = 77


ENV = {}
SUFFIX = "18446744073709551615"


# --- reader of the driver's dialect ------------------------------------------------------

class Obj:
    """A JSON object as its members in order (keys may repeat)."""

    def __init__(self, members):
        self.members = members

    def keys(self):
        return [k for k, _ in self.members]

    def get(self, key, default=None):
        for k, v in self.members:
            if k == key:
                return v
        return default

    def __getitem__(self, key):
        for k, v in self.members:
            if k == key:
                return v
        raise KeyError(key)


SIMPLE_ESCAPES = {ord("0"): 0, ord("Z"): 26, ord("b"): 8, ord("f"): 12, ord("n"): 10,
                  ord("r"): 13, ord("t"): 9, ord('"'): 34, ord("\\"): 92, ord("/"): 47,
                  ord("i"): ord("i")}


class DialectError(AssertionError):
    pass


def parse_reply(body):
    """Parses a reply; strings come back as bytes, keys as str (latin-1), null as None."""
    if body.startswith(b"timeout") or b"timeout" in body:
        raise DialectError("literal 'timeout' in a JSON reply")
    pos = 0
    n = len(body)

    def fail(msg):
        raise DialectError("%s at byte %d: %r" % (msg, pos, body[max(0, pos - 30):pos + 30]))

    def string():
        nonlocal pos
        pos += 1
        out = bytearray()
        while True:
            if pos >= n:
                fail("unterminated string")
            c = body[pos]
            if c == 34:
                pos += 1
                return bytes(out)
            if c < 32 or c == 127:
                fail("raw control byte in a string")
            if c == 92:
                if pos + 1 >= n:
                    fail("backslash at the end")
                e = body[pos + 1]
                if e == ord("u"):
                    hexd = body[pos + 2:pos + 6]
                    if not re.fullmatch(rb"[0-9a-fA-F]{4}", hexd):
                        fail("bad \\u escape")
                    cp = int(hexd, 16)
                    if not (cp < 32 or cp == 127):
                        fail("\\u used for a byte the character set carries")
                    out.append(cp)
                    pos += 6
                    continue
                if e not in SIMPLE_ESCAPES:
                    fail("escape the reader does not know")
                out.append(SIMPLE_ESCAPES[e])
                pos += 2
                continue
            out.append(c)
            pos += 1

    def value(depth=0):
        nonlocal pos
        if pos >= n:
            fail("reply ends where a value is expected")
        c = body[pos]
        if c == ord("{"):
            pos += 1
            members = []
            if pos < n and body[pos] == ord("}"):
                fail("empty object")
            while True:
                if pos >= n or body[pos] != 34:
                    fail("key expected")
                key = string().decode("latin-1")
                if pos >= n or body[pos] != ord(":"):
                    fail("colon expected")
                pos += 1
                v = value(depth + 1)
                if depth > 0 and not members and isinstance(v, (Obj, list)):
                    fail("object opens with a nested value")
                members.append((key, v))
                if pos < n and body[pos] == ord(","):
                    pos += 1
                    continue
                if pos < n and body[pos] == ord("}"):
                    pos += 1
                    return Obj(members)
                fail("comma or closing brace expected")
        if c == ord("["):
            pos += 1
            items = []
            if pos < n and body[pos] == ord("]"):
                pos += 1
                return items
            while True:
                items.append(value(depth + 1))
                if pos < n and body[pos] == ord(","):
                    pos += 1
                    continue
                if pos < n and body[pos] == ord("]"):
                    pos += 1
                    return items
                fail("comma or closing bracket expected")
        if c == 34:
            return string()
        m = re.compile(rb"null|-?[0-9]+").match(body, pos)
        if not m:
            fail("unexpected character")
        pos = m.end()
        return None if m.group() == b"null" else int(m.group())

    if not body.startswith(b"{"):
        raise DialectError("reply is no JSON object: %r" % body[:200])
    doc = value()
    if pos != n:
        fail("bytes after the reply")
    return doc


def result_set(body):
    """(descriptions, rows, limited) of a RESULTSET reply, checking its shape."""
    doc = parse_reply(body)
    assert doc.keys() == ["RESULTSET"], doc.keys()
    items = doc["RESULTSET"]
    assert isinstance(items[0], list) and items[0], "first element: the descriptions"
    descs = items[0]
    rows, limited = [], False
    for i, item in enumerate(items[1:], 1):
        assert isinstance(item, Obj)
        if item.keys() == ["LIMITED"]:
            assert i == len(items) - 1, "LIMITED is the last element"
            limited = True
            continue
        assert len(item.members) == len(descs), "ragged row"
        for k, _ in item.members:
            assert k.upper() != "LIMITED"
        rows.append([v for _, v in item.members])
    return descs, rows, limited


# --- HTTP ----------------------------------------------------------------------------------

def enc(params):
    # The driver's form encoding: %20 for blanks, never '+'.
    return "&".join("%s=%s" % (k, urllib.parse.quote(v, safe="-._", encoding="latin-1")
                               if isinstance(v, str) else urllib.parse.quote_from_bytes(v, safe="-._"))
                    for k, v in params)


class Session:
    def __init__(self, url=None):
        self.url = url or ENV["ZELVARIN_SERVER_URL"]
        self.jar = http.cookiejar.CookieJar()
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(self.jar))
        self.set_cookies = []  # Set-Cookie headers of the last reply
        self.headers = None  # all headers of the last reply

    def send(self, params, get=False):
        body = enc(params)
        if get:
            req = urllib.request.Request(self.url + "?" + body)
        else:
            req = urllib.request.Request(self.url, data=body.encode("ascii"),
                                         headers={"Content-Type": "application/x-www-form-urlencoded"})
        with self.opener.open(req, timeout=60) as r:
            self.set_cookies = r.headers.get_all("Set-Cookie") or []
            self.headers = r.headers
            return r.read()

    def login(self, cmd="connect", pwd=None, db=None, maxmem=10240000, utf=False, get=False,
              server=None):
        params = [("cmd", cmd), ("user", ENV["ZELVARIN_DB_USER"]),
                  ("pwd", ENV["ZELVARIN_DB_PASSWORD"] if pwd is None else pwd),
                  ("server", ENV["ZELVARIN_DB_SERVER"] if server is None else server),
                  ("db", ENV["ZELVARIN_DB_NAME"] if db is None else db),
                  ("maxmem", str(maxmem))]
        if utf:
            params.append(("utf", "1"))
        return self.send(params, get)

    def qry(self, sql, db=None, utf=False, get=False, mode=None, rid=None):
        params = [("cmd", "qry")]
        if rid is not None:
            params.append(("rid", rid))
        if db:
            params.append(("db", db))
        if utf:
            params.append(("utf", "1"))
        if mode is not None:
            params.append(("mode", mode))
        params.append(("qry", sql))
        return self.send(params, get)

    def ok(self, sql, **kw):
        body = self.qry(sql, **kw)
        doc = parse_reply(body)
        return doc

    def cookies(self):
        return {c.name: c.value for c in self.jar}


def session_dir():
    return os.path.join(ENV["ZELVARIN_STACK_DIR"], "php", "sessions", "zelvarin")


class ExtraServer:
    """A second PHP server on the script with its own php.ini values and settings, and
    optionally a front that tells the script the request came over https."""

    def __init__(self, ini=(), settings="", https=False):
        self.dir = tempfile.mkdtemp(prefix="zelvarin-php-")
        script_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "server")
        settings_file = os.path.join(self.dir, "settings.php")
        with open(settings_file, "w") as f:
            f.write("<?php\n$s = include %s;\n%s\nreturn $s;\n"
                    % (php_string(os.path.join(ENV["ZELVARIN_STACK_DIR"], "php", "settings.php")), settings))
        args = ["php", "-d", "session.save_path=" + self.dir, "-d", "display_errors=0",
                "-d", "log_errors=1", "-d", "error_log=" + os.path.join(self.dir, "error.log")]
        for item in ini:
            args += ["-d", item]
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        port = sock.getsockname()[1]
        sock.close()
        args += ["-S", "127.0.0.1:%d" % port, "-t", script_dir]
        if https:
            router = os.path.join(self.dir, "router.php")
            with open(router, "w") as f:
                f.write("<?php\n$_SERVER['HTTPS'] = 'on';\nrequire %s;\n"
                        % php_string(os.path.join(script_dir, "index.php")))
            args.append(router)
        self.url = "http://127.0.0.1:%d/index.php" % port
        self.proc = subprocess.Popen(args, env=dict(os.environ, ZELVARIN_SCRIPT_SETTINGS=settings_file),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                urllib.request.urlopen(self.url, timeout=2).read()
                break
            except OSError:
                time.sleep(0.05)

    def sessions(self):
        d = os.path.join(self.dir, "zelvarin")
        return sorted(n for n in os.listdir(d) if n.startswith("sess_")) if os.path.isdir(d) else []

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


def php_string(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def utf8_session(maxmem=10240000, db=None):
    s = Session()
    body = s.login(utf=True, maxmem=maxmem, db=db)
    assert body.startswith(b"{"), body[:300]
    return s


def tables_of(doc, dbname):
    for d in doc["DATABASES"]:
        if d["DATABASE"] == dbname.encode():
            return {t["Name"].decode(): t for t in d["TABLES"]}
    return None


TEST_DB = "zelvarin_st_%d" % os.getpid()
ODD_DB = TEST_DB + "`q"


def setUpModule():
    s = utf8_session()
    for sql in ("CREATE DATABASE `%s` CHARACTER SET utf8mb4" % TEST_DB,
                "CREATE DATABASE `%s`" % ODD_DB.replace("`", "``")):
        parse_reply(s.qry(sql))


def tearDownModule():
    s = utf8_session()
    for name in (TEST_DB, ODD_DB):
        s.qry("DROP DATABASE IF EXISTS `%s`" % name.replace("`", "``"))


# --- tests -------------------------------------------------------------------------------

class LoginTest(unittest.TestCase):
    def test_refused_logins_are_plain_text_and_grant_nothing(self):
        cases = [
            ("wrong password", dict(pwd="not-the-password"), b"Access denied"),
            ("unknown server name", dict(server="db.example.invalid"), b"unknown database server"),
            ("unknown database", dict(db=TEST_DB + "_missing"), b"Unknown database"),
        ]
        for name, kw, text in cases:
            with self.subTest(name):
                s = Session()
                body = s.login(**kw)
                self.assertFalse(body.startswith(b"{"), body)
                self.assertIn(text, body)
                self.assertNotIn(b"not-the-password", body)
                self.assertNotIn(ENV["ZELVARIN_DB_PASSWORD"].encode(), body)
                self.assertEqual(s.qry("SELECT 1"), b"timeout")

    def test_login_state_lives_in_one_cookie(self):
        s = utf8_session()
        # One Set-Cookie only: some proxies pass on just the first of a reply.
        self.assertEqual(len(s.set_cookies), 1, s.set_cookies)
        self.assertRegex(s.set_cookies[0], r"^ZELVARINSESSION=[A-Za-z0-9,-]+\.[0-9a-f]{64}; path=/; HttpOnly; "
                                           r"SameSite=Strict$")
        cookies = s.cookies()
        self.assertEqual(list(cookies), ["ZELVARINSESSION"])
        self.assertNotIn(ENV["ZELVARIN_DB_PASSWORD"], "".join(cookies.values()))
        self.assertTrue(s.qry("SELECT 1").startswith(b"{"))
        self.assertEqual(s.set_cookies, [])

        # The key never reaches the session store; without it (or with another) nothing runs.
        sid, key = cookies["ZELVARINSESSION"].split(".")
        with open(os.path.join(session_dir(), "sess_" + sid), "rb") as f:
            stored = f.read()
        self.assertNotIn(key.encode(), stored)
        self.assertNotIn(ENV["ZELVARIN_DB_PASSWORD"].encode(), stored)
        for value in (None, sid, sid + "." + "0" * 64, "." + key, sid + "." + key + "x"):
            with self.subTest(value=value):
                t = Session()
                if value is not None:
                    for c in s.jar:
                        c2 = http.cookiejar.Cookie(**{a: getattr(c, a) for a in (
                            "version", "name", "port", "port_specified", "domain", "domain_specified",
                            "domain_initial_dot", "path", "path_specified", "secure", "expires", "discard",
                            "comment", "comment_url")}, value=value, rest={})
                        t.jar.set_cookie(c2)
                self.assertEqual(t.qry("CREATE TABLE `%s`.never (a INT)" % TEST_DB), b"timeout")
        self.assertNotIn("never", tables_of(parse_reply(s.login()), TEST_DB))

    def test_reconnect_replaces_the_session_and_its_file(self):
        s = Session()
        parse_reply(s.login())
        old = s.cookies()["ZELVARINSESSION"].split(".")[0]
        self.assertTrue(os.path.exists(os.path.join(session_dir(), "sess_" + old)))
        parse_reply(s.login(cmd="reconnect"))
        new = s.cookies()["ZELVARINSESSION"].split(".")[0]
        self.assertNotEqual(new, old)
        self.assertFalse(os.path.exists(os.path.join(session_dir(), "sess_" + old)))
        self.assertTrue(s.qry("SELECT 1").startswith(b"{"))

    def test_get_and_post_forms(self):
        # A password travels only in the body of a POST, never in a URL that access logs keep.
        pwd = ENV["ZELVARIN_DB_PASSWORD"]
        login = [("user", ENV["ZELVARIN_DB_USER"]), ("pwd", pwd), ("server", ENV["ZELVARIN_DB_SERVER"]),
                 ("db", ENV["ZELVARIN_DB_NAME"]), ("maxmem", "10240000")]
        cases = [
            ("connect by GET", [("cmd", "connect")] + login, True, None),
            ("reconnect by GET", [("cmd", "reconnect")] + login, True, None),
            ("password in the URL of a POST", [("cmd", "connect")] + login[:1] + login[2:], False, [("pwd", pwd)]),
            ("password in the URL of a qry", [("cmd", "qry"), ("pwd", pwd), ("qry", "SELECT 1")], True, None),
        ]
        for name, params, get, in_url in cases:
            with self.subTest(name):
                t = Session()
                if in_url:
                    t.url += "?" + enc(in_url)
                body = t.send(params, get=get)
                self.assertTrue(body.startswith(b"Login refused: a password is accepted only in the body of a POST"),
                                body[:200])
                self.assertEqual(t.set_cookies, [])
        s = Session()
        a = parse_reply(s.login(utf=True))
        self.assertEqual(a["DBTYPE"], b"MySQL")
        sql = "SELECT name FROM customers WHERE id < 3 ORDER BY id"
        self.assertEqual(s.qry(sql, get=True), s.qry(sql))
        self.assertEqual(result_set(s.qry(sql, get=True))[1], [[b"Anna Berg"], ["Zoë Müller".encode()]])

    def test_unknown_or_missing_command(self):
        for params in ([("cmd", "drop")], [("qry", "SELECT 1")]):
            body = Session().send(params)
            self.assertFalse(body.startswith(b"{"), body)
            self.assertNotEqual(body, b"timeout")


class ConnectReplyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        s = Session()
        cls.body = s.login(utf=True)
        cls.doc = parse_reply(cls.body)

    def test_head_members_come_first(self):
        keys = self.doc.keys()
        self.assertEqual(keys, ["VERSION", "FILENAME", "DBTYPE", "READONLY", "CHARSET",
                                "VARIABLES", "DATABASES"])
        self.assertEqual(self.doc["DBTYPE"], b"MySQL")
        self.assertEqual(self.doc["FILENAME"], b"index.php")
        self.assertEqual(self.doc["READONLY"], 0)
        self.assertEqual(self.doc["CHARSET"], b"utf8mb4")
        latin = parse_reply(Session().login())
        self.assertEqual(latin["CHARSET"], b"latin1")

    def test_variables(self):
        names = {}
        for v in self.doc["VARIABLES"]:
            self.assertEqual(v.keys(), ["VARIABLE_NAME", "VALUE"])
            names[v["VARIABLE_NAME"]] = v["VALUE"]
        self.assertIn(b"lower_case_table_names", names)
        self.assertIn(b"sql_mode", names)
        # Variable names such as wait_timeout arrive with the word escaped.
        self.assertIn(b"wait_timeout", names)

    def test_catalog_of_the_demo_database(self):
        tables = tables_of(self.doc, "zelvarin_demo")
        # Other tests may add tables of their own to the demo database meanwhile.
        self.assertLessEqual({"customers", "orders", "kinds"}, set(tables))
        cust = tables["customers"]
        self.assertEqual(cust.keys()[0], "Name")
        self.assertEqual(cust.keys()[-2:], ["COLUMNS", "INDEX"])
        for key in ("Engine", "Rows", "Auto_increment", "Create_time", "Collation", "Comment"):
            self.assertIn(key, cust.keys())
        self.assertEqual(cust["Comment"], b"sample customers")
        cols = cust["COLUMNS"]
        self.assertEqual(cols[0].keys(), ["Field", "Type", "Collation", "Null", "Key", "Default",
                                          "Extra", "Privileges", "Comment", "COLUMN_DEF"])
        by_name = {c["Field"]: c for c in cols}
        # COLUMN_DEF as ODBC writes defaults: none for a NOT NULL column without one, NULL bare.
        self.assertEqual(by_name[b"id"]["COLUMN_DEF"], None)
        self.assertEqual(by_name[b"city"]["COLUMN_DEF"], b"NULL")
        self.assertEqual([c["Field"] for c in cols],
                         [b"id", b"name", b"city", b"balance", b"born", b"created", b"notes"])
        self.assertEqual(by_name[b"id"]["Key"], b"PRI")
        self.assertEqual(by_name[b"id"]["Extra"], b"auto_increment")
        self.assertEqual(by_name[b"balance"]["Type"], b"decimal(10,2)")
        self.assertEqual(by_name[b"city"]["Null"], b"YES")
        index = {(i["Key_name"], i["Seq_in_index"]): i for i in cust["INDEX"]}
        self.assertEqual(index[(b"PRIMARY", b"1")]["Column_name"], b"id")
        self.assertEqual(index[(b"PRIMARY", b"1")]["Non_unique"], b"0")
        self.assertEqual(index[(b"idx_city", b"1")]["Non_unique"], b"1")
        uq = sorted((i["Seq_in_index"], i["Column_name"]) for i in tables["orders"]["INDEX"]
                    if i["Key_name"] == b"uq_customer_item")
        self.assertEqual(uq, [(b"1", b"customer_id"), (b"2", b"item")])

    def test_database_names_are_quoted_in_the_catalog_statements(self):
        s = utf8_session()
        parse_reply(s.qry("CREATE TABLE `%s`.`t``x` (a INT PRIMARY KEY)" % ODD_DB.replace("`", "``")))
        doc = parse_reply(s.login(utf=True))
        tables = tables_of(doc, ODD_DB)
        self.assertIsNotNone(tables)
        self.assertEqual(tables["t`x"]["COLUMNS"][0]["Field"], b"a")
        self.assertEqual(tables["t`x"]["INDEX"][0]["Key_name"], b"PRIMARY")


    def test_columns_and_indexes_say_what_show_says(self):
        # The catalog's COLUMNS and INDEX members carry what SHOW FULL COLUMNS and SHOW INDEX say
        # of each table, member for member and in order, however the script reads them, in a
        # utf8mb4 session and in a latin1 one.
        s = utf8_session(db=TEST_DB)
        ddl = [
            "CREATE TABLE defs (id INT AUTO_INCREMENT PRIMARY KEY COMMENT 'the key',"
            " s VARCHAR(40) DEFAULT 'it''s \\\\ a \\n b' COLLATE utf8mb4_bin, e VARCHAR(5) DEFAULT '',"
            " n VARCHAR(5) DEFAULT NULL, nn VARCHAR(5) NOT NULL, word VARCHAR(5) DEFAULT 'NULL',"
            " i INT UNSIGNED DEFAULT 7, d DECIMAL(6,2) DEFAULT 1.5, f DOUBLE DEFAULT -2e3,"
            " b BIT(3) DEFAULT b'101', k ENUM('x','y') DEFAULT 'y', dt DATE DEFAULT '2024-02-29',"
            " ts TIMESTAMP(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3) ON UPDATE CURRENT_TIMESTAMP(3),"
            " ex INT DEFAULT (i + 1), g INT AS (i * 2) VIRTUAL, t TEXT DEFAULT 'long', j JSON,"
            " UNIQUE KEY uq (s(10), e), KEY multi (nn, dt DESC), FULLTEXT KEY ft (t))",
            "CREATE TABLE `odd name` (`a``b` INT NOT NULL, c CHAR(2) DEFAULT 'q\"', KEY (c) COMMENT 'ix',"
            " q VARCHAR(5) DEFAULT 'a''b', u VARCHAR(9) DEFAULT 'd\u00e9j\u00e0' COMMENT 'na\u00efve \u03a9 \\\\ \\t', KEY (u) COMMENT '\u00fc\u03a9')",
            "CREATE TABLE nokeys (x INT)",
            "CREATE VIEW v AS SELECT id, s FROM defs",
        ]
        for sql in ddl:
            parse_reply(s.qry(sql.encode()))

        def show(session, sql):
            descs, rows, _ = result_set(session.qry(sql))
            names = [d["name"].decode() for d in descs]
            return [list(zip(names, row)) for row in rows]

        for utf in (True, False):
            session = Session()
            tables = tables_of(parse_reply(session.login(utf=utf, db=TEST_DB)), TEST_DB)
            for name in ("defs", "odd name", "nokeys", "v"):
                with self.subTest(table=name, utf=utf):
                    quoted = "`%s`.`%s`" % (TEST_DB, name.replace("`", "``"))
                    columns = [[(k, v) for k, v in c.members if k != "COLUMN_DEF"]
                               for c in tables[name]["COLUMNS"]]
                    self.assertEqual(columns, show(session, "SHOW FULL COLUMNS FROM " + quoted))
                    self.assertEqual([c.members for c in tables[name]["INDEX"]],
                                     show(session, "SHOW INDEX FROM " + quoted))
            comment = [c["Comment"] for c in tables["odd name"]["COLUMNS"] if c["Field"] == b"u"]
            self.assertEqual(comment, ["na\u00efve \u03a9 \\ \t".encode() if utf else b"na\xefve ? \\ \t"])
        tables = tables_of(parse_reply(s.login(utf=True, db=TEST_DB)), TEST_DB)
        by_name = {c["Field"]: c["COLUMN_DEF"] for c in tables["defs"]["COLUMNS"]}
        self.assertEqual((by_name[b"s"], by_name[b"n"], by_name[b"nn"], by_name[b"i"]),
                         (b"'it''s \\\\ a \\n b'", b"NULL", None, b"7"))

    def test_catalog_read_in_parts_over_one_or_several_connections(self):
        # A database of a few hundred tables is read in parts, over several database connections
        # at once; an account the server allows a single connection gets the same catalog over
        # that one. Tables come in the order SHOW TABLE STATUS gives, each with all its columns.
        db = TEST_DB + "_parts"
        user = "zv_one_%d" % os.getpid()
        pwd = "one-%d" % os.getpid()
        ddl = ["CREATE DATABASE `%s` CHARACTER SET utf8mb4" % db, "USE `%s`" % db]
        ddl += ["CREATE TABLE t%03d (id INT PRIMARY KEY, v VARCHAR(%d) DEFAULT 'x', w INT, KEY kv (v, w))"
                " ENGINE=MyISAM" % (i, 5 + i % 7) for i in range(300)]
        ddl += ["CREATE TABLE T000 (a INT) ENGINE=MyISAM",
                "CREATE TABLE `\u00fc ber` (b TEXT, KEY (b(4))) ENGINE=MyISAM",
                "CREATE VIEW v AS SELECT id FROM t001",
                "CREATE USER '%s'@'127.0.0.1' IDENTIFIED BY '%s' WITH MAX_USER_CONNECTIONS 1" % (user, pwd),
                "CREATE USER '%s'@'localhost' IDENTIFIED BY '%s' WITH MAX_USER_CONNECTIONS 1" % (user, pwd)]
        for host in ("127.0.0.1", "localhost"):
            ddl += ["GRANT ALL PRIVILEGES ON `zelvarin\\_%%`.* TO '%s'@'%s'" % (user, host),
                    "GRANT ALL PRIVILEGES ON `zelvarin_demo`.* TO '%s'@'%s'" % (user, host)]

        def root(sql):
            subprocess.run(["mariadb", "--defaults-file=" + ENV["ZELVARIN_DB_ROOT_CNF"],
                            "--default-character-set=utf8mb4"], input=sql.encode(), check=True, timeout=120)

        def catalog(**login):
            s = Session()
            params = [("cmd", "connect"), ("server", ENV["ZELVARIN_DB_SERVER"]), ("db", db),
                      ("maxmem", "0"), ("utf", "1")] + list(login.items())
            doc = parse_reply(s.send(params))
            entry = [d for d in doc["DATABASES"] if d["DATABASE"] == db.encode()]
            self.assertEqual(len(entry), 1)
            return s, plain(entry[0]["TABLES"])

        root(";\n".join(ddl) + ";\n")
        try:
            s, several = catalog(user=ENV["ZELVARIN_DB_USER"], pwd=ENV["ZELVARIN_DB_PASSWORD"])
            _, one = catalog(user=user, pwd=pwd)
            self.assertEqual(several, one)
            _, rows, _ = result_set(s.qry("SHOW TABLE STATUS FROM `%s`" % db))
            names = [dict(t)["Name"] for t in several]
            self.assertEqual(names, [r[0] for r in rows])
            self.assertEqual(len(names), 303)
            for t in several:
                members = dict(t)
                fields = [dict(c)["Field"] for c in members["COLUMNS"]]
                if members["Name"].startswith(b"t"):
                    self.assertEqual(fields, [b"id", b"v", b"w"], members["Name"])
                    self.assertEqual([dict(i)["Key_name"] for i in members["INDEX"]], [b"PRIMARY", b"kv", b"kv"])
            self.assertEqual(dict(several[names.index("\u00fc ber".encode())])["INDEX"][0][4], ("Column_name", b"b"))
        finally:
            root("DROP DATABASE IF EXISTS `%s`; DROP USER IF EXISTS '%s'@'127.0.0.1', '%s'@'localhost';"
                 % (db, user, user))


def plain(value):
    """A reply value with its objects as lists of members, for comparing."""
    if isinstance(value, Obj):
        return [(k, plain(v)) for k, v in value.members]
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


class TableCommandTest(unittest.TestCase):
    """cmd=table answers one table's entries exactly as the connect reply holds them."""

    @classmethod
    def setUpClass(cls):
        cls.db = TEST_DB + "_tc"
        s = utf8_session()
        parse_reply(s.qry("CREATE DATABASE `%s` CHARACTER SET utf8mb4" % cls.db))
        for sql in ("CREATE TABLE Mixed (id INT PRIMARY KEY, v VARCHAR(9) DEFAULT 'x') COMMENT 'upper'",
                    "CREATE TABLE mixed (k INT, KEY kx (k))",
                    "CREATE TABLE a_b (x INT)",
                    "CREATE TABLE axb (y INT UNIQUE)",
                    "CREATE TABLE `odd ``name` (`c d` CHAR(2) NOT NULL, KEY (`c d`))",
                    "CREATE VIEW mv AS SELECT id, v FROM Mixed"):
            parse_reply(s.qry(sql, db=cls.db))

    @classmethod
    def tearDownClass(cls):
        utf8_session().qry("DROP DATABASE IF EXISTS `%s`" % cls.db)

    def table(self, s, name, db=None):
        return s.send([("cmd", "table"), ("db", self.db if db is None else db), ("table", name), ("utf", "1")])

    def test_entries_equal_the_connect_reply(self):
        s = utf8_session()
        catalog = None
        for d in parse_reply(s.login(utf=True))["DATABASES"]:
            if d["DATABASE"] == self.db.encode():
                catalog = d["TABLES"]
        self.assertIsNotNone(catalog)
        # Names in any ASCII letter case find every table of that name; LIKE wildcards match themselves.
        for asked in ("Mixed", "MIXED", "a_b", "axb", "odd `name", "mv", "gone", "a%"):
            with self.subTest(table=asked):
                doc = parse_reply(self.table(s, asked))
                self.assertEqual(doc.keys(), ["DATABASE", "TABLES"])
                self.assertEqual(doc["DATABASE"], self.db.encode())
                expected = [plain(t) for t in catalog if t["Name"].decode().lower() == asked.lower()]
                self.assertEqual([plain(t) for t in doc["TABLES"]], expected)
                if asked == "MIXED":
                    self.assertEqual([t["Name"] for t in doc["TABLES"]], [b"Mixed", b"mixed"])

    def test_refusals_are_plain_text(self):
        s = utf8_session()
        cases = [
            ("no database", [("cmd", "table"), ("table", "Mixed")], rb"^No database or table given$"),
            ("no table", [("cmd", "table"), ("db", self.db)], rb"^No database or table given$"),
            ("unknown database", [("cmd", "table"), ("db", self.db + "_none"), ("table", "x")],
             rb"^Reading the catalog failed: Error 10(44|49) "),
        ]
        for name, params, pattern in cases:
            with self.subTest(name):
                self.assertRegex(s.send(params), pattern)
        # Without a session nothing is read: the driver logs in again.
        self.assertEqual(self.table(Session(), "Mixed"), b"timeout")


class QueryTest(unittest.TestCase):
    def test_writes_and_ddl_answer_affected(self):
        s = utf8_session(db=TEST_DB)
        steps = [
            ("CREATE TABLE w (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(20))", 0),
            ("INSERT INTO w (v) VALUES ('a'),('b'),('c')", 3),
            ("INSERT INTO w (v) VALUES ('d'),('e');", 2),
            ("UPDATE w SET v = 'z' WHERE id > 3", 2),
            ("UPDATE w SET v = 'z' WHERE id > 3", 0),
            ("DELETE FROM w WHERE id = 1", 1),
            ("ALTER TABLE w ADD COLUMN n INT NULL", 0),
        ]
        for sql, n in steps:
            with self.subTest(sql):
                self.assertEqual(parse_reply(s.qry(sql)).members, [("AFFECTED", n)])
        # The catalog of a new connect shows what the DDL did.
        cols = tables_of(parse_reply(s.login(utf=True, db=TEST_DB)), TEST_DB)["w"]["COLUMNS"]
        self.assertEqual([c["Field"] for c in cols], [b"id", b"v", b"n"])
        self.assertEqual(result_set(s.qry("SELECT id, v, n FROM w ORDER BY id"))[1],
                         [[b"2", b"b", None], [b"3", b"c", None], [b"4", b"z", None], [b"5", b"z", None]])

    def test_database_errors_are_plain_text(self):
        s = utf8_session()
        cases = [
            ("SELEC 1", b"Error 1064"),
            ("SELECT * FROM no_such_table", b"doesn't exist"),
            # The word must not reach the driver: it would reconnect and resend.
            ("SELECT * FROM timeout_missing", b"time-out_missing"),
            ("SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '{\"AFFECTED\":1}'", b'{"AFFECTED":1}'),
            ("", b"Empty statement"),
        ]
        for sql, text in cases:
            with self.subTest(sql):
                body = s.qry(sql)
                self.assertFalse(body.startswith(b"{"), body)
                self.assertIn(text, body)
                self.assertNotIn(b"timeout", body)

    def test_db_parameter(self):
        s = utf8_session()  # session database: zelvarin_demo
        sel = "SELECT DATABASE()"
        self.assertEqual(result_set(s.qry(sel))[1], [[b"zelvarin_demo"]])
        self.assertEqual(result_set(s.qry(sel, db=TEST_DB))[1], [[TEST_DB.encode()]])
        self.assertEqual(result_set(s.qry(sel))[1], [[b"zelvarin_demo"]])
        body = s.qry(sel, db=TEST_DB + "_missing")
        self.assertIn(b"Unknown database", body)
        t = Session()
        parse_reply(t.login(db=""))
        self.assertEqual(result_set(t.qry(sel))[1], [[None]])

    def test_descriptions(self):
        s = utf8_session()
        descs, rows, limited = result_set(s.qry(
            "SELECT o.order_id, o.item, c.name AS who FROM orders o JOIN customers c ON c.id = o.customer_id "
            "WHERE o.order_id = 1"))
        self.assertFalse(limited)
        self.assertEqual([d.keys() for d in descs][0],
                         ["name", "table", "orgname", "orgtable", "db", "decimals", "def", "type", "max_length",
                          "not_null", "primary_key", "multiple_key", "unique_key", "numeric", "blob", "unsigned",
                          "zerofill"])
        # The label and the alias, then the column and the table they come from.
        self.assertEqual([(d["name"], d["table"], d["orgname"], d["orgtable"], d["db"]) for d in descs],
                         [(b"order_id", b"o", b"order_id", b"orders", b"zelvarin_demo"),
                          (b"item", b"o", b"item", b"orders", b"zelvarin_demo"),
                          (b"who", b"c", b"name", b"customers", b"zelvarin_demo")])
        oid, item, _ = descs
        self.assertEqual((oid["type"], oid["not_null"], oid["primary_key"], oid["unsigned"]), (503, 1, 1, 1))
        self.assertEqual((item["type"], item["max_length"], item["primary_key"]), (253, 80, 0))
        self.assertEqual(rows, [[b"1", b"Kaffee", b"Anna Berg"]])

    # type, catalogue code with utf8mb4, with latin1
    TYPE_CASES = [
        ("TINYINT", 1, 1), ("TINYINT UNSIGNED", 501, 501), ("SMALLINT", 2, 2),
        ("SMALLINT UNSIGNED", 502, 502), ("MEDIUMINT", 9, 9), ("MEDIUMINT UNSIGNED", 509, 509),
        ("INT", 3, 3), ("INT UNSIGNED", 503, 503), ("BIGINT", 8, 8), ("BIGINT UNSIGNED", 508, 508),
        ("FLOAT", 4, 4), ("DOUBLE", 5, 5), ("DECIMAL(10,2)", 246, 246), ("DATE", 10, 10),
        ("TIME", 11, 11), ("DATETIME", 12, 12), ("TIMESTAMP NULL", 7, 7), ("YEAR", 13, 13),
        ("BIT(3)", 16, 16), ("CHAR(4)", 254, 254), ("VARCHAR(30)", 253, 253),
        ("BINARY(4)", 600, 600), ("VARBINARY(30)", 601, 601),
        ("TINYBLOB", 249, 249), ("BLOB", 252, 252), ("MEDIUMBLOB", 250, 250), ("LONGBLOB", 251, 251),
        ("TINYTEXT", 749, 749), ("TEXT", 752, 752), ("MEDIUMTEXT", 750, 750), ("LONGTEXT", 751, 751),
        ("ENUM('a','b')", 247, 247), ("SET('a','b')", 248, 248),
    ]
    CATALOGUE_CODES = {16, 1, 501, 8, 508, 252, 251, 249, 250, 601, 600, 752, 750, 751, 749, 254,
                       246, 3, 503, 9, 509, 2, 502, 5, 4, 10, 11, 13, 12, 7, 253, 247, 248}

    def test_type_codes(self):
        s = utf8_session(db=TEST_DB)
        cols = ", ".join("c%d %s" % (i, t) for i, (t, _, _) in enumerate(self.TYPE_CASES))
        parse_reply(s.qry("CREATE TABLE types (%s)" % cols))
        latin = Session()
        parse_reply(latin.login(db=TEST_DB))
        for sess, idx in ((s, 1), (latin, 2)):
            descs, _, _ = result_set(sess.qry("SELECT * FROM types"))
            for d, case in zip(descs, self.TYPE_CASES):
                with self.subTest(type=case[0], charset=idx):
                    self.assertEqual(d["type"], case[idx])
                    self.assertIn(d["type"], self.CATALOGUE_CODES)
        descs, _, _ = result_set(s.qry("SELECT NULL, 1.5, 'x', CAST(2 AS UNSIGNED), NOW()"))
        for d in descs:
            self.assertIn(d["type"], self.CATALOGUE_CODES)


class WriterTest(unittest.TestCase):
    """The JSON writer: escapes, NULL, the word "timeout" and bytes of the character set."""

    def test_values_round_trip(self):
        s = utf8_session(db=TEST_DB)
        parse_reply(s.qry("CREATE TABLE esc (id INT PRIMARY KEY, t TEXT, b BLOB)"))
        control = bytes(range(0, 32)) + b"\x7f"
        cases = [
            (1, b'quote " and backslash \\ and slash /'),
            (2, control),
            (3, b"timeout"),
            (4, b"ttimeoutimeout TIMEOUT Timeout time out"),
            (5, b"\timeout"),                   # a tab before "imeout"
            (6, b"\\timeout"),                  # a backslash before "timeout"
            (7, "Zoë 東京 😀".encode()),
            (8, b""),
            (9, b"NULL"),
            (10, None),
        ]
        for i, v in cases:
            lit = "NULL" if v is None else "X'%s'" % v.hex()
            parse_reply(s.qry("INSERT INTO esc VALUES (%d, CONVERT(%s USING utf8mb4), %s)" % (i, lit, lit)))
        parse_reply(s.qry("INSERT INTO esc VALUES (11, 'x', X'00FF80C3')"))
        body = s.qry("SELECT id, t, b, t AS timeout FROM esc ORDER BY id")
        self.assertNotIn(b"timeout", body)
        descs, rows, _ = result_set(body)
        self.assertEqual(descs[3]["name"], b"timeout")
        got = {int(r[0]): (r[1], r[2]) for r in rows}
        for i, v in cases:
            with self.subTest(i=i):
                self.assertEqual(got[i], (v, v))
        self.assertEqual(got[11][1], b"\x00\xff\x80\xc3")
        self.assertIn(b'"2":null', body)
        self.assertIn(b'"1":"NULL"', body)
        self.assertIn("Zoë 東京 😀".encode(), body)  # bytes of the charset travel as they are

    def test_mode_pins_the_session_sql_mode(self):
        s = Session()
        parse_reply(s.login())
        for mode, get in (("NO_BACKSLASH_ESCAPES", False), ("ANSI_QUOTES,STRICT_ALL_TABLES", True), ("", False)):
            rows = result_set(s.qry("SELECT @@SESSION.sql_mode", mode=mode, get=get))[1]
            self.assertEqual(rows, [[mode.encode()]])
        # The value is checked, never spliced into SQL as it came.
        for bad in ("x'; DROP TABLE t; --", "ANSI QUOTES", "A\\"):
            body = s.qry("SELECT 1", mode=bad)
            self.assertEqual(body, b"Invalid SQL mode")
        # A mode the server does not know fails the statement instead of running it otherwise.
        self.assertIn(b"sql_mode", s.qry("SELECT 1", mode="NO_SUCH_MODE"))

    def test_latin1_session_sends_latin1_bytes(self):
        s = Session()
        parse_reply(s.login())
        rows = result_set(s.qry("SELECT name, city FROM customers WHERE id = 2"))[1]
        self.assertEqual(rows, [["Zoë Müller".encode("latin-1"), "Zürich".encode("latin-1")]])
        # A session that connected with utf=1 keeps utf8mb4 for requests without utf.
        u = utf8_session()
        self.assertEqual(result_set(u.qry("SELECT city FROM customers WHERE id = 2"))[1],
                         [["Zürich".encode()]])


class LimitedTest(unittest.TestCase):
    SQL = "SELECT seq, REPEAT('x', 50) AS pad FROM seq_1_to_400"

    def test_every_result_is_sent_whole(self):
        # The statement runs once: the budget bounds what the script holds, never the reply.
        for maxmem in (10, 2000, 10240000, 0):
            s = utf8_session(maxmem=maxmem)
            body = s.qry(self.SQL)
            descs, rows, limited = result_set(body)
            self.assertEqual((len(rows), limited), (400, False), maxmem)
            self.assertEqual([int(r[0]) for r in rows], list(range(1, 401)))
            self.assertGreater(len(body), 2000)

    def test_a_failure_after_the_result_fails_the_reply(self):
        # A procedure's statements after its first result: their error is never a complete result.
        root_sql("CREATE TABLE lt_dup (a INT PRIMARY KEY);\nDELIMITER //\n"
                 "CREATE PROCEDURE lt_small() BEGIN SELECT 1 AS x; INSERT INTO lt_dup VALUES (1), (1); END//\n"
                 "CREATE PROCEDURE lt_large() BEGIN SELECT seq FROM seq_1_to_100000; "
                 "INSERT INTO lt_dup VALUES (2), (2); END//\n"
                 "CREATE PROCEDURE lt_two() BEGIN SELECT 1 AS x; SELECT 2 AS y; END//", TEST_DB)
        s = utf8_session(db=TEST_DB)
        try:
            cases = [
                # (statement, whether the reply had begun, its rows when whole)
                ("CALL lt_small()", False, None),
                ("CALL lt_large()", True, None),
                ("CALL lt_two()", False, [[b"1"]]),
            ]
            for sql, begun, rows in cases:
                with self.subTest(sql):
                    body = s.qry(sql)
                    if rows is not None:
                        self.assertEqual(result_set(body)[1], rows)
                    elif begun:
                        self.assertTrue(body.startswith(b'{"RESULTSET":'), body[:100])
                        self.assertFalse(body.endswith(b"]}"), body[-100:])
                    else:
                        self.assertIn(b"Duplicate entry", body)
                        self.assertFalse(body.startswith(b"{"), body)
        finally:
            root_sql("DROP TABLE lt_dup; DROP PROCEDURE lt_small; DROP PROCEDURE lt_large; DROP PROCEDURE lt_two",
                     TEST_DB)

    def test_continuation_of_an_older_driver(self):
        # A driver that still asks for the rest of a result gets it, also after a semicolon.
        s = utf8_session(maxmem=2000)
        for text in ("%s LIMIT 390,%s", "%s ; LIMIT 390,%s"):
            descs, rows, limited = result_set(s.qry(text % (self.SQL, SUFFIX)))
            self.assertEqual([int(r[0]) for r in rows], list(range(391, 401)), text)


class TimeoutTest(unittest.TestCase):
    def mariadb(self, sql):
        # A second database connection, outside the script: the PHP server may queue an HTTP
        # request behind the sleeping one.
        env = dict(os.environ, MYSQL_PWD=ENV["ZELVARIN_DB_PASSWORD"])
        out = subprocess.run(["mariadb", "--no-defaults", "-h", "127.0.0.1", "-P", ENV["ZELVARIN_DB_PORT"],
                              "-u", ENV["ZELVARIN_DB_USER"], "-N", "-B", "-e", sql],
                             env=env, capture_output=True, timeout=30, check=True)
        return out.stdout.decode().split()

    def test_killed_statement_is_an_error_and_the_session_goes_on(self):
        s = utf8_session()
        result = {}
        probe = "SELECT SLEEP(20) AS zv_probe_%d" % os.getpid()
        worker = threading.Thread(target=lambda: result.setdefault("body", s.qry(probe)))
        worker.start()
        victim = None
        for _ in range(200):
            ids = self.mariadb("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = '%s'" % probe)
            if ids:
                victim = ids[0]
                break
            time.sleep(0.05)
        self.assertIsNotNone(victim, "probe query not seen")
        self.mariadb("KILL " + victim)
        worker.join(30)
        # The statement may have run: an error text, never "timeout", which would have it resent.
        body = result.get("body")
        self.assertTrue(body.startswith(b"The connection to the database was lost while the statement ran; "
                                        b"it may or may not have completed: Error "), body)
        self.assertNotIn(b"timeout", body)
        self.assertEqual(result_set(s.qry("SELECT 1"))[1], [[b"1"]])

        # reconnect answers a JSON object; the session (and its utf8mb4) goes on.
        again = s.login(cmd="reconnect")
        head = parse_reply(again)
        self.assertEqual(head["DBTYPE"], b"MySQL")
        self.assertEqual(head["CHARSET"], b"utf8mb4")
        self.assertNotIn("DATABASES", head.keys())
        self.assertEqual(result_set(s.qry("SELECT city FROM customers WHERE id = 2"))[1],
                         [["Zürich".encode()]])

    def test_reconnect_after_the_session_is_gone(self):
        s = Session()
        self.assertEqual(s.qry("SELECT 1"), b"timeout")
        head = parse_reply(s.login(cmd="reconnect"))
        self.assertEqual(head["CHARSET"], b"latin1")
        self.assertEqual(result_set(s.qry("SELECT DATABASE()"))[1], [[b"zelvarin_demo"]])
        bad = Session().login(cmd="reconnect", pwd="wrong")
        self.assertFalse(bad.startswith(b"{"))
        # A reconnect that asks for utf8mb4 gets it, also when the old session is gone.
        fresh = Session()
        self.assertEqual(parse_reply(fresh.login(cmd="reconnect", utf=True))["CHARSET"], b"utf8mb4")
        self.assertEqual(result_set(fresh.qry("SELECT city FROM customers WHERE id = 2"))[1],
                         [["Zürich".encode()]])


class RequestIdTest(unittest.TestCase):
    """Replies marked as the script's, statements run once per request id, and cancels."""

    def setUp(self):
        self.s = utf8_session(db=TEST_DB)
        self.table = "rid_%d" % threading.get_ident()
        parse_reply(self.s.qry("CREATE TABLE %s (id INT, v VARCHAR(20)) ENGINE=InnoDB" % self.table))

    def tearDown(self):
        self.s.qry("DROP TABLE IF EXISTS " + self.table)

    def count(self, where=""):
        return result_set(self.s.qry("SELECT COUNT(*) FROM %s %s" % (self.table, where)))[1][0][0]

    def cancel(self, rid, session=None):
        return (session or self.s).send([("cmd", "cancel"), ("rid", rid)])

    def test_every_reply_of_the_script_is_marked(self):
        for name, session, params in [
                ("login", Session(), None),
                ("result", self.s, [("cmd", "qry"), ("qry", "SELECT 1")]),
                ("database error", self.s, [("cmd", "qry"), ("qry", "SELEC 1")]),
                ("expired login", Session(), [("cmd", "qry"), ("qry", "SELECT 1")]),
                ("unknown command", self.s, [("cmd", "nope")]),
                ("cancel", self.s, [("cmd", "cancel"), ("rid", "99")])]:
            with self.subTest(name):
                if params is None:
                    session.login()
                else:
                    session.send(params)
                self.assertEqual(session.headers.get("X-Zelvarin-Script"), "1")

    def test_a_request_id_runs_once(self):
        insert = "INSERT INTO %s VALUES (1, 'a')" % self.table
        self.assertEqual(parse_reply(self.s.qry(insert, rid="1")).members, [("AFFECTED", 1)])
        self.assertEqual(self.s.qry(insert, rid="1"), b"already received")
        self.assertEqual(parse_reply(self.s.qry(insert, rid="2")).members, [("AFFECTED", 1)])
        # Without an id (an older driver) every request runs.
        parse_reply(self.s.qry(insert))
        self.assertEqual(self.count(), b"3")
        for bad in ("x", "1 OR 1", "-1", "1" * 21):
            with self.subTest(bad):
                self.assertEqual(self.s.qry(insert, rid=bad), b"Bad request id")
        self.assertEqual(self.count(), b"3")
        # Another login has its own ids.
        other = utf8_session(db=TEST_DB)
        self.assertEqual(parse_reply(other.qry(insert, rid="1")).members, [("AFFECTED", 1)])

    def test_a_repeat_after_a_statement_longer_than_the_lifetime_runs_nothing(self):
        # The store counts whole seconds: the statement outlasts the lifetime by two.
        server = ExtraServer(settings="$s['session_lifetime'] = 3;")
        try:
            for name, first, state in [
                    ("ran", lambda s: s.qry("INSERT INTO %s SELECT 1, SLEEP(5)" % self.table, rid="1"),
                     b"already received"),
                    ("cancelled", lambda s: (s.send([("cmd", "cancel"), ("rid", "1")]), time.sleep(5)),
                     b"The statement was cancelled before it ran")]:
                with self.subTest(name):
                    s = Session(server.url)
                    parse_reply(s.login(db=TEST_DB))
                    first(s)
                    # A repeat (the client's resend on a fresh connection) finds the login expired.
                    self.assertEqual(s.qry("INSERT INTO %s VALUES (2, 'b')" % self.table, rid="1"), state)
                    self.assertEqual(s.qry("SELECT 1", rid="2"), b"timeout")
            self.assertEqual(self.count(), b"1")
        finally:
            server.close()

    def test_cancel_stops_the_running_statement(self):
        result = {}
        probe = "INSERT INTO %s SELECT 1000, CONCAT('slept', SLEEP(5))" % self.table
        worker = threading.Thread(target=lambda: result.setdefault("body", self.s.qry(probe, rid="5")))
        worker.start()
        for _ in range(200):
            if TimeoutTest.mariadb(self, "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = \"%s\"" % probe):
                break
            time.sleep(0.05)
        self.assertEqual(parse_reply(self.cancel("5")).members, [("CANCEL", b"stopped")])
        worker.join(30)
        self.assertIn(b"Error 1317", result.get("body"))
        self.assertEqual(self.count(), b"0")
        # Once it has ended there is nothing to stop.
        self.assertEqual(parse_reply(self.cancel("5")).members, [("CANCEL", b"ended")])
        # Another login cannot reach it.
        self.assertEqual(self.cancel("5", Session()), b"timeout")

    def test_cancel_before_the_statement_keeps_it_from_running(self):
        self.assertEqual(parse_reply(self.cancel("7")).members, [("CANCEL", b"before")])
        self.assertEqual(parse_reply(self.cancel("7")).members, [("CANCEL", b"before")])
        body = self.s.qry("INSERT INTO %s VALUES (7, 'x')" % self.table, rid="7")
        self.assertEqual(body, b"The statement was cancelled before it ran")
        self.assertEqual(self.count(), b"0")
        self.assertEqual(self.cancel(""), b"No request id given")


class HostLimitsTest(unittest.TestCase):
    """The script under a host's own php.ini values, https front and session settings."""

    def test_result_larger_than_the_memory_limit_streams(self):
        # Rows go out as they are read: a reply twice PHP's memory_limit arrives whole.
        server = ExtraServer(ini=["memory_limit=32M"])
        try:
            s = Session(server.url)
            parse_reply(s.login(utf=True, maxmem=0))
            body = s.qry("SELECT seq, REPEAT('x', 1000) AS pad FROM seq_1_to_64000")
            self.assertGreater(len(body), 60 << 20)
            descs, rows, limited = result_set(body)
            self.assertEqual((len(rows), limited), (64000, False))
            self.assertEqual((rows[-1][0], rows[-1][1]), (b"64000", b"x" * 1000))
        finally:
            server.close()

    def test_body_beyond_post_max_size_is_named(self):
        server = ExtraServer(ini=["post_max_size=2K"])
        try:
            s = Session(server.url)
            parse_reply(s.login())
            self.assertTrue(s.qry("SELECT '%s'" % ("x" * 1500)).startswith(b"{"))
            body = s.qry("SELECT '%s'" % ("x" * 3000))
            self.assertRegex(body, rb"^Request too large for the script: \d+ bytes, more than PHP's post_max_size "
                                   rb"\(2K\)$")
            self.assertEqual(Session(server.url).send([("cmd", "qry"), ("qry", "x" * 3000)])[:26],
                             b"Request too large for the ")
        finally:
            server.close()

    def test_cookie_is_secure_over_https(self):
        server = ExtraServer(https=True)
        try:
            s = Session(server.url)
            parse_reply(s.login())
            self.assertEqual(len(s.set_cookies), 1)
            self.assertIn("; secure;", s.set_cookies[0])
        finally:
            server.close()

    def test_idle_sessions_expire_and_are_removed(self):
        # The store counts whole seconds: the waits leave a second of margin either way.
        server = ExtraServer(settings="$s['session_lifetime'] = 3;")
        try:
            idle, used = Session(server.url), Session(server.url)
            parse_reply(idle.login())
            parse_reply(used.login())
            self.assertEqual(len(server.sessions()), 2)
            for _ in range(5):
                time.sleep(0.9)
                self.assertTrue(used.qry("SELECT 1").startswith(b"{"))
            # Past the lifetime the idle session is gone, and the file with it; the used one lives.
            self.assertEqual(idle.qry("SELECT 1"), b"timeout")
            self.assertEqual(len(server.sessions()), 1)
            self.assertTrue(used.qry("SELECT 1").startswith(b"{"))
            # A login collects every session idle past the lifetime.
            time.sleep(4.5)
            fresh = Session(server.url)
            parse_reply(fresh.login())
            self.assertEqual(server.sessions(), ["sess_" + fresh.cookies()["ZELVARINSESSION"].split(".")[0]])
            self.assertEqual(used.qry("SELECT 1"), b"timeout")
        finally:
            server.close()


def root_sql(sql, db=None):
    """Rows of SQL run as root with the mariadb client, outside the script."""
    out = subprocess.run(["mariadb", "--defaults-file=" + ENV["ZELVARIN_DB_ROOT_CNF"], "-N", "-B"]
                         + ([db] if db else []), input=sql,
                         check=True, capture_output=True, text=True, timeout=60)
    return out.stdout.splitlines()


def root_password():
    with open(ENV["ZELVARIN_DB_ROOT_CNF"]) as f:
        return re.search(r"^password=(.*)$", f.read(), re.M).group(1)


class ReadOnlyTest(unittest.TestCase):
    """A read-only script runs reads only, whatever form a statement takes; it logs in as root
    here, so that the database itself would allow every write, file and setting."""

    DB = TEST_DB + "_ro"
    DB2 = TEST_DB + "_ro2"
    USER = "zv_ro_%d" % os.getpid()

    @classmethod
    def setUpClass(cls):
        cls.files = tempfile.mkdtemp(prefix="zelvarin-ro-")
        os.chmod(cls.files, 0o777)
        cls.infile = os.path.join(cls.files, "rows.txt")
        with open(cls.infile, "w") as f:
            f.write("506\n")
        root_sql("CREATE DATABASE `%s`; USE `%s`; CREATE TABLE t (a INT PRIMARY KEY); INSERT INTO t VALUES (1), (2);\n"
                 "DELIMITER //\nCREATE PROCEDURE p() BEGIN SET SESSION TRANSACTION READ WRITE; "
                 "INSERT INTO t VALUES (503); END//" % (cls.DB, cls.DB))
        # Stored functions run with their definer's rights, where the session's READ ONLY
        # transaction stops table writes but neither settings nor files.
        root_sql("CREATE DATABASE `{db2}`;\nDELIMITER //\n"
                 "CREATE FUNCTION f() RETURNS INT MODIFIES SQL DATA BEGIN SET SESSION TRANSACTION READ WRITE; "
                 "INSERT INTO t VALUES (513); RETURN 1; END//\n"
                 "CREATE FUNCTION fg() RETURNS INT BEGIN SET GLOBAL max_connections = 155; RETURN 1; END//\n"
                 "CREATE FUNCTION fo() RETURNS INT BEGIN SELECT 514 INTO OUTFILE '{out}'; RETURN 1; END//\n"
                 "CREATE FUNCTION `g h`(x INT) RETURNS INT BEGIN SET GLOBAL max_connections = 156; RETURN x; END//\n"
                 "CREATE FUNCTION `max`(x INT) RETURNS INT BEGIN SET GLOBAL max_connections = 157; RETURN x; END//\n"
                 "CREATE AGGREGATE FUNCTION agg(x INT) RETURNS INT BEGIN DECLARE s INT DEFAULT 0; "
                 "DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN SET GLOBAL max_connections = 158; RETURN s; END; "
                 "LOOP FETCH GROUP NEXT ROW; SET s = s + x; END LOOP; END//\n"
                 "CREATE FUNCTION `{db2}`.f2() RETURNS INT BEGIN SET GLOBAL max_connections = 159; RETURN 1; END//\n"
                 "DELIMITER ;\n"
                 # Views in a schema of their own, which the listings of the first one do not show.
                 "USE `{db2}`; CREATE VIEW vf AS SELECT `{db}`.fg() AS x; CREATE VIEW vv AS SELECT x FROM vf;\n"
                 "CREATE VIEW `v o` AS SELECT `{db}`.fo() AS x; CREATE VIEW vm AS SELECT `{db}`.`max`(a) AS m FROM `{db}`.t;\n"
                 "CREATE VIEW v2 AS SELECT f2() AS x; CREATE VIEW vx AS SELECT x FROM v2;\n"
                 "CREATE VIEW vc AS SELECT a, CONCAT('v', a) AS c, COUNT(*) OVER () AS n, 'it''s \\\\ (' AS q FROM `{db}`.t;\n"
                 "CREATE VIEW vcc AS SELECT c FROM vc;\n"
                 "CREATE VIEW vj AS WITH c (x) AS (SELECT 1) SELECT x, j.v FROM c, "
                 "JSON_TABLE('[2]', '$[*]' COLUMNS (v INT PATH '$')) j;\n"
                 "CREATE USER {user}@'127.0.0.1' IDENTIFIED BY '{user}'; CREATE USER {user}@localhost IDENTIFIED BY '{user}';\n"
                 "GRANT SELECT ON `{db}`.* TO {user}@'127.0.0.1'; GRANT SELECT ON `{db}`.* TO {user}@localhost;\n"
                 "GRANT SELECT ON `{db2}`.* TO {user}@'127.0.0.1'; GRANT SELECT ON `{db2}`.* TO {user}@localhost;\n"
                 "GRANT SHOW VIEW ON `{db2}`.vc TO {user}@'127.0.0.1'; GRANT SHOW VIEW ON `{db2}`.vc TO {user}@localhost;"
                 .format(db=cls.DB, db2=cls.DB2, out=os.path.join(cls.files, "f1"), user=cls.USER), cls.DB)
        root_sql("SET sql_mode = ORACLE;\nDELIMITER //\nCREATE PACKAGE pk AS FUNCTION f RETURN INT; END;//\n"
                 "CREATE PACKAGE BODY pk AS FUNCTION f RETURN INT AS BEGIN SET GLOBAL max_connections = 160; RETURN 1; "
                 "END; END;//", cls.DB)
        cls.max_connections = root_sql("SELECT @@GLOBAL.max_connections")
        cls.server = ExtraServer(settings="$s['readonly'] = true;")

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        root_sql("DROP DATABASE IF EXISTS `%s`; DROP DATABASE IF EXISTS `%s`; SET GLOBAL max_connections = %s; "
                 "DROP USER IF EXISTS %s@'127.0.0.1', %s@localhost"
                 % (cls.DB, cls.DB2, cls.max_connections[0], cls.USER, cls.USER))
        shutil.rmtree(cls.files, ignore_errors=True)

    def session(self, user="root", pwd=None):
        s = Session(self.server.url)
        doc = parse_reply(s.send([("cmd", "connect"), ("user", user), ("pwd", root_password() if pwd is None else pwd),
                                  ("server", ENV["ZELVARIN_DB_SERVER"]), ("db", self.DB), ("maxmem", "10240000")]))
        self.assertEqual(doc["READONLY"], 1)
        return s

    def out(self, name):
        return os.path.join(self.files, name)

    def test_writes_in_any_form_are_refused_before_the_database(self):
        s = self.session()
        out = self.out
        cases = [
            # (statement, mode= or None, what the refusal names)
            ("SET STATEMENT tx_read_only=0 FOR INSERT INTO t VALUES (501)", None, b"only SELECT"),
            ("/* c */SET\tSTATEMENT transaction_read_only = 0 FOR INSERT INTO t VALUES (501)", None, b"only SELECT"),
            ("BEGIN NOT ATOMIC SET SESSION TRANSACTION READ WRITE; INSERT INTO t VALUES (502); END", None,
             b"only SELECT"),
            ("begin not atomic set session transaction read write; drop table t; end", None, b"only SELECT"),
            ("CALL p()", None, b"only SELECT"),
            (" \n call `p`", None, b"only SELECT"),
            ("SELECT 504 INTO OUTFILE '%s'" % out("o1"), None, b"INTO"),
            ("SELECT 505 INTO DUMPFILE '%s'" % out("o2"), None, b"INTO"),
            ("SELECT 1.5INTO OUTFILE '%s'" % out("o3"), None, b"INTO"),
            ("SELECT a FROM t UNION SELECT 7 INTO OUTFILE '%s'" % out("o4"), None, b"INTO"),
            ("WITH c AS (SELECT 1) SELECT * FROM c INTO OUTFILE '%s'" % out("o5"), None, b"INTO"),
            ("SELECT 1 INTO @x", None, b"INTO"),
            ("SELECT 1 /*!INTO OUTFILE '%s'*/" % out("o6"), None, b"executable comments"),
            ("SELECT 1 /*M!100000 INTO OUTFILE '%s' */" % out("o7"), None, b"executable comments"),
            ("/*!SET GLOBAL max_connections = 152*/", None, b"executable comments"),
            ("SELECT 1 # \nINTO OUTFILE '%s'" % out("o8"), None, b"INTO"),
            ("SELECT 1 --\tx\nINTO OUTFILE '%s'" % out("o9"), None, b"INTO"),
            ("SELECT 1 --INTO OUTFILE '%s'" % out("o10"), None, b"INTO"),
            ("SELECT 1 --- '\n1 INTO OUTFILE '%s' -- '" % out("o15"), None, b"INTO"),
            # A backslash ends the string when backslashes do not escape, and "[" opens a name in MSSQL mode.
            ("SELECT '\\' INTO OUTFILE '%s' -- '" % out("o11"), "NO_BACKSLASH_ESCAPES", b"INTO"),
            ("SELECT '\\' INTO OUTFILE '%s' -- '" % out("o12"), None, b"INTO"),
            ("SELECT [a'] FROM (SELECT 1 AS [a']) d INTO OUTFILE '%s' -- ']" % out("o13"), "MSSQL",
             b"control bytes"),
            ("SELECT 1 \x00INTO OUTFILE '%s'" % out("o14"), None, b"control bytes"),
            # 0xA0 is a blank of latin1, the session's character set here.
            (b"SELECT 1\xa0INTO OUTFILE '%s'" % out("o16").encode(), None, b"INTO"),
            ("SET GLOBAL max_connections = 152", None, b"only SELECT"),
            ("set/**/global max_connections=153", None, b"only SELECT"),
            ("SET @@GLOBAL.max_connections = 154", None, b"only SELECT"),
            ("SET SESSION TRANSACTION READ WRITE", None, b"only SELECT"),
            ("SET SESSION tx_read_only = 0", None, b"only SELECT"),
            ("SET transaction_read_only = OFF", None, b"only SELECT"),
            ("START TRANSACTION READ WRITE", None, b"only SELECT"),
            ("LOAD DATA INFILE '%s' INTO TABLE t" % self.infile, None, b"only SELECT"),
            ("HANDLER t OPEN", None, b"only SELECT"),
            ("PREPARE s FROM 'INSERT INTO t VALUES (507)'", None, b"only SELECT"),
            ("EXECUTE IMMEDIATE 'SET STATEMENT tx_read_only=0 FOR INSERT INTO t VALUES (508)'", None,
             b"only SELECT"),
            ("DO 1", None, b"only SELECT"),
            ("ANALYZE TABLE t", None, b"only SELECT"),
            ("EXPLAIN ANALYZE DELETE FROM t", None, b"only SELECT"),
            ("WITH c AS (SELECT 1) DELETE FROM t", None, b"only SELECT"),
            ("SELECT 1; INSERT INTO t VALUES (509)", None, b"one statement"),
            ("SHOW TABLES;\nDROP TABLE t", None, b"one statement"),
            # Refused by the session's READ ONLY transaction before; now before the database.
            ("INSERT INTO t VALUES (510)", None, b"only SELECT"),
            ("  -- c\n  iNsErT INTO t VALUES (511)", None, b"only SELECT"),
            ("(INSERT INTO t VALUES (512))", None, b"only SELECT"),
            ("UPDATE t SET a = a + 100", None, b"only SELECT"),
            ("DELETE FROM t", None, b"only SELECT"),
            ("REPLACE INTO t VALUES (1)", None, b"only SELECT"),
            ("DROP TABLE t", None, b"only SELECT"),
            ("CREATE TABLE t2 (a INT)", None, b"only SELECT"),
            ("CREATE TEMPORARY TABLE t3 (a INT)", None, b"only SELECT"),
            ("TRUNCATE t", None, b"only SELECT"),
            # Stored functions, called in any form or through views.
            ("SELECT f()", None, b"stored function `%s`.`f`" % self.DB.encode()),
            ("SELECT fg()", None, b"stored function"),
            ("SELECT fo()", None, b"stored function"),
            ("select FG ( )", None, b"stored function"),
            ("SELECT a FROM t WHERE a = fg/* c */\n()", None, b"stored function"),
            ("SELECT `g h`(1)", None, b"stored function `%s`.`g h`" % self.DB.encode()),
            ("SELECT `g h` (1)", None, b"stored function"),
            ("SELECT max (a) FROM t", None, b"stored function"),
            ("SELECT `max`(a) FROM t", None, b"stored function"),
            ("SELECT agg(a) FROM t", None, b"stored function"),
            ("SELECT %s.f2()" % self.DB2, None, b"stored function"),
            ("SELECT `%s` . `f2` ( )" % self.DB2, None, b"stored function"),
            ('SELECT "%s"."f2"()' % self.DB2, "ANSI_QUOTES", b"stored function"),
            ("SELECT pk.f() FROM DUAL", "ORACLE", b"stored function `%s`.`pk`" % self.DB.encode()),
            (b"SELECT fg\xa0()", None, b"stored function `%s`.`fg`" % self.DB.encode()),
            (b"SELECT 1 FROM t WHERE a = 1\xa0OR\xa0\xa0fg\xa0() = 1", None, b"stored function"),
            (b"SELECT \xa0%s\xa0.\xa0f2\xa0()" % self.DB2.encode(), None, b"stored function `%s`.`f2`" % self.DB2.encode()),
            (b"SELECT x FROM %s.vf\xa0" % self.DB2.encode(), None, b"which calls a stored function"),
            (b"SELECT 1 AS " + b"e\xe9" * 17, None, b"too many characters beyond ASCII"),
            ("SHOW TABLES WHERE fg() = 1", None, b"stored function"),
            ("SELECT x FROM %s.vf" % self.DB2, None, b"view `%s`.`vf`, which calls a stored function" % self.DB2.encode()),
            ("SELECT * FROM `%s`.vv" % self.DB2, None, b"view `%s`.`vf`" % self.DB2.encode()),
            ("SELECT a FROM t WHERE a IN (SELECT x FROM %s . v2)" % self.DB2, None, b"which calls a stored function"),
            (b"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM %s.vf\xa0)" % self.DB2.encode(), None,
             b"which calls a stored function"),
        ]
        for sql, mode, reason in cases:
            with self.subTest(sql=sql, mode=mode):
                body = s.qry(sql, mode=mode)
                self.assertTrue(body.startswith(b"The data source is read-only: "), body)
                self.assertIn(reason, body)
                self.assertTrue(body.endswith(b"; the statement was not run"), body)
        self.assertEqual(root_sql("SELECT a FROM t ORDER BY a", self.DB), ["1", "2"])
        self.assertEqual(root_sql("SELECT @@GLOBAL.max_connections"), self.max_connections)
        self.assertEqual(sorted(os.listdir(self.files)), ["rows.txt"])

    def test_statements_without_a_mode_are_read_as_the_server_may_read_them(self):
        s = self.session()
        cases = [
            # (statement, what the refusal names): a server whose own mode holds NO_BACKSLASH_ESCAPES
            # and ANSI_QUOTES ends the string at the backslash and reads "..." as a function or view
            # (the server's mode is not changed here, which other tests on the stack would see).
            ("SELECT '\\', \"fg\"() -- '", b"stored function `%s`.`fg`" % self.DB.encode()),
            ("SELECT '\\', x FROM \"%s\".\"vf\" -- '" % self.DB2, b"which calls a stored function"),
        ]
        for sql, reason in cases:
            with self.subTest(sql=sql):
                body = s.qry(sql)
                self.assertTrue(body.startswith(b"The data source is read-only: "), body)
                self.assertIn(reason, body)
        self.assertEqual(root_sql("SELECT @@GLOBAL.max_connections"), self.max_connections)

    def test_views_that_call_stored_functions_are_not_run(self):
        s = self.session()
        cases = [
            # (statement, what the refusal names); the statements run in the views' schema.
            ("SELECT x FROM vf", b"view `%s`.`vf`, which calls a stored function"),
            ("SELECT * FROM vv", b"view `%s`.`vf`, which calls a stored function"),
            ("SELECT * FROM `v o`", b"view `%s`.`v o`, which calls a stored function"),
            ("SELECT m FROM vm", b"view `%s`.`vm`, which calls a stored function"),
            ("SELECT x FROM v2", b"view `%s`.`v2`, which calls a stored function"),
            ("SELECT * FROM vx", b"view `%s`.`v2`, which calls a stored function"),
            ("SELECT * FROM (SELECT x FROM vf) d", b"which calls a stored function"),
            ("WITH c AS (SELECT x FROM vv) SELECT * FROM c", b"which calls a stored function"),
            ("SELECT (SELECT x FROM `vf`)", b"which calls a stored function"),
            ("EXPLAIN SELECT * FROM vx", b"which calls a stored function"),
            # A package function of another schema, named in full.
            ("SELECT %s.pk.f()" % self.DB, b"stored function `" + self.DB.encode() + b"`.`pk`"),
            ("SELECT `%s` . pk . `f` ()" % self.DB, b"stored function `" + self.DB.encode() + b"`.`pk`"),
        ]
        for sql, reason in cases:
            with self.subTest(sql=sql):
                body = s.qry(sql, db=self.DB2)
                self.assertTrue(body.startswith(b"The data source is read-only: "), body)
                self.assertIn(reason.replace(b"%s", self.DB2.encode()), body)
                self.assertTrue(body.endswith(b"; the statement was not run"), body)
        self.assertEqual(root_sql("SELECT @@GLOBAL.max_connections"), self.max_connections)
        self.assertEqual(sorted(os.listdir(self.files)), ["rows.txt"])

    def test_views_and_functions_the_login_cannot_read_are_not_run(self):
        s = self.session(self.USER, self.USER)
        cases = [
            # (statement, what the reply says or None for a result set)
            ("SELECT c FROM %s.vcc" % self.DB2, b"The data source is read-only: the statement reads the view `%s`.`vcc`, "
             b"whose definition this login may not read" % self.DB2.encode()),
            ("SELECT c FROM %s.vc" % self.DB2, None),
            ("SELECT x FROM %s.vf" % self.DB2, b"The data source is read-only: the statement reads the view"),
            ("SELECT fg()", b"execute command denied"),
            ("SELECT CONCAT(a), COUNT(*) FROM t GROUP BY a", None),
        ]
        for sql, text in cases:
            with self.subTest(sql=sql):
                body = s.qry(sql)
                if text is None:
                    result_set(body)
                else:
                    self.assertIn(text, body)
        self.assertEqual(root_sql("SELECT @@GLOBAL.max_connections"), self.max_connections)

    def test_reads_still_run(self):
        s = self.session()
        cases = [
            ("SELECT a FROM t ORDER BY a", None, [[b"1"], [b"2"]]),
            ("  /* c */ select a from t where a = 1 -- x\n", None, [[b"1"]]),
            ("# c\nSELECT 'INSERT INTO t VALUES (1); /*!', \"into\", `a` FROM t WHERE a = 2;", None,
             [[b"INSERT INTO t VALUES (1); /*!", b"into", b"2"]]),
            ("SELECT 'it''s \\' -- ', a FROM t WHERE a = 2", None, [[b"it's ' -- ", b"2"]]),
            ("SELECT 'C:\\', a FROM t WHERE a = 2", "NO_BACKSLASH_ESCAPES", [[b"C:\\", b"2"]]),
            ("SELECT \"a\" FROM t WHERE a = 2", "ANSI_QUOTES", [[b"2"]]),
            ("WITH RECURSIVE c (n) AS (SELECT 1 UNION SELECT n + 1 FROM c WHERE n < 3) SELECT n FROM c", None,
             [[b"1"], [b"2"], [b"3"]]),
            ("(SELECT 1) UNION (SELECT 2) ORDER BY 1", None, [[b"1"], [b"2"]]),
            ("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()", None, [[b"t"]]),
            ("SELECT a FROM t ORDER BY a LIMIT 1,18446744073709551615", None, [[b"2"]]),
            ("SELECT a FROM t ORDER BY a; LIMIT 1,18446744073709551615", None, [[b"2"]]),
            ("SHOW TABLES", None, [[b"t"]]),
            ("SHOW FULL COLUMNS FROM `t`", None, None),
            ("SHOW INDEX FROM t", None, None),
            ("SHOW CREATE PROCEDURE p", None, None),
            ("DESC t", None, None),
            ("DESCRIBE `%s`.`t` a" % self.DB, None, None),
            ("EXPLAIN SELECT * FROM t", None, None),
            ("EXPLAIN FORMAT=JSON SELECT * FROM t WHERE a > 1", None, None),
            ("HELP 'SELECT'", None, None),
            # Built-in functions, and views that call only those.
            ("SELECT CONCAT('a', a), NOW() IS NOT NULL, JSON_EXTRACT('{\"k\": 3}', '$.k') FROM t WHERE a = 1", None,
             [[b"a1", b"1", b"3"]]),
            ("SELECT COUNT(*), MIN(a), SUM(a), GROUP_CONCAT(a ORDER BY a) FROM t", None, [[b"2", b"1", b"3", b"1,2"]]),
            ("SELECT concat ('x'), IF(a > 1, 'y', 'n'), CAST(a AS CHAR(3)), LEFT('ab', 1) FROM t WHERE a = 2", None,
             [[b"x", b"y", b"2", b"a"]]),
            ("SELECT a FROM t WHERE a IN (1) AND EXISTS (SELECT 1) AND a NOT IN (SELECT 5)", None, [[b"1"]]),
            (b"SELECT a AS gr\xf6\xdfe, CONCAT(a, '\xe9')\xa0FROM t WHERE a = 1", None, [[b"1", b"1\xe9"]]),
            ("SELECT c, n, q FROM %s.vc ORDER BY c" % self.DB2, None, [[b"v1", b"2", b"it's \\ ("], [b"v2", b"2", b"it's \\ ("]]),
            ("SELECT * FROM `%s`.`vcc` WHERE c = 'v2'" % self.DB2, None, [[b"v2"]]),
            ("SELECT x, v FROM %s.vj" % self.DB2, None, [[b"1", b"2"]]),
            ("SHOW COLUMNS FROM vf FROM %s" % self.DB2, None, None),
            ("DESCRIBE %s.vv" % self.DB2, None, None),
        ]
        for sql, mode, rows in cases:
            with self.subTest(sql=sql, mode=mode):
                descs, got, _ = result_set(s.qry(sql, mode=mode))
                if rows is not None:
                    self.assertEqual(got, rows)
        self.assertEqual(parse_reply(s.qry("USE `%s`" % TEST_DB))["AFFECTED"], 0)


def fcgi_record(kind, content=b""):
    return struct.pack(">BBHHBB", 1, kind, 1, len(content), 0, 0) + content


def fcgi_pairs(params):
    out = b""
    for name, value in params.items():
        name, value = name.encode("latin-1"), value.encode("latin-1")
        for part in (name, value):
            out += bytes([len(part)]) if len(part) < 128 else struct.pack(">I", len(part) | 0x80000000)
        out += name + value
    return out


def fcgi_request(port, params, body):
    """(status, [(header, value)], body) of one FastCGI request to a responder on 127.0.0.1."""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as sock:
        out = fcgi_record(1, struct.pack(">HB5x", 1, 0))
        pairs = fcgi_pairs(params)
        for i in range(0, len(pairs), 65535):
            out += fcgi_record(4, pairs[i:i + 65535])
        out += fcgi_record(4)
        for i in range(0, len(body), 65535):
            out += fcgi_record(5, body[i:i + 65535])
        out += fcgi_record(5)
        sock.sendall(out)
        data = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    stdout, pos = b"", 0
    while pos + 8 <= len(data):
        _, kind, _, length, padding, _ = struct.unpack(">BBHHBB", data[pos:pos + 8])
        if kind == 6:
            stdout += data[pos + 8:pos + 8 + length]
        pos += 8 + length + padding
    head, _, reply = stdout.partition(b"\r\n\r\n")
    headers = [tuple(x.strip() for x in line.split(":", 1)) for line in head.decode("latin-1").split("\r\n") if line]
    status = int(dict(headers).get("Status", "200").split()[0])
    return status, [h for h in headers if h[0] != "Status"], reply


def fpm_binary():
    found = [shutil.which("php-fpm")] + sorted(glob.glob("/usr/sbin/php-fpm*"))
    return next((b for b in found if b), None)


class FpmServer:
    """The script under PHP-FPM with a pool that fixes session.save_path (php_admin_value), as shared
    hosts do, behind a small HTTP front; other applications keep their sessions in the same directory."""

    def __init__(self, settings=""):
        self.dir = tempfile.mkdtemp(prefix="zelvarin-fpm-")
        self.shared = os.path.join(self.dir, "shared")
        os.mkdir(self.shared)
        script = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "server",
                                              "index.php"))
        settings_file = os.path.join(self.dir, "settings.php")
        with open(settings_file, "w") as f:
            f.write("<?php\n$s = include %s;\n%s\nreturn $s;\n"
                    % (php_string(os.path.join(ENV["ZELVARIN_STACK_DIR"], "php", "settings.php")), settings))
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        fpm_port = sock.getsockname()[1]
        sock.close()
        user = "user = root\ngroup = root\n" if os.geteuid() == 0 else ""
        conf = os.path.join(self.dir, "fpm.conf")
        with open(conf, "w") as f:
            f.write("[global]\nerror_log = %s/fpm.log\ndaemonize = no\n[app]\n%slisten = 127.0.0.1:%d\n"
                    "pm = static\npm.max_children = 2\nenv[ZELVARIN_SCRIPT_SETTINGS] = %s\n"
                    "php_admin_value[session.save_path] = %s\nphp_admin_value[error_log] = %s/php.log\n"
                    "php_admin_flag[log_errors] = on\nphp_admin_flag[display_errors] = off\n"
                    % (self.dir, user, fpm_port, settings_file, self.shared, self.dir))
        binary = fpm_binary()
        self.proc = subprocess.Popen([binary, "-F", "-R", "-y", conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

        class Front(http.server.BaseHTTPRequestHandler):
            def handle_one(self, method):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                path, _, query = self.path.partition("?")
                params = {"GATEWAY_INTERFACE": "CGI/1.1", "SERVER_PROTOCOL": "HTTP/1.1", "REQUEST_METHOD": method,
                          "SCRIPT_FILENAME": script, "SCRIPT_NAME": path, "REQUEST_URI": self.path,
                          "QUERY_STRING": query, "SERVER_NAME": "127.0.0.1", "SERVER_PORT": "80",
                          "REMOTE_ADDR": "127.0.0.1", "CONTENT_LENGTH": str(len(body)),
                          "CONTENT_TYPE": self.headers.get("Content-Type", "")}
                if self.headers.get("Cookie"):
                    params["HTTP_COOKIE"] = self.headers["Cookie"]
                status, headers, reply = fcgi_request(fpm_port, params, body)
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def do_GET(self):
                self.handle_one("GET")

            def do_POST(self):
                self.handle_one("POST")

            def log_message(self, *args):
                pass

        self.front = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Front)
        threading.Thread(target=self.front.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/index.php" % self.front.server_address[1]
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", fpm_port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)

    def files(self):
        return sorted(os.listdir(self.shared))

    def close(self):
        self.front.shutdown()
        self.front.server_close()
        self.proc.terminate()
        self.proc.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


class SharedSessionDirTest(unittest.TestCase):
    """Under a pool that fixes session.save_path the script's sessions share the directory with
    other applications' sessions: the script removes none of theirs."""

    # name: (seconds idle, contents); the third uses the key "login" for its own data.
    OTHERS = {"sess_otherapp00000000000000000001": (60, 'user|s:5:"other";'),
              "sess_otherapp00000000000000000002": (1800, 'user|s:5:"other";'),
              "sess_otherapp00000000000000000003": (1800, 'login|a:1:{s:4:"user";s:5:"other";}')}

    @classmethod
    def setUpClass(cls):
        if fpm_binary() is None:
            raise unittest.SkipTest("php-fpm is not installed (scripts/packages.txt)")

    def others(self, server):
        now = time.time()
        for name, (idle, contents) in self.OTHERS.items():
            path = os.path.join(server.shared, name)
            with open(path, "w") as f:
                f.write(contents)
            os.utime(path, (now - idle, now - idle))

    def assert_others_kept(self, server):
        for name, (_, contents) in self.OTHERS.items():
            with open(os.path.join(server.shared, name)) as f:
                self.assertEqual(f.read(), contents, name)

    def test_login_and_expiry_leave_other_sessions(self):
        server = FpmServer(settings="$s['session_lifetime'] = 5;")
        try:
            self.others(server)
            s = Session(server.url)
            parse_reply(s.login())
            self.assertTrue(s.qry("SELECT 1").startswith(b"{"))
            own = "sess_" + s.cookies()["ZELVARINSESSION"].split(".")[0]
            self.assertIn(own, server.files())
            self.assertNotIn("zelvarin", server.files())
            self.assert_others_kept(server)
            # The script's own idle session still ends after its lifetime.
            time.sleep(6.5)
            self.assertEqual(s.qry("SELECT 1"), b"timeout")
            self.assertNotIn(own, server.files())
            parse_reply(Session(server.url).login())
            self.assert_others_kept(server)
        finally:
            server.close()

    def test_cookies_that_name_other_sessions_leave_them(self):
        server = FpmServer()
        try:
            self.others(server)
            for name in self.OTHERS:
                t = Session(server.url)
                t.jar.set_cookie(http.cookiejar.Cookie(
                    0, "ZELVARINSESSION", name[5:] + "." + "0" * 64, None, False, "127.0.0.1", False, False, "/",
                    True, False, None, False, None, None, {}))
                self.assertEqual(t.qry("SELECT 1"), b"timeout")
                parse_reply(t.login(cmd="reconnect"))
                parse_reply(t.login())
                self.assertTrue(t.qry("SELECT 1").startswith(b"{"))
            self.assert_others_kept(server)
        finally:
            server.close()

    def test_session_dir_that_cannot_take_effect_is_refused(self):
        server = FpmServer(settings="$s['session_dir'] = dirname(__FILE__) . '/own'; $s['session_lifetime'] = 5;")
        try:
            self.others(server)
            s = Session(server.url)
            body = s.login()
            self.assertRegex(body[:300], rb"^The settings' session_dir cannot take effect")
            self.assertEqual(s.qry("SELECT 1"), b"timeout")
            self.assert_others_kept(server)
        finally:
            server.close()


class DialectReaderTest(unittest.TestCase):
    """The reader above must itself reject what the driver would misread."""

    def test_rejects(self):
        for body in (b'{"A":1, "B":2}', b'{"A":{}}', b'{"A":[{"B":[1]}]}', b'{"A":"x\x01"}',
                     b'{"A":"\\u00e9"}', b'{"A":"timeout"}', b'{"A":1}\n', b'{"A":"\\q"}'):
            with self.subTest(body=body):
                with self.assertRaises(DialectError):
                    parse_reply(body)
        self.assertEqual(parse_reply(b'{"A":[],"B":"t\\imeout","C":null}').members,
                         [("A", []), ("B", b"timeout"), ("C", None)])


def main():
    path = os.environ.get("ZELVARIN_STACK_ENV", "")
    if not path:
        print("ZELVARIN_STACK_ENV is not set: start the stack with scripts/stack.sh start DIR", file=sys.stderr)
        return SKIP
    ENV.update(load_env(path))
    prog = unittest.main(argv=[sys.argv[0]] + sys.argv[1:], exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
