"""Where the page runs: on two loaded cores, from a file, served a second
time, and offline (run by browser_test.py)."""
import os
import subprocess
import sys
import unittest

import browserkit as kit
import cdp
from browserkit import MENU, PIXELS


class Loaded(unittest.TestCase):
    """At max on two cores kept busy: the page shows new frames several times
    a second, in colour, never a black picture, the guard on. Chromium and
    two busy loops a core are kept to the same two cores."""

    def setUp(self):
        cores = sorted(os.sched_getaffinity(0))[-2:]
        self.cores = ",".join(str(c) for c in cores)
        self.busy = [subprocess.Popen(["taskset", "-c", self.cores, "sh", "-c", "while :; do :; done"])
                     for _ in range(4)]
        self.server = cdp.Server(kit.PAGE)
        self.b = cdp.Browser(cores=self.cores)

    def tearDown(self):
        self.b.close()
        self.server.close()
        for p in self.busy:
            p.kill()
            p.wait()

    def test_at_max_new_frames_in_colour(self):
        b = self.b
        for query in ("?speed=max", "?speed=max&display=shades"):
            b.events.clear()
            b.goto(self.server.url + query)
            b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.passes() > 0 && lumivex.fresh > 0", 60)
            b.pump(5)
            f0, t0 = b.eval("[lumivex.fresh, performance.now()]")
            lit = []
            for _ in range(10):
                b.pump(1)
                lit.append(b.eval(PIXELS)["lit"])
            f1, t1 = b.eval("[lumivex.fresh, performance.now()]")
            rate = (f1 - f0) * 1000 / (t1 - t0)
            print("\n%s on cores %s under load: %.1f new frames a second shown; lit %s"
                  % (query, self.cores, rate, lit), file=sys.stderr)
            self.assertGreaterEqual(rate, 4, query)
            self.assertGreater(min(lit), 0.5, (query, lit))  # most of the picture lit, every second
        self.assertEqual(b.problems(), [])


class Anywhere(unittest.TestCase):
    """The page from a file, and served then offline."""

    def test_from_a_file(self):
        b = cdp.Browser()
        try:
            b.goto("file://" + os.path.join(kit.PAGE, "index.html"))
            b.wait(MENU)
            b.pump(0.3)
            b.type("7\r")
            b.wait("lumivex.mode() === 19")
            self.assertEqual(b.problems(), [])
        finally:
            b.close()

    def test_a_second_visit_is_sent_headers_alone(self):
        """The bytes the server sends, counted by a proxy in front of it, on
        a first visit (the page, then the service worker keeping its files)
        and a second (the worker asks the network first, the browser's cache
        asks the server whether each file changed, and the server says no)."""
        server = cdp.Server(kit.PAGE)
        proxy = cdp.Counting(server.url)
        b = cdp.Browser()
        try:
            b.goto(proxy.url)
            b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.passes() > 0")
            b.wait("navigator.serviceWorker.controller !== null", 30)
            b.wait("caches.keys().then((k) => k.length === 1 && caches.open(k[0])).then((c) => c && c.keys())"
                   ".then((r) => r && r.length >= 7)", 30)
            b.pump(1)
            first = proxy.sent
            b.goto("about:blank")
            b.pump(0.5)
            b.goto(proxy.url)
            b.wait(MENU)
            b.pump(2)
            second = proxy.sent - first
            print("\nbytes sent: %d on a first visit, %d on a second" % (first, second), file=sys.stderr)
            self.assertGreater(first, 100000)  # the program's script, gzipped
            self.assertLess(second * 20, first)
            self.assertEqual(b.problems(), [])
        finally:
            b.close()
            proxy.close()
            server.close()

    def test_offline(self):
        server = cdp.Server(kit.PAGE)
        b = cdp.Browser()
        try:
            b.goto(server.url + "?speed=250")
            b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.passes() > 0")
            # the service worker has the page's files and controls the page
            b.wait("navigator.serviceWorker.controller !== null", 30)
            b.wait("caches.keys().then((k) => k.length === 1 && caches.open(k[0])).then((c) => c && c.keys())"
                   ".then((r) => r && r.length >= 7)", 30)
            self.assertEqual(b.problems(), [])
            b.call("Network.emulateNetworkConditions", offline=True, latency=0, downloadThroughput=-1,
                   uploadThroughput=-1)
            server.close()  # and nothing to answer, whatever the emulation reaches
            server = None
            b.call("Page.reload", ignoreCache=True)
            b.pump(0.5)
            b.wait(MENU)
            self.assertEqual(b.eval("lumivex.speed()"), 250)  # its settings as they were
            b.type("2\r")
            b.wait("lumivex.mode() === 19")
            self.assertFalse(b.eval("navigator.onLine"))
        finally:
            b.close()
            if server:
                server.close()
