#!/usr/bin/env python3
"""The figures of the README's "In a browser": pass rates of Weave, Scribble
and Twinkle in the page at max speed (headless Chromium) against the native
lumivex-replay on the same machine in the same run, the cost of Asyncify to
the displays' loops (the node replay with and without the page's
instrumentation), and the page's sizes. A measurement, not a test.

  rates.py BUILD_WEB NATIVE_REPLAY [RUNS]
"""
import gzip
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

DISPLAYS = {3: ("Weave", 10_000_000), 4: ("Scribble", 4_000_000), 8: ("Twinkle", 100_000_000)}


def replay_rate(cmd, display, passes, tries=3):
    """Passes a second of one display, the run's start taken off by a run of
    few passes; the best of tries, as the machine is shared."""
    def timed(n):
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, "s.lvx")
            with open(script, "w") as f:
                f.write('time 1766361600\nidle 3\nkeys "%d\\r"\nidle %d\n' % (display, n))
            t = time.perf_counter()
            subprocess.run(cmd + [script], check=True, cwd=tmp)
            return time.perf_counter() - t
    start = min(timed(1000) for _ in range(tries))
    return (passes - 1000) / (min(timed(passes) for _ in range(tries)) - start)


def page_rate(b, url, display, seconds=4, extra=""):
    b.goto(url + "?speed=max&display=%d%s" % (display, extra))
    b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.mode() === 19")
    b.pump(1)
    t0, p0 = b.eval("[performance.now(), lumivex.passes()]")
    b.pump(seconds)
    t1, p1 = b.eval("[performance.now(), lumivex.passes()]")
    return (p1 - p0) * 1000 / (t1 - t0)


def main():
    web, native = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    node = ["node", "--no-experimental-fetch"]
    # every file of the page (lumivex.js holds the WebAssembly)
    for name in sorted(os.listdir(os.path.join(web, "page"))):
        data = open(os.path.join(web, "page", name), "rb").read()
        print("%-25s %7d bytes, %6d gzip -9" % (name, len(data), len(gzip.compress(data, 9))))
    print("cores %d, load %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[:3]))
    server = cdp.Server(os.path.join(web, "page"))
    b = cdp.Browser(1280, 960)
    try:
        for run in range(runs):
            for d, (name, passes) in DISPLAYS.items():
                n = replay_rate([native], d, passes)
                w = replay_rate(node + [os.path.join(web, "lumivex-replay.js")], d, passes)
                a = replay_rate(node + [os.path.join(web, "hosts/web/lumivex-replay-async.js")], d, passes)
                p = page_rate(b, server.url, d)
                q = page_rate(b, server.url, d, 3, "&flash-guard=off")
                print("run %d %-9s native %6.1f M/s | node wasm %6.1f M/s, with Asyncify %6.1f M/s (%.2f) | "
                      "page at max %5.1f M/s = %.2f of native; guard off %5.1f M/s = %.2f"
                      % (run + 1, name, n / 1e6, w / 1e6, a / 1e6, a / w, p / 1e6, p / n, q / 1e6, q / n), flush=True)
    finally:
        b.close()
        server.close()


if __name__ == "__main__":
    main()
