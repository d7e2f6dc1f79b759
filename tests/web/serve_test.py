#!/usr/bin/env python3
"""The page's server (hosts/web/serve.py) on a folder of its own: what it
serves and refuses, its answers to conditional requests and to weighted
codings, what it holds when connections pile up or dribble, and whole files
while they are rewritten and their folder swapped.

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
import threading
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
                                    env={**os.environ, "LUMIVEX_SERVE_DEADLINE": "1"})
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
            ("/big.js", "GZIP;Q=0", None),              # names and the weight's name are case-insensitive
            ("/big.js", "GZip", "gzip"),
            ("/big.js", "x-gzip", "gzip"),              # the same coding (RFC 9110)
            ("/big.js", "gzip;foo=1;q=0", None),        # the weight after another parameter
            ("/big.js", "gzip;q=0.001", "gzip"),
            ("/big.js", "gzip;q=1.000", "gzip"),
            ("/big.js", "gzip;q=1.5", None),            # no weight RFC 9110 writes: the entry says nothing
            ("/big.js", "gzip;q=0.0001", None),         # four decimals: neither
            ("/big.js", "*;q=0", None),
            ("/big.js", "gzip;q=0, *", None),           # the coding named, not "*", says
            ("/big.js", "identity, *;q=0.5", "gzip"),
            ("/big.js", "br, ,gzip", "gzip"),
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

    def request(self, path, headers=(), method="GET"):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            c.putrequest(method, path, skip_accept_encoding=True)
            for k, v in headers:
                c.putheader(k, v)
            c.endheaders()
            r = c.getresponse()
            return r, r.read()
        finally:
            c.close()

    def test_each_answer_names_its_version_and_a_known_one_is_not_sent_again(self):
        r, body = self.request("/")
        self.assertEqual(r.status, 200)
        tag, when = r.getheader("ETag"), r.getheader("Last-Modified")
        self.assertRegex(tag, r'^"[0-9a-f]+"$')
        self.assertEqual(r.getheader("Cache-Control"), "no-cache")
        r2, _ = self.request("/big.js", [("Accept-Encoding", "gzip")])
        r3, _ = self.request("/big.js")
        self.assertNotEqual(r2.getheader("ETag"), r3.getheader("ETag"))  # the gzip is another version
        earlier = "Thu, 01 Jan 1970 00:00:01 GMT"
        cases = [
            # the request's headers, the status, what the answer holds
            ([("If-None-Match", tag)], 304),
            ([("If-None-Match", "W/" + tag)], 304),          # compared weakly, as a GET is
            ([("If-None-Match", '"other", ' + tag)], 304),
            ([("If-None-Match", "*")], 304),
            ([("If-None-Match", '"other"')], 200),
            ([("If-Modified-Since", when)], 304),
            ([("If-Modified-Since", earlier)], 200),
            ([("If-Modified-Since", "not a date")], 200),
            ([("If-None-Match", '"other"'), ("If-Modified-Since", when)], 200),  # If-None-Match alone says
        ]
        for headers, status in cases:
            with self.subTest(headers=headers):
                r, body = self.request("/", headers)
                self.assertEqual(r.status, status)
                self.assertEqual(r.getheader("ETag"), tag)
                self.assertEqual(body, b"the page" if status == 200 else b"")
        # HEAD: the headers alone; other methods and bodies are refused
        r, body = self.request("/", method="HEAD")
        self.assertEqual((r.status, body, r.getheader("Content-Length")), (200, b"", "8"))
        r, body = self.request("/", method="POST")
        self.assertEqual((r.status, r.getheader("Allow")), (405, "GET, HEAD"))
        r, body = self.request("/", [("Content-Length", "3")])
        self.assertEqual(r.status, 400)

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


def whole(port, path, timeout=30):
    """A GET on a connection of its own: (status, body), the body read to
    its Content-Length."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        c.putrequest("GET", path, skip_accept_encoding=True)
        c.endheaders()
        r = c.getresponse()
        body = r.read()
        if r.status == 200:
            assert int(r.getheader("Content-Length")) == len(body)
        return r.status, body
    finally:
        c.close()


class Crowded(unittest.TestCase):
    """40 clients sending a byte now and then, files rewritten in place and
    the folder swapped under the server, and the others served whole
    meanwhile. Each request has two seconds in all."""

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="lumivex-serve-")
        self.page = os.path.join(self.top, "page")
        self.versions = [bytes([65 + i]) * (100000 + 50000 * i) for i in range(3)]
        os.makedirs(self.page)
        for name in ("index.html", "lumivex.js"):
            with open(os.path.join(self.page, name), "wb") as f:
                f.write(self.versions[0])
        time.sleep(0.3)  # as a build leaves them
        self.proc = subprocess.Popen([sys.executable, SERVE, self.page, "0"], stdout=subprocess.PIPE, text=True,
                                     env={**os.environ, "LUMIVEX_SERVE_DEADLINE": "2"})
        line = self.proc.stdout.readline().strip()
        assert line.startswith("lumivex: http://127.0.0.1:"), line
        self.port = int(line.rsplit(":", 1)[1].strip("/"))
        self.stop = threading.Event()

    def tearDown(self):
        self.stop.set()
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()
        shutil.rmtree(self.top)

    def rewrite(self, name):
        """The file rewritten in place, again and again: truncated, then
        written a piece at a time, now one version and now another, with a
        pause of 0 to 0.5 s between."""
        k = 0
        while not self.stop.is_set():
            k += 1
            data = self.versions[k % len(self.versions)]
            with open(os.path.join(self.page, name), "r+b") as f:
                f.truncate(0)
                for i in range(0, len(data), 16384):
                    f.write(data[i:i + 16384])
                    f.flush()
                    time.sleep(0.002)
            time.sleep((k * 7919 % 11) / 20)

    def dribble(self, sockets, closed):
        """A byte every 0.25 s on each socket, until the server closes it:
        when it did goes to closed."""
        request = b"GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"y" * 1000
        sent = 0
        start = time.time()
        while len(closed) < len(sockets) and time.time() - start < 30:
            for i, s in enumerate(sockets):
                if i in closed:
                    continue
                try:
                    s.send(request[sent:sent + 1])
                    s.setblocking(False)
                    if s.recv(1) == b"":
                        closed[i] = time.time() - start
                except BlockingIOError:
                    pass
                except OSError:
                    closed[i] = time.time() - start
                finally:
                    s.setblocking(True)
            sent += 1
            time.sleep(0.25)

    def test_forty_slow_clients_and_files_rewritten_while_others_are_served_whole(self):
        sockets = [socket.create_connection(("127.0.0.1", self.port), timeout=30) for _ in range(40)]
        closed = {}
        slow = threading.Thread(target=self.dribble, args=(sockets, closed))
        writer = threading.Thread(target=self.rewrite, args=("lumivex.js",))
        slow.start()
        writer.start()
        got, bad = [], []

        def client():
            for k in range(25):
                status, body = whole(self.port, "/lumivex.js" if k % 2 else "/index.html")
                got.append(status)
                if status != 200 or body not in self.versions:
                    bad.append((status, len(body), body[:1]))

        try:
            start = time.time()
            clients = [threading.Thread(target=client) for _ in range(4)]
            for c in clients:
                c.start()
            for c in clients:
                c.join(60)
            served = time.time() - start
            slow.join(40)
        finally:
            self.stop.set()
            writer.join(10)
            for s in sockets:
                s.close()
        self.assertEqual(bad, [])
        self.assertEqual(len(got), 100)
        # the slow clients were all cut off at their deadline, however often
        # they sent a byte (a timeout of each read would have held them for
        # ever), and the others were served meanwhile, not after them
        self.assertEqual(len(closed), 40)
        self.assertLess(max(closed.values()), 10, closed)
        self.assertLess(served, max(closed.values()) + 10)
        print("\n100 requests served whole in %.1f s; 40 slow clients cut off after %.1f to %.1f s"
              % (served, min(closed.values()), max(closed.values())), file=sys.stderr)

    def test_the_folder_swapped_for_another_is_served_whole(self):
        other = os.path.join(self.top, "other")
        os.makedirs(other)
        for name in ("index.html", "lumivex.js"):
            with open(os.path.join(other, name), "wb") as f:
                f.write(self.versions[1])

        def swap():
            aside = os.path.join(self.top, "aside")
            while not self.stop.is_set():
                os.rename(self.page, aside)
                time.sleep(0.001)
                os.rename(other, self.page)
                os.rename(aside, other)
                time.sleep(0.01)

        swapper = threading.Thread(target=swap)
        swapper.start()
        bad = []
        try:
            for k in range(100):
                status, body = whole(self.port, "/lumivex.js" if k % 2 else "/")
                if status != 200 or body not in self.versions[:2]:
                    bad.append((status, len(body)))
        finally:
            self.stop.set()
            swapper.join(10)
        self.assertEqual(bad, [])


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
        # another port named from the one asked for
        self.assertEqual(r.stderr, "lumivex: port %d on 127.0.0.1 is in use; give another, e.g. ./lumivex.sh web %d\n"
                         % (port, port + 1))

    def test_a_bad_port(self):
        for port in ("http", "-1", "65536", "99999999999", ""):
            r = self.run_serve(port)
            self.assertEqual(r.returncode, 1, port)
            self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
            self.assertIn("the port must be a number from 0 to 65535", r.stderr, port)


if __name__ == "__main__":
    unittest.main()
