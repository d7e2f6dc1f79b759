#!/usr/bin/env python3
"""The page's server (hosts/web/serve.py) on a folder of its own: what it
serves and refuses, and what it holds when connections pile up.

  serve_test.py
"""
import gzip
import http.client
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "hosts", "web", "serve.py")


class Served(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="lumivex-serve-")
        page = os.path.join(cls.top, "page")
        outside = os.path.join(cls.top, "outside")
        os.makedirs(os.path.join(page, "sub"))
        os.makedirs(os.path.join(page, "bare"))
        os.makedirs(outside)
        for path, text in (("page/index.html", "the page"), ("page/lumivex.js", "script"),
                           ("page/sub/index.html", "sub page"), ("page/bare/a.txt", "a"),
                           ("outside/secret.txt", "secret"), ("page/blank name.txt", "blank")):
            with open(os.path.join(cls.top, path), "w") as f:
                f.write(text)
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(page, "out.txt"))
        os.symlink(outside, os.path.join(page, "outdir"))
        os.symlink("lumivex.js", os.path.join(page, "inside.js"))
        # a file with its gzip beside it, and a gzip that is a link out of the folder
        with open(os.path.join(page, "big.js"), "w") as f:
            f.write("plain text")
        with gzip.open(os.path.join(page, "big.js.gz"), "wb") as f:
            f.write(b"plain text")
        with open(os.path.join(page, "leak.js"), "w") as f:
            f.write("leak")
        with gzip.open(os.path.join(outside, "leak.js.gz"), "wb") as f:
            f.write(b"secret")
        os.symlink(os.path.join(outside, "leak.js.gz"), os.path.join(page, "leak.js.gz"))
        cls.proc = subprocess.Popen([sys.executable, SERVE, page, "0"], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True,
                                    env={**os.environ, "LUMIVEX_SERVE_IDLE": "1"})
        line = cls.proc.stdout.readline().strip()
        assert line.startswith("lumivex: http://127.0.0.1:"), line
        cls.port = int(line.rsplit(":", 1)[1].strip("/"))

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(10)
        shutil.rmtree(cls.top)

    def get(self, path):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            c.putrequest("GET", path, skip_accept_encoding=True)
            c.endheaders()
            r = c.getresponse()
            return r.status, r.read().decode("latin-1")
        finally:
            c.close()

    def test_paths(self):
        cases = [
            # path, status, body (None: not checked)
            ("/", 200, "the page"),
            ("/index.html", 200, "the page"),
            ("/lumivex.js?x=1", 200, "script"),
            ("/inside.js", 200, "script"),          # a link within the folder
            ("/sub/", 200, "sub page"),
            ("/blank%20name.txt", 200, "blank"),
            ("/sub", 301, None),                     # a folder: to its own name with a slash
            ("/bare/", 404, None),                   # a folder without an index: not listed
            ("/bare/a.txt", 200, "a"),
            ("/out.txt", 404, None),                 # a link out of the folder
            ("/outdir/secret.txt", 404, None),
            ("/outdir/", 404, None),
            ("/../outside/secret.txt", 404, None),
            ("/%2e%2e/outside/secret.txt", 404, None),
            ("/sub/..%2f..%2foutside%2fsecret.txt", 404, None),
            ("/missing", 404, None),
            ("/%00", 400, None),
            ("/index.html%00.js", 400, None),
            ("/%0a", 400, None),
            ("/%1b%5b2J", 400, None),
            ("/%ff", 400, None),                     # not UTF-8
            ("/%zz", 404, None),                     # not an escape: the name as it is
        ]
        for path, status, body in cases:
            with self.subTest(path=path):
                got, text = self.get(path)
                self.assertEqual(got, status, text[:200])
                if body is not None:
                    self.assertEqual(text, body)
                self.assertNotIn("secret", text)
        self.assertIsNone(self.proc.poll())

    def test_gzip_beside_a_file(self):
        cases = [
            # path, Accept-Encoding (None: no header), Content-Encoding sent
            ("/big.js", "gzip", "gzip"),
            ("/big.js", "gzip, deflate, br", "gzip"),
            ("/big.js", "br;q=1.0, gzip;q=0.5", "gzip"),
            ("/big.js", "*", "gzip"),
            ("/big.js", None, None),
            ("/big.js", "identity", None),
            ("/big.js", "br", None),
            ("/big.js", "gzip;q=0", None),
            ("/big.js", "gzip; q=0.0", None),
            ("/lumivex.js", "gzip", None),       # no gzip beside it
            ("/leak.js", "gzip", None),          # its gzip is a link out of the folder
        ]
        for path, accept, sent in cases:
            with self.subTest(path=path, accept=accept):
                c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
                try:
                    c.putrequest("GET", path, skip_accept_encoding=True)
                    if accept is not None:
                        c.putheader("Accept-Encoding", accept)
                    c.endheaders()
                    r = c.getresponse()
                    body = r.read()
                    self.assertEqual(r.status, 200)
                    self.assertEqual(r.getheader("Content-Encoding"), sent)
                    self.assertEqual(int(r.getheader("Content-Length")), len(body))
                    self.assertEqual(r.getheader("Content-Type"), "text/javascript")
                    text = gzip.decompress(body) if sent else body
                    self.assertNotIn(b"secret", text)
                    self.assertEqual(text, {"/big.js": b"plain text", "/lumivex.js": b"script",
                                            "/leak.js": b"leak"}[path])
                    # a cache keeps the two apart by the header
                    if path == "/big.js":
                        self.assertEqual(r.getheader("Vary"), "Accept-Encoding")
                finally:
                    c.close()

    def threads(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
        return 0

    def test_idle_connections_are_bounded_and_dropped(self):
        held = []
        try:
            for _ in range(200):
                s = socket.create_connection(("127.0.0.1", self.port), timeout=30)
                s.sendall(b"GET / HTTP/1.1\r\n")  # and never the rest
                held.append(s)
            time.sleep(0.5)
            self.assertLessEqual(self.threads(), 16)
            # every one of them is closed by the server before long: at once
            # past the queue, the others once idle
            for s in held:
                s.settimeout(60)
                try:
                    rest = s.recv(4096)
                    while rest:
                        rest = s.recv(4096)
                except ConnectionResetError:
                    pass
            self.assertLessEqual(self.threads(), 16)
            # and a request after them is served
            self.assertEqual(self.get("/")[0], 200)
        finally:
            for s in held:
                s.close()


class Refused(unittest.TestCase):
    """A port it cannot have, or a bad one, is one line and status 1, no traceback."""

    def run_serve(self, port):
        with tempfile.TemporaryDirectory(prefix="lumivex-serve-") as page:
            return subprocess.run([sys.executable, SERVE, page, port], capture_output=True, text=True, timeout=30)

    def test_a_port_in_use(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            r = self.run_serve(str(port))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertEqual(r.stderr, "lumivex: port %d on 127.0.0.1 is in use; give another, e.g. ./lumivex.sh web 8001\n"
                         % port)

    def test_a_bad_port(self):
        for port in ("http", "-1", "65536", "99999999999", ""):
            r = self.run_serve(port)
            self.assertEqual(r.returncode, 1, port)
            self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
            self.assertIn("the port must be a number from 0 to 65535", r.stderr, port)


if __name__ == "__main__":
    unittest.main()
