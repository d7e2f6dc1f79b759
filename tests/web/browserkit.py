"""What the page's browser tests (browser_test.py) share: the paths they
are given, the page's state read in the browser, the native replay's
snapshot of a run, and one browser on the page served for a class."""
import os
import subprocess
import tempfile
import time
import unittest

import cdp

# The page's folder, the native lumivex-replay and lumivex-flash, and where
# the page's screenshots go for a person to look at: set by browser_test.py.
PAGE = NATIVE = FLASH = OUT = None


# The page loaded, its run going, the menu up and making its passes.
MENU = "typeof lumivex !== 'undefined' && lumivex.ready && lumivex.mode() === 14 && lumivex.passes() > 0"

# The canvas's pixels (read from a copy, so the page's own canvas is never
# read back), every 7th: how many colours, how many near white, and the
# share of them not black.
PIXELS = """(() => {
  const s = document.getElementById('screen'), c = document.createElement('canvas');
  c.width = s.width;
  c.height = s.height;
  const x = c.getContext('2d', {willReadFrequently: true});
  x.drawImage(s, 0, 0);
  const d = x.getImageData(0, 0, c.width, c.height).data;
  const seen = new Set();
  let white = 0, lit = 0, n = 0;
  for (let i = 0; i < d.length; i += 28, n++) {
    seen.add(d[i] << 16 | d[i + 1] << 8 | d[i + 2]);
    if (d[i] > 200 && d[i + 1] > 200 && d[i + 2] > 200) white++;
    if (d[i] + d[i + 1] + d[i + 2] > 24) lit++;
  }
  return {colours: seen.size, white: white, lit: n ? lit / n : 0, w: c.width, h: c.height};
})()"""

RECT = """(() => {
  const r = document.getElementById('screen').getBoundingClientRect();
  return {x: r.x, y: r.y, w: r.width, h: r.height, vw: innerWidth, vh: innerHeight};
})()"""

ALT, CTRL = 1, 2  # the protocol's modifier bits

# The page's animation frames from the next but one on, in
# window.frames_seen: when each began, and the passes made by then (its own
# callback wrapped, so that both are read just before it runs). At each
# frame the page grants the passes due by the clock since the frame before;
# a frame more than four refreshes late (a loaded machine) starts its pace
# afresh instead of making up for the time lost: see paced().
RECORD = """(() => {
  const seen = window.frames_seen = [];
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => raf((t) => {
    if (seen.length < 100000) seen.push([performance.now(), lumivex.passes()]);
    cb(t);
  });
})()"""


def paced(frames, speed=1000):
    """The passes granted at the frames recorded and the milliseconds of
    the page's pace they were granted for: (passes, ms, frames late). A
    frame late by more than four refreshes' worth of passes is granted one
    frame's share, for the frame that follows it, and its pace starts again
    from it: such a frame (granted less than half of what its interval
    holds) has its interval left out and its share kept."""
    passes = ms = late = 0
    for k in range(1, len(frames) - 1):
        gap = frames[k][0] - frames[k - 1][0]
        granted = frames[k + 1][1] - frames[k][1]
        passes += granted
        if granted * 1000 < gap * speed / 2:
            late += 1
        else:
            ms += gap
    return passes, ms, late


def downloaded(b, name):
    """The bytes of a file the page offered for download, once it is whole."""
    path = os.path.join(b.downloads, name)
    deadline = time.time() + 30
    while time.time() < deadline and not (os.path.exists(path) and any(
            e["method"].endswith("downloadProgress") and e["params"].get("state") == "completed" for e in b.events)):
        b.pump(0.1)
    with open(path, "rb") as f:
        return f.read()


def replayed(script):
    """The native replay's snapshot of a run's script, at 1280 x 960."""
    with tempfile.TemporaryDirectory(prefix="lumivex-shot-") as tmp:
        with open(os.path.join(tmp, "s.lvx"), "w") as f:
            f.write(script + 'snap "replay.png" 1280x960\n')
        subprocess.run([NATIVE, "s.lvx"], cwd=tmp, check=True, timeout=60)
        with open(os.path.join(tmp, "replay.png"), "rb") as f:
            return f.read()


def shot(b):
    """A screenshot by the page's button: its bytes and the run's script up to it."""
    b.eval("lumivex.lastshot = null")
    b.eval("document.getElementById('shot').click()")
    name = b.wait("lumivex.lastshot")
    return downloaded(b, name), b.eval("lumivex.lastscript")


class Served(unittest.TestCase):
    """Tests on one browser and the page served, for the class."""

    @classmethod
    def setUpClass(cls):
        cls.server = cdp.Server(PAGE)
        cls.b = cdp.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.b.close()
        cls.server.close()
