#!/usr/bin/env python3
"""The figures of docs/web.md: the pass rate of the menu's
drift and of every display in the page at max speed (headless Chromium),
with the flash guard and without, against the native lumivex-replay on the
same machine, side by side in the same run; the node replay's rate beside
them (the WebAssembly alone, no page); the bytes a visitor downloads, as the
page's server sends them, and what a first and a second visit are sent
(counted by a proxy in front of the server). A measurement, not a test.
With BEFORE_PAGE (another build's page folder, e.g. main's), that page is
measured beside this one in the same rows, for a change's before and after.
It ends with the table docs/web.md holds, each cell the runs' figures in
turn, the goal beside them.

  rates.py BUILD_WEB NATIVE_REPLAY [RUNS [BEFORE_PAGE]]
"""
import gzip
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

# choice: (name, passes for the replays)
DISPLAYS = {0: ("menu", 100_000_000), 1: ("Shades", 8_000_000), 2: ("Windows", 8_000_000),
            3: ("Weave", 8_000_000), 4: ("Scribble", 4_000_000), 5: ("Random Walk 1", 40_000_000),
            6: ("Random Walk 2", 60_000_000), 7: ("Texture", 40_000_000), 8: ("Twinkle", 60_000_000)}


def script(choice, n):
    if choice == 0:  # the menu's drift, then 0 and Enter
        return 'time 1766361600\nidle %d\nkeys "0\\r"\n' % n
    return 'time 1766361600\nidle 3\nkeys "%d\\r"\nidle %d\nkeys "x"\nidle 1\nkeys "0\\r"\n' % (choice, n)


def replay_rate(cmd, choice, passes, tries=3):
    """Passes a second of one display, the run's start taken off by a run of
    few passes; the best of tries, as the machine is shared."""
    def timed(n):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "s.lvx")
            with open(path, "w") as f:
                f.write(script(choice, n))
            t = time.perf_counter()
            subprocess.run(cmd + [path], check=True, cwd=tmp, stdout=subprocess.DEVNULL)
            return time.perf_counter() - t
    start = min(timed(1000) for _ in range(tries))
    return (passes - 1000) / (min(timed(passes) for _ in range(tries)) - start)


def page_rate(b, url, choice, seconds=4, extra=""):
    if choice:
        b.goto(url + "?speed=max&display=%d%s" % (choice, extra))
        b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.mode() === 19")
    else:
        b.goto(url + "?speed=max%s" % extra)
        b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.mode() === 14 && lumivex.passes() > 0")
    b.pump(1)
    t0, p0 = b.eval("[performance.now(), lumivex.passes()]")
    b.pump(seconds)
    t1, p1 = b.eval("[performance.now(), lumivex.passes()]")
    return (p1 - p0) * 1000 / (t1 - t0)


GOAL = 0.8  # of native, at max with the guard, for the menu and every display


def visits(page):
    """Bytes the server sends on a first visit (the page, and its service
    worker keeping its files) and on a second."""
    server = cdp.Server(page)
    proxy = cdp.Counting(server.url)
    b = cdp.Browser()
    try:
        b.goto(proxy.url)
        b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.passes() > 0", 60)
        b.wait("navigator.serviceWorker.controller !== null", 30)
        b.pump(2)
        first = proxy.sent
        b.goto("about:blank")
        b.pump(0.5)
        b.goto(proxy.url)
        b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.passes() > 0", 60)
        b.pump(2)
        return first, proxy.sent - first
    finally:
        b.close()
        proxy.close()
        server.close()


def sent(url, name, encoding):
    """Bytes the server sends for one file, asked with Accept-Encoding."""
    req = urllib.request.Request(url + name, headers={"Accept-Encoding": encoding} if encoding else {})
    with urllib.request.urlopen(req) as r:
        return len(r.read()), r.headers.get("Content-Encoding") or "identity"


def main():
    web, native = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    before = cdp.Server(os.path.abspath(sys.argv[4])) if len(sys.argv) > 4 else None
    node = ["node", "--no-experimental-fetch"]
    page = os.path.join(web, "page")
    server = cdp.Server(page)
    try:
        names = sorted(n for n in os.listdir(page) if not n.endswith((".gz", ".png")))
        total = plain = 0
        for name in names:
            raw = open(os.path.join(page, name), "rb").read()
            n, enc = sent(server.url, name, "gzip")
            if name != "lumivex.js":  # a browser with SIMD loads lumivex-simd.js alone
                total += n
                plain += len(raw)
            print("%-22s %7d bytes, sent %7d (%s; gzip -9 of it %d)"
                  % (name, len(raw), n, enc, len(gzip.compress(raw, 9))))
        print("what a browser with SIMD loads, the icons aside: %d bytes, %d sent with Accept-Encoding: gzip"
              % (plain, total))
        first, second = visits(page)
        print("sent on a first visit %d bytes, on a second %d" % (first, second))
        print("cores %d, load %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[:3]), flush=True)
        rows = {d: [] for d in DISPLAYS}
        b = cdp.Browser(1280, 960)
        try:
            for run in range(runs):
                for d, (name, passes) in DISPLAYS.items():
                    n = replay_rate([native], d, passes)
                    w = replay_rate(node + [os.path.join(web, "lumivex-replay.js")], d, passes // 2)
                    p = page_rate(b, server.url, d)
                    q = page_rate(b, server.url, d, 3, "&flash-guard=off")
                    was = ""
                    bp = bq = None
                    if before:
                        bp = page_rate(b, before.url, d)
                        bq = page_rate(b, before.url, d, 3, "&flash-guard=off")
                        was = " | before: %6.1f M/s = %.2f; guard off %6.1f M/s = %.2f" % (bp / 1e6, bp / n, bq / 1e6, bq / n)
                    rows[d].append((n, w, p, q, bp, bq))
                    print("run %d %-13s native %7.1f M/s | node %6.1f M/s (%.2f) | page at max %6.1f M/s = %.2f "
                          "of native; guard off %6.1f M/s = %.2f%s"
                          % (run + 1, name, n / 1e6, w / 1e6, w / n, p / 1e6, p / n, q / 1e6, q / n, was), flush=True)
        finally:
            b.close()
    finally:
        server.close()
        if before:
            before.close()
    print("load %s" % open("/proc/loadavg").read().split()[:3])
    table(rows, before is not None)


def table(rows, before):
    """The runs as docs/web.md's table: native M passes/s, then each rate as
    M passes/s with its share of native, the runs' figures in turn."""
    def cells(rs, i):
        rates = [r[i] / 1e6 for r in rs]
        shares = [r[i] / r[0] for r in rs]
        f = "%.0f" if min(rates) >= 100 else "%.1f"
        return "%s (%s)" % (", ".join(f % v for v in rates), ", ".join("%.2f" % v for v in shares))
    head = ["", "native `lumivex-replay`, M passes/s", "node, plain WebAssembly", "the page at `max`",
            "the page at `max`, guard off"]
    if before:
        head += ["before: the program on the page's thread", "before, guard off"]
    head.append("goal (guard on)")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for d, rs in rows.items():
        name = DISPLAYS[d][0] if d == 0 else "%d %s" % (d, DISPLAYS[d][0])
        line = [name if d else "menu drift", ", ".join(("%.0f" if r[0] >= 1e8 else "%.1f") % (r[0] / 1e6) for r in rs)]
        line += [cells(rs, 1), cells(rs, 2), cells(rs, 3)]
        if before:
            line += [cells(rs, 4), cells(rs, 5)]
        line.append("%.1f" % GOAL)
        print("| " + " | ".join(line) + " |")


if __name__ == "__main__":
    main()
