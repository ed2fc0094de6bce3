#!/usr/bin/python3
"""pyodbc on the real script behind https with a private certificate authority and behind a
proxy with basic authentication, on 127.0.0.1 in front of the local stack.

Needs ZELVARIN_STACK_ENV (the stack.env of scripts/stack.sh); exits 77 (skipped) without it.
The certificate authority and the server certificate are made with openssl for the run. The TLS
front relays bytes to the stack's PHP server; the proxy forwards requests (and CONNECT tunnels)
and, like some small proxies, passes on only the first Set-Cookie of a reply.
"""

import base64
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

import pyodbc_harness

DSN = "transport_test_dsn"
TABLE = "transport_test_rows"
STACK = {}
PROXY_USER, PROXY_PASSWORD = "pu", "pp"


def relay(a, b):
    """Copies both ways between two sockets until either side closes."""
    def pump(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        finally:
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
    t = threading.Thread(target=pump, args=(b, a), daemon=True)
    t.start()
    pump(a, b)
    t.join(30)
    a.close()
    b.close()


class Listener:
    def __init__(self, handle):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(32)
        self.port = self.sock.getsockname()[1]
        self.handle = handle
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def close(self):
        self.sock.close()


class TlsFront(Listener):
    """https on 127.0.0.1, relayed to the stack's plain PHP server."""

    def __init__(self, cert, key, upstream_port):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.upstream = upstream_port
        super().__init__(self.serve)

    def serve(self, conn):
        try:
            tls = self.context.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError):
            conn.close()
            return
        relay(tls, socket.create_connection(("127.0.0.1", self.upstream)))


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1").split("\r\n"), rest


class Proxy(Listener):
    """A forward proxy with basic authentication that keeps only the first Set-Cookie."""

    def __init__(self):
        self.request_lines = []
        super().__init__(self.serve)

    def serve(self, conn):
        lines, rest = read_head(conn)
        if not lines:
            conn.close()
            return
        self.request_lines.append(lines[0])
        method, target, _ = lines[0].split(" ", 2)
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        wanted = "Basic " + base64.b64encode(("%s:%s" % (PROXY_USER, PROXY_PASSWORD)).encode()).decode()
        if headers.get("proxy-authorization") != wanted:
            page = b"<html><body><h1>407 Proxy Authentication Required</h1></body></html>"
            conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                         b"Content-Type: text/html\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                         % len(page) + page)
            conn.close()
            return
        if method == "CONNECT":
            host, port = target.rsplit(":", 1)
            upstream = socket.create_connection((host, int(port)))
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            upstream.sendall(rest)
            relay(conn, upstream)
            return
        url = urllib.parse.urlsplit(target)
        length = int(headers.get("content-length", "0"))
        while len(rest) < length:
            rest += conn.recv(65536)
        upstream = socket.create_connection((url.hostname, url.port or 80))
        path = url.path + ("?" + url.query if url.query else "")
        out = ["%s %s HTTP/1.1" % (method, path)]
        out += [l for l in lines[1:] if not l.lower().startswith(("proxy-", "connection:"))]
        out.append("Connection: close")
        upstream.sendall(("\r\n".join(out) + "\r\n\r\n").encode("latin-1") + rest)
        reply = b""
        while True:
            chunk = upstream.recv(65536)
            if not chunk:
                break
            reply += chunk
        upstream.close()
        head, _, body = reply.partition(b"\r\n\r\n")
        kept, seen = [], False
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"set-cookie:"):
                if seen:
                    continue
                seen = True
            if line.lower().startswith(b"connection:"):
                continue
            kept.append(line)
        kept.append(b"Connection: close")
        conn.sendall(b"\r\n".join(kept) + b"\r\n\r\n" + body)
        conn.close()


def make_ca(work):
    def run(*args):
        subprocess.run(["openssl"] + list(args), check=True, capture_output=True, cwd=work)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=ZelvarinTestCA",
        "-keyout", "ca.key", "-out", "ca.pem")
    run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
        "-out", "server.csr")
    with open(os.path.join(work, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-days", "2", "-extfile", "server.ext", "-out", "server.pem")


def connection_string(url, extra=""):
    return ("DRIVER={ZELVARIN};SERVER=%s;DBSERVER=%s;UID=%s;PWD=%s;DATABASE=%s%s" % (
        url, STACK["ZELVARIN_DB_SERVER"], STACK["ZELVARIN_DB_USER"], STACK["ZELVARIN_DB_PASSWORD"],
        STACK["ZELVARIN_DB_NAME"], extra))


def drop_test_table():
    pyodbc_harness.db_sql(STACK, "DROP TABLE IF EXISTS %s" % TABLE)


class TransportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zelvarin-tls.")
        make_ca(cls.work)
        cls.front = TlsFront(os.path.join(cls.work, "server.pem"), os.path.join(cls.work, "server.key"),
                             int(STACK["ZELVARIN_PHP_PORT"]))
        cls.https_url = "https://127.0.0.1:%d/index.php" % cls.front.port
        cls.proxy = Proxy()

    @classmethod
    def tearDownClass(cls):
        cls.front.close()
        cls.proxy.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def tearDown(self):
        os.environ.pop("SSL_CERT_FILE", None)

    def proxy_settings(self, password=PROXY_PASSWORD, port=None):
        return ";PROXYHOST=127.0.0.1;PROXYPORT=%d;PROXYUSER=%s;PROXYPASSWORD=%s" % (
            port or self.proxy.port, PROXY_USER, password)

    def round_trip(self, cnxn):
        cur = cnxn.cursor()
        cur.execute("DROP TABLE IF EXISTS %s" % TABLE)
        cur.execute("CREATE TABLE %s (id INT, name VARCHAR(20))" % TABLE)
        cur.execute("INSERT INTO %s VALUES (?, ?)" % TABLE, 1, "one")
        cur.execute("INSERT INTO %s VALUES (?, ?)" % TABLE, 2, "x" * 20)
        self.assertEqual([tuple(r) for r in cur.execute("SELECT id, name FROM %s ORDER BY id" % TABLE)],
                         [(1, "one"), (2, "x" * 20)])
        cur.execute("DROP TABLE %s" % TABLE)

    def test_https_with_a_private_ca_from_ssl_cert_file(self):
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect(connection_string(self.https_url)).close()
        self.assertEqual(caught.exception.args[0], "08001")
        self.assertIn("Error connecting to %s (SSL certificate problem: unable to get local "
                      "issuer certificate)" % self.https_url, caught.exception.args[1])

        os.environ["SSL_CERT_FILE"] = os.path.join(self.work, "ca.pem")
        cnxn = pyodbc.connect(connection_string(self.https_url))
        self.round_trip(cnxn)
        cnxn.close()

    def test_proxy_with_basic_authentication_and_one_cookie(self):
        self.proxy.request_lines.clear()
        url = STACK["ZELVARIN_SERVER_URL"]
        cnxn = pyodbc.connect(connection_string(url, self.proxy_settings()))
        self.round_trip(cnxn)
        cnxn.close()
        # Statements travel in the body: the proxy's log holds no statement text.
        self.assertTrue(self.proxy.request_lines)
        for line in self.proxy.request_lines:
            self.assertEqual(line, "POST %s HTTP/1.1" % url)

    def test_https_through_the_proxy(self):
        os.environ["SSL_CERT_FILE"] = os.path.join(self.work, "ca.pem")
        cnxn = pyodbc.connect(connection_string(self.https_url, self.proxy_settings()))
        self.assertEqual(cnxn.cursor().execute("SELECT 41 + 1").fetchone()[0], 42)
        cnxn.close()

    def test_proxy_refusals_name_the_proxy(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        closed_port = closed.getsockname()[1]
        closed.close()
        url = STACK["ZELVARIN_SERVER_URL"]
        cases = [
            ("wrong password", self.proxy_settings(password="wrong"),
             "Error connecting to %s. Error code: 407 (proxy authentication required at proxy 127.0.0.1:%d)"
             % (url, self.proxy.port)),
            ("closed port", self.proxy_settings(port=closed_port), "at proxy 127.0.0.1:%d)" % closed_port),
        ]
        for name, settings, needle in cases:
            with self.subTest(name):
                with self.assertRaises(pyodbc.Error) as caught:
                    pyodbc.connect(connection_string(url, settings)).close()
                self.assertEqual(caught.exception.args[0], "08001")
                self.assertIn(needle, caught.exception.args[1])
                self.assertNotIn("<html>", caught.exception.args[1])
                self.assertNotIn("wrong", caught.exception.args[1])


if __name__ == "__main__":
    sys.exit(pyodbc_harness.main(__file__, __name__, DSN, STACK, drop_test_table))
