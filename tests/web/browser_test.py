#!/usr/bin/env python3
"""The page in a real browser: headless Chromium over its DevTools protocol,
the page served on a free port of 127.0.0.1.

  browser_test.py PAGE_DIR NATIVE_REPLAY NATIVE_FLASH

The page loads with no console error or failed request; the menu's text is
in the canvas; 1 and Enter shows a multicoloured picture, a key brings the
menu back, the speed keys step the speed, 0 and Enter ends with the ended
notice and Start again starts afresh; the canvas keeps 4:3 at three sizes of
the page; a tab hidden and shown again goes on at its pace, with no burst;
the default speed is 1000 passes a second; the screenshot button gives the
PNG lumivex-replay writes of the same run, byte for byte; Tab reaches the
buttons with a visible focus; display=random starts a display. With reduced
motion asked for, the page starts held still on the menu with a note and
one control, remembered; without it, a line on flashing shows with the menu.
A recording (the button and Ctrl+Shift+F8) shows its marker and gives a GIF
the browser plays and lumivex-flash --gif passes. On a phone's screen,
upright and across, with touch: the buttons and the displays' buttons are
tap targets of 48 CSS pixels or more beside the picture, a tap on a menu
line or a display's button chooses it, a tap in a display brings the menu
back, the speed buttons step the speed, the help names the buttons and
shows over the picture and never in the screenshot, full screen keeps the
screen on in a display, a tap on "(0) Exit program" asks first, the
buttons go when the run has ended, and Start again starts again. Pause
holds the program; F1 and ? show the keys. On two loaded cores at max the
page shows new frames, never a black picture. Opened from a file it runs;
served, a second visit is sent headers alone, and it runs again with no
network.
"""
import base64
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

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


class Page(Served):
    def load(self, query=""):
        b = self.b
        b.events.clear()
        b.goto(self.server.url + query)
        b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.ended === null && lumivex.mode() === 14 && lumivex.passes() > 0")
        b.pump(0.3)

    def passes(self):
        return self.b.eval("lumivex.passes()")

    def frames(self, ms, timeout=120):
        """The frames recorded (RECORD), once those in time cover ms."""
        end = time.time() + timeout
        while True:
            frames = self.b.eval("frames_seen")
            if paced(frames)[1] >= ms or time.time() > end:
                return frames
            self.b.pump(0.2)

    def menu(self):
        """Back in the menu, past its first key test (keys typed before it are dropped, as natively)."""
        self.b.wait("lumivex.mode() === 14")
        now = self.passes()
        self.b.wait("lumivex.passes() > %d" % now)

    def test_1_loads_cleanly_and_runs_the_program(self):
        b = self.b
        self.load()
        menu = b.eval(PIXELS)
        self.assertGreater(menu["white"], 100, menu)  # the menu's text, white on the background
        self.assertEqual(b.eval("document.activeElement.id"), "screen")  # focus on load
        b.type("1\r")
        b.wait("lumivex.mode() === 19")
        # Shades in its many colours once it has run a while (on a loaded
        # machine the page runs it the later)
        b.wait("(%s).colours > 40" % PIXELS)
        shades = b.eval(PIXELS)
        # Shades' bands, many colours (how much white they hold depends on
        # the colours the clock starts them with)
        self.assertGreater(shades["colours"], 40, shades)
        # the speed keys: Ctrl+F10 faster, Ctrl+F9 slower, by the fixed steps
        b.key("F10", "F10", modifiers=CTRL, vk=121)
        b.wait("lumivex.speed() === 2000")
        b.key("F9", "F9", modifiers=CTRL, vk=120)
        b.key("F9", "F9", modifiers=CTRL, vk=120)
        b.wait("lumivex.speed() === 500")
        b.wait("document.title.indexOf('500 passes/s') >= 0")
        b.type("x")
        b.wait("lumivex.mode() === 14")
        b.wait("(%s).white > 100" % PIXELS)  # the menu's text drawn again
        self.assertGreater(b.eval(PIXELS)["white"], 100)
        # full screen: Alt+Enter and the button, each a toggle
        b.key("Enter", "Enter", "\r", modifiers=ALT, vk=13)
        b.wait("document.fullscreenElement && document.fullscreenElement.id === 'stage'")
        b.eval("document.getElementById('fullscreen').click()", gesture=True)
        b.wait("!document.fullscreenElement")
        self.assertEqual(b.eval("lumivex.mode()"), 14)  # neither was typed to the program
        # every display runs in the page, and a key brings the menu back
        for n in range(1, 9):
            before = self.passes()
            b.type("%d\r" % n)
            b.wait("lumivex.mode() === 19 && lumivex.passes() > %d" % (before + 200))
            b.type(" ")
            self.menu()
        # Ctrl+F8: a screenshot
        b.key("F8", "F8", modifiers=CTRL, vk=119)
        self.assertTrue(b.wait("lumivex.lastshot").startswith("lumivex-"))
        b.type("0\r")
        b.wait("lumivex.ended === 0")
        self.assertTrue(b.eval("!document.getElementById('ended').hidden"))
        self.assertIn("ended", b.eval("document.getElementById('endedtext').textContent"))
        b.eval("document.getElementById('again').click()")
        b.wait("lumivex.ended === null && lumivex.mode() === 14 && lumivex.passes() > 0")
        # Ctrl+C ends at once, as natively
        b.type("3\r")
        b.wait("lumivex.mode() === 19")
        b.key("c", "KeyC", "\x03", modifiers=CTRL, vk=67)
        b.wait("lumivex.ended === 130")
        b.eval("document.getElementById('again').click()")
        b.wait("lumivex.ended === null && lumivex.mode() === 14 && lumivex.passes() > 0")
        # and so does Ctrl+Break, in the menu's line entry too
        b.type("4")
        b.key("Pause", "Pause", modifiers=CTRL, vk=19)
        b.wait("lumivex.ended === 130")
        b.eval("document.getElementById('again').click()")
        b.wait("lumivex.ended === null && lumivex.mode() === 14 && lumivex.passes() > 0")
        self.assertEqual(b.problems(), [])

    def test_2_keeps_4_3_centred(self):
        b = self.b
        self.load()
        try:
            for w, h in ((800, 600), (1200, 500), (500, 900)):
                b.viewport(w, h)
                b.pump(0.3)
                r = b.eval(RECT)
                self.assertLessEqual(abs(r["w"] * 3 - r["h"] * 4), 4, r)
                self.assertTrue(abs(r["w"] - w) <= 1 or abs(r["h"] - h) <= 1, r)  # as large as it fits
                self.assertLessEqual(abs(r["x"] * 2 + r["w"] - w), 2, r)  # centred
                self.assertLessEqual(abs(r["y"] * 2 + r["h"] - h), 2, r)
        finally:
            b.call("Emulation.clearDeviceMetricsOverride")
        self.assertEqual(b.problems(), [])

    def test_3_a_hidden_tab_goes_on_at_its_pace(self):
        b = self.b
        self.load()
        before = self.passes()
        other = b.call("Target.createTarget", url="about:blank")["targetId"]
        try:
            b.wait("document.visibilityState === 'hidden'")
            b.pump(3)
            hid = self.passes()
            b.eval(RECORD)  # its frames from the first one shown again
        finally:
            b.call("Target.closeTarget", targetId=other)
            b.call("Page.bringToFront")
        b.wait("document.visibilityState === 'visible'")
        frames = self.frames(1000)
        passes, ms, late = paced(frames)
        # No frames while hidden; no burst of owed passes after it, in the
        # first frame shown (a frame's share, and a few more for the wait to
        # it; the frames recorded begin with the second) or in those after
        # it; and on at 1000 a second, over a second of the frames the
        # machine gave the page in time.
        self.assertLess(hid - before, 300, hid - before)
        self.assertLess(frames[0][1] - hid, 100, frames[:3])
        self.assertGreaterEqual(ms, 1000, (ms, late))
        self.assertLess(abs(passes * 1000 / ms - 1000), 300, (passes, ms, late))

    def test_4_the_default_speed_is_1000_passes_a_second(self):
        """Over ten seconds of the page's frames, those the machine gave it in
        time (see paced)."""
        b = self.b
        self.load()
        b.eval(RECORD)
        passes, ms, late = paced(self.frames(10000))
        rate = passes * 1000 / ms
        print("\ndefault speed: %.1f passes/s over %.1f s of frames, %d frames late left out" % (rate, ms / 1000, late),
              file=sys.stderr)
        self.assertGreaterEqual(ms, 10000, (ms, late))
        self.assertLess(abs(rate - 1000), 10, rate)

    def test_5_the_screenshot_is_the_replays_snapshot(self):
        b = self.b
        self.load()
        b.type("3\r")
        b.wait("lumivex.mode() === 19")
        b.pump(1)
        # the screenshot and the run's script up to it, taken at the same moment
        # in the program's worker
        png, script = shot(b)
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertTrue(png == replayed(script), "the screenshot differs from the replay of\n" + script)
        self.assertEqual(b.problems(), [])

    def test_7_a_key_in_a_display_brings_the_menu_back_within_a_frame(self):
        """Counted in the browser's frames: each one logs, after the page's own
        callback, the mode and the passes made as the program's worker last
        said them; a key logs itself as it comes. The page hears of the menu
        with its first key tests made (the one after a key is granted at
        once) in the next frame, or, where the key came too late in its frame
        for the worker's word to come first, in the one after, at the default
        speed and at 2 passes a second alike, where the next test by the
        clock would be half a second (some 30 frames) away."""
        b = self.b
        for speed in (1000, 2):
            b.events.clear()
            b.goto(self.server.url + "?speed=%d&display=shades" % speed)
            b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.mode() === 19")
            b.pump(0.5)
            b.eval("""window.lg = [];
              requestAnimationFrame(function f() { lg.push([lumivex.mode(), lumivex.passes()]); requestAnimationFrame(f); });
              window.addEventListener('keydown', function() { lg.push(['key', lumivex.passes()]); }, true)""")
            b.pump(0.2)
            b.type(" ")
            b.wait("lg.some(function(e) { return e[0] === 14; })")
            b.pump(0.1)
            log = b.eval("lg")
            k = [e[0] for e in log].index("key")
            shown = next(i for i, e in enumerate(log) if e[0] == 14)
            self.assertLessEqual(shown, k + 2, (speed, log[k - 2:shown + 2]))  # the next frame or the one after
            self.assertGreater(log[shown][1], log[k][1], (speed, log[k - 2:shown + 2]))  # its key tests made
        self.assertEqual(b.problems(), [])

    def test_6_a_bad_address_says_what_it_takes(self):
        b = self.b
        for query, says in (("?speed=fast", "speed must be"), ("?speed=0", "speed must be"),
                            ("?colour=red", "unknown setting"), ("?display=9", "display must be")):
            b.events.clear()
            b.goto(self.server.url + query)
            b.wait("typeof lumivex !== 'undefined' && !document.getElementById('ended').hidden")
            self.assertIn(says, b.eval("document.getElementById('endedtext').textContent"), query)
            self.assertEqual(b.eval("lumivex.passes()"), 0, query)
        # the display asked for is typed once the menu has made its first key
        # test, which below the refresh rate takes some frames
        for speed in (250, 20, 1):
            b.goto(self.server.url + "?speed=%d&display=weave" % speed)
            b.wait("typeof lumivex !== 'undefined' && lumivex.mode() === 19")
            self.assertEqual(b.eval("lumivex.speed()"), speed)
        # percent-encoded as a browser writes blanks and any character
        b.goto(self.server.url + "?speed=%32%35%30&display=Random%20Walk%201")
        b.wait("typeof lumivex !== 'undefined' && lumivex.mode() === 19")
        self.assertEqual(b.eval("lumivex.speed()"), 250)

    def test_8_tab_reaches_the_buttons_and_the_canvas_takes_the_keys(self):
        b = self.b
        self.load()
        tab = lambda shift=False: b.key("Tab", "Tab", modifiers=8 if shift else 0, vk=9)
        focus = """(() => { const e = document.activeElement, st = getComputedStyle(e);
                    return {id: e.id, outline: st.outlineStyle, width: parseFloat(st.outlineWidth),
                            bar: getComputedStyle(document.getElementById('bar')).opacity}; })()"""
        self.assertEqual(b.eval(focus)["id"], "screen")
        tab()
        f = b.eval(focus)
        self.assertEqual(f["id"], "slower", f)
        self.assertNotEqual(f["outline"], "none", f)  # a visible focus
        self.assertGreaterEqual(f["width"], 2, f)
        self.assertGreater(float(f["bar"]), 0.5, f)   # on buttons that show
        tab()
        self.assertEqual(b.eval(focus)["id"], "faster")
        b.key("Enter", "Enter", "\r", vk=13)  # presses the button, and is not typed
        b.wait("lumivex.speed() === 2000")
        tab(True)
        tab(True)
        self.assertEqual(b.eval(focus)["id"], "screen")
        b.type("2\r")  # the canvas has the keys again
        b.wait("lumivex.mode() === 19")
        script = b.eval("lumivex.transcript()")
        self.assertIn('keys "2\\x0d"', script)
        self.assertNotIn("\\x09", script)  # no Tab was typed
        self.assertEqual(b.problems(), [])

    def test_9_a_display_at_random(self):
        b = self.b
        chosen = set()
        for _ in range(6):
            b.events.clear()
            b.goto(self.server.url + "?display=random&speed=2000")
            b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.mode() === 19")
            script = b.eval("lumivex.transcript()")
            typed = [line for line in script.splitlines() if line.startswith("keys ")]
            self.assertEqual(len(typed), 1, script)
            self.assertRegex(typed[0], r'^keys "[1-8]\\x0d"$')
            chosen.add(typed[0])
            self.assertEqual(b.problems(), [])
        self.assertGreater(len(chosen), 1, chosen)  # six draws of one of eight: all alike 1 in 32768


BUTTONS = ("slower", "faster", "shot", "record", "fullscreen", "helpbutton")
CHOICES = tuple("choose%d" % n for n in range(1, 9))

BOXES = """(() => {
  const box = (id) => { const r = document.getElementById(id).getBoundingClientRect();
                        return {x: r.x, y: r.y, w: r.width, h: r.height}; };
  return {screen: box('screen'), help: box('help'), again: box('again'), caution: box('caution'),
          endyes: box('endyes'), endno: box('endno'),
          bar: Object.fromEntries(%s.map((id) => [id, box(id)])),
          choices: Object.fromEntries(%s.map((id) => [id, box(id)])), vw: innerWidth, vh: innerHeight};
})()""" % (list(BUTTONS), list(CHOICES))


def inside(a, b):
    return a["x"] >= b["x"] - 0.5 and a["y"] >= b["y"] - 0.5 and a["x"] + a["w"] <= b["x"] + b["w"] + 0.5 and \
        a["y"] + a["h"] <= b["y"] + b["h"] + 0.5


def overlap(a, b):
    return a["x"] < b["x"] + b["w"] and b["x"] < a["x"] + a["w"] and a["y"] < b["y"] + b["h"] and b["y"] < a["y"] + a["h"]


def pngsize(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", data[16:24])


class Phone(Served):
    """The page on a phone's screen, by touch alone."""

    def tap(self, x, y):
        self.b.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        self.b.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def tapon(self, box):
        self.tap(box["x"] + box["w"] / 2, box["y"] + box["h"] / 2)

    def tapline(self, row):
        """A tap on the middle of the menu's text row `row` (rows of 8 of its 200 lines)."""
        s = self.b.eval(BOXES)["screen"]
        self.tap(s["x"] + s["w"] / 3, s["y"] + (row * 8 + 4) * s["h"] / 200)

    def run_at(self, width, height, name):
        b = self.b
        b.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=3, mobile=True)
        b.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        b.call("Browser.grantPermissions", permissions=["wakeLockScreen"], origin=self.server.url.rstrip("/"))
        try:
            b.events.clear()
            b.goto(self.server.url)
            b.wait(MENU)
            b.pump(0.3)
            self.tapline(20)  # the empty rows below the menu: nothing typed, the buttons shown
            b.wait("document.body.classList.contains('touch')")
            b.pump(0.5)
            self.assertEqual(b.eval("lumivex.mode()"), 14)
            boxes = b.eval(BOXES)
            view = {"x": 0, "y": 0, "w": boxes["vw"], "h": boxes["vh"]}
            s = boxes["screen"]
            self.assertLessEqual(abs(s["w"] * 3 - s["h"] * 4), 4, s)  # 4:3
            self.assertTrue(abs(s["w"] - width) <= 1 or abs(s["h"] - height) <= 1, s)  # as large as it fits
            # the buttons and the displays' buttons: in the black beside the
            # picture, at least 48 CSS pixels each way; the line on flashing
            # too upright (across, over the menu's foot, where it has no
            # text); none over another
            targets = list(boxes["bar"].items()) + list(boxes["choices"].items())
            for id, box in targets + [("caution", boxes["caution"])]:
                self.assertTrue(inside(box, view), (id, box))
                if id != "caution" or height > width:
                    self.assertFalse(overlap(box, s), (id, box, "over the picture"))
                if id != "caution":
                    self.assertGreaterEqual(min(box["w"], box["h"]), 48, (id, box))
            self.assertGreater(boxes["caution"]["y"], s["y"] + s["h"] * 12 / 25)  # below the menu's text rows
            for i, (a, abox) in enumerate(targets):
                for c, cbox in targets[i + 1:] + [("caution", boxes["caution"])]:
                    self.assertFalse(overlap(abox, cbox), (a, c))
            self.assertGreater(b.eval(PIXELS)["colours"], 1)
            shot_ = base64.b64decode(b.call("Page.captureScreenshot", format="png")["data"])
            with open(os.path.join(OUT, "phone-%s-menu.png" % name), "wb") as f:
                f.write(shot_)  # for a person to look at
            # a tap on "(3) Weave" chooses it; a tap in it brings the menu back
            self.tapline(2 + 3)
            b.wait("lumivex.mode() === 19")
            before = b.eval("lumivex.passes()")
            b.wait("lumivex.passes() > %d" % (before + 300))
            self.assertGreater(b.eval(PIXELS)["colours"], 3)
            self.assertEqual(b.eval(BOXES)["choices"]["choose1"]["w"], 0)  # no displays' buttons in a display
            self.tap(s["x"] + s["w"] / 2, s["y"] + s["h"] / 2)
            b.wait("lumivex.mode() === 14")
            b.pump(0.3)
            # the displays' buttons: "7 Texture" types 7 and Enter, as a tap on its line
            self.tapon(b.eval(BOXES)["choices"]["choose7"])
            b.wait("lumivex.mode() === 19")
            script = b.eval("lumivex.transcript()")
            self.assertIn('keys "\\x1b7\\x0d"', script)  # Esc, 7, Enter
            self.tap(s["x"] + s["w"] / 2, s["y"] + s["h"] / 2)
            b.wait("lumivex.mode() === 14")
            b.pump(0.3)
            # the speed buttons
            self.tapon(boxes["bar"]["faster"])
            b.wait("lumivex.speed() === 2000")
            self.tapon(boxes["bar"]["slower"])
            self.tapon(boxes["bar"]["slower"])
            b.wait("lumivex.speed() === 500")
            b.wait("document.title.indexOf('500 passes/s') >= 0")
            # full screen and back, by the button; the screen kept on while a
            # display runs full screen, and let go when it leaves either
            self.tapon(boxes["bar"]["fullscreen"])
            b.wait("document.fullscreenElement && document.fullscreenElement.id === 'stage'")
            b.pump(0.3)
            self.assertFalse(b.eval("lumivex.awake"))  # the menu
            self.tapon(b.eval(BOXES)["choices"]["choose2"])
            b.wait("lumivex.mode() === 19 && lumivex.awake")
            full = b.eval(BOXES)["screen"]
            self.tap(full["x"] + full["w"] / 2, full["y"] + full["h"] / 2)
            b.wait("lumivex.mode() === 14 && !lumivex.awake")
            self.tapon(b.eval(BOXES)["choices"]["choose2"])
            b.wait("lumivex.mode() === 19 && lumivex.awake")
            self.tapon(b.eval(BOXES)["bar"]["fullscreen"])
            b.wait("!document.fullscreenElement && !lumivex.awake")
            b.pump(0.3)
            self.tap(s["x"] + s["w"] / 2, s["y"] + s["h"] / 2)
            b.wait("lumivex.mode() === 14")
            b.pump(0.3)
            # "(1) Shades", then the help over it, naming the buttons, and a
            # screenshot with the help shown
            self.tapline(2 + 1)
            b.wait("lumivex.mode() === 19")
            b.pump(0.5)
            self.tapon(boxes["bar"]["helpbutton"])
            b.wait("lumivex.helping && !document.getElementById('help').hidden")
            h = b.eval(BOXES)["help"]
            self.assertTrue(inside(h, view), h)
            self.assertTrue(overlap(h, s), h)  # over the picture
            said = b.eval("document.getElementById('help').innerText")
            for button in ("Slower", "Faster", "Screenshot", "Record", "Full screen", "1 Shades", "asks first"):
                self.assertIn(button, said)
            self.assertNotIn("Ctrl+", said)  # no keys a phone lacks
            shot_ = base64.b64decode(b.call("Page.captureScreenshot", format="png")["data"])
            with open(os.path.join(OUT, "phone-%s-help.png" % name), "wb") as f:
                f.write(shot_)  # for a person to look at
            saved, script = shot(b)
            self.assertEqual(pngsize(saved), (1280, 960))
            self.assertTrue(saved == replayed(script), "the screenshot is not the frame alone:\n" + script)
            # a tap hides the help and types nothing: Shades goes on
            self.assertTrue(b.eval("lumivex.helping"))
            self.tap(s["x"] + s["w"] / 2, s["y"] + s["h"] / 2)
            b.wait("!lumivex.helping")
            b.pump(0.5)
            self.assertEqual(b.eval("lumivex.mode()"), 19)
            self.tap(s["x"] + s["w"] / 2, s["y"] + s["h"] / 2)
            b.wait("lumivex.mode() === 14")
            b.pump(0.3)
            # "(0) Exit program" asks first: "Go on" leaves the run as it was,
            # nothing typed; "End" ends it
            before = b.eval("lumivex.transcript()")
            self.tapline(2)
            b.wait("lumivex.asking")
            ask = b.eval(BOXES)
            for id in ("endyes", "endno"):
                self.assertGreaterEqual(min(ask[id]["w"], ask[id]["h"]), 48, id)
                self.assertTrue(inside(ask[id], view), id)
            self.tapon(ask["endno"])
            b.wait("!lumivex.asking")
            b.pump(0.5)
            self.assertIsNone(b.eval("lumivex.ended"))
            self.assertEqual(b.eval("lumivex.mode()"), 14)
            self.assertNotIn("keys", b.eval("lumivex.transcript()")[len(before):])
            self.tapline(2)
            b.wait("lumivex.asking")
            self.tapon(b.eval(BOXES)["endyes"])
            b.wait("lumivex.ended === 0")
            b.pump(0.3)
            ended = b.eval(BOXES)
            for id, box in list(ended["bar"].items()) + list(ended["choices"].items()):
                self.assertEqual(box["w"], 0, (id, "shown after the end"))
            # Start again, a tap target too, starts again
            again = ended["again"]
            self.assertGreaterEqual(min(again["w"], again["h"]), 48, again)
            self.tapon(again)
            b.wait("lumivex.ended === null && lumivex.mode() === 14 && lumivex.passes() > 0")
            self.assertGreater(b.eval(BOXES)["bar"]["faster"]["w"], 0)
            self.assertEqual(b.problems(), [])
        finally:
            b.call("Emulation.setTouchEmulationEnabled", enabled=False)
            b.call("Emulation.clearDeviceMetricsOverride")

    def test_upright(self):
        self.run_at(390, 844, "upright")

    def test_across(self):
        self.run_at(844, 390, "across")


class Keys(Served):
    """The page's help and Pause from the keyboard."""

    def test_help_and_pause(self):
        b = self.b
        b.goto(self.server.url)
        b.wait(MENU)
        b.pump(0.3)
        for show in (lambda: b.key("F1", "F1", vk=112), lambda: b.type("?")):
            script = b.eval("lumivex.transcript()")
            show()
            b.wait("lumivex.helping && !document.getElementById('help').hidden")
            b.type("x")  # hides it, and is not typed
            b.wait("!lumivex.helping")
            b.pump(0.3)
            self.assertEqual(b.eval("lumivex.mode()"), 14)
            self.assertNotIn("keys", b.eval("lumivex.transcript()")[len(script):])
        b.type("1\r")
        b.wait("lumivex.mode() === 19")
        b.key("Pause", "Pause", vk=19)
        b.wait("lumivex.paused() === 1")
        b.pump(0.2)
        held = b.eval("lumivex.passes()")
        b.pump(0.6)
        self.assertEqual(b.eval("lumivex.passes()"), held)
        self.assertIn("paused", b.eval("document.title"))
        b.type("x")  # goes on: Shades again, not the menu
        b.wait("lumivex.paused() === 0 && lumivex.passes() > %d" % (held + 200))
        self.assertEqual(b.eval("lumivex.mode()"), 19)
        self.assertEqual(b.problems(), [])


class Motion(Served):
    """Reduced motion, and the line on flashing."""

    def shown(self, id):
        return self.b.eval("""(() => { const e = document.getElementById('%s'), r = e.getBoundingClientRect();
          return !e.hidden && getComputedStyle(e).display !== 'none' && r.width > 0 && r.height > 0 &&
                 r.x >= 0 && r.y >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5; })()""" % id)

    def test_reduced_motion_starts_held_still_on_the_menu(self):
        b = self.b
        b.call("Emulation.setEmulatedMedia", features=[{"name": "prefers-reduced-motion", "value": "reduce"}])
        try:
            b.events.clear()
            b.goto(self.server.url + "?display=weave")
            b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.still() === 1")
            b.pump(0.5)
            # the menu, written whole and standing: no passes, the same picture
            self.assertEqual(b.eval("lumivex.mode()"), 14)
            self.assertGreater(b.eval(PIXELS)["white"], 100)
            held, picture = b.eval("lumivex.passes()"), b.eval(PIXELS)
            b.pump(1)
            self.assertEqual(b.eval("lumivex.passes()"), held)
            self.assertEqual(b.eval(PIXELS), picture)
            # a short note with one control, which has the focus; the line on
            # flashing is in the note
            self.assertTrue(self.shown("still"))
            self.assertFalse(self.shown("caution"))
            note = b.eval("document.getElementById('still').innerText")
            self.assertIn("reduced motion", note)
            self.assertIn("flash", note)
            self.assertEqual(b.eval("document.querySelectorAll('#still button').length"), 1)
            self.assertEqual(b.eval("document.activeElement.id"), "startmotion")
            # keys and taps do not start it
            b.type("1")
            b.pump(0.5)
            self.assertEqual(b.eval("lumivex.passes()"), held)
            self.assertEqual(b.eval("lumivex.mode()"), 14)
            # the control does; the display asked for in the address follows
            b.key("Enter", "Enter", "\r", vk=13)
            b.wait("lumivex.still() === 0 && lumivex.mode() === 19")
            self.assertFalse(self.shown("still"))
            # remembered: the next visit moves at once
            b.goto(self.server.url)
            b.wait(MENU)
            now = b.eval("lumivex.passes()")
            b.wait("lumivex.passes() > %d" % (now + 200))
            self.assertEqual(b.eval("lumivex.still()"), 0)
            self.assertFalse(self.shown("still"))
            # forgotten, held again
            b.eval("localStorage.clear()")
            b.goto(self.server.url)
            b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.still() === 1")
            self.assertEqual(b.problems(), [])
        finally:
            b.eval("localStorage.clear()")
            b.call("Emulation.setEmulatedMedia", features=[])

    def test_without_it_a_line_on_flashing_shows_with_the_menu(self):
        b = self.b
        b.events.clear()
        b.goto(self.server.url)
        b.wait(MENU)
        self.assertEqual(b.eval("lumivex.still()"), 0)
        self.assertTrue(self.shown("caution"))
        self.assertFalse(self.shown("still"))
        line = b.eval("document.getElementById('caution').innerText")
        self.assertIn("flash guard", line)
        # its link says what the guard does, over the page, and back
        b.eval("document.getElementById('guardlink').click()")
        b.wait("lumivex.guardinfo")
        self.assertTrue(self.shown("guardinfo"))
        self.assertIn("five", b.eval("document.getElementById('guardinfo').innerText"))
        b.eval("document.getElementById('guardclose').click()")
        self.assertFalse(self.shown("guardinfo"))
        # not over a display's picture; back with the menu
        b.type("1\r")
        b.wait("lumivex.mode() === 19")
        self.assertFalse(self.shown("caution"))
        b.type(" ")
        b.wait("lumivex.mode() === 14")
        self.assertTrue(self.shown("caution"))
        # with the guard off it says so
        b.goto(self.server.url + "?flash-guard=off")
        b.wait("typeof lumivex !== 'undefined' && lumivex.ready && lumivex.mode() === 14")
        self.assertIn("flash guard is off", b.eval("document.getElementById('caution').innerText"))
        self.assertIn("flash guard off", b.eval("document.title"))
        self.assertEqual(b.problems(), [])


class Record(Served):
    """A recording of what the page shows."""

    def recorded(self, start, stop):
        """A recording over the menu and Shades, started and stopped by the
        two calls: the file, and whether the marker showed meanwhile."""
        b = self.b
        b.eval("lumivex.lastrecording = null")
        start()
        b.wait("lumivex.recording === 1")
        marker = b.eval("!document.getElementById('rec').hidden")
        self.assertIn("recording", b.eval("document.title"))
        b.pump(0.5)
        b.type("1\r")
        b.wait("lumivex.mode() === 19")
        b.pump(1.5)
        stop()
        name = b.wait("lumivex.lastrecording", 60)
        self.assertTrue(b.eval("document.getElementById('rec').hidden"))  # gone with the recording
        self.assertNotIn("recording", b.eval("document.title"))
        self.assertRegex(name, r"^lumivex-\d{8}-\d{6}\.gif$")
        b.type(" ")
        b.wait("lumivex.mode() === 14")
        return downloaded(b, name), marker

    def check(self, gif):
        # the browser plays it: its own decoder takes every frame
        size = self.b.eval("""createImageBitmap(new Blob([Uint8Array.from(atob('%s'), (c) => c.charCodeAt(0))],
                                {type: 'image/gif'})).then((i) => [i.width, i.height])"""
                           % base64.b64encode(gif).decode())
        self.assertEqual(size, [640, 480])
        self.assertEqual(gif[:6], b"GIF89a")
        # and it keeps to the flash limit as it plays, looping
        with tempfile.TemporaryDirectory(prefix="lumivex-rec-") as tmp:
            path = os.path.join(tmp, "r.gif")
            with open(path, "wb") as f:
                f.write(gif)
            r = subprocess.run([FLASH, "--gif", path], capture_output=True, text=True, timeout=300)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            return r.stdout

    def test_the_button_and_the_key(self):
        b = self.b
        b.events.clear()
        b.goto(self.server.url)
        b.wait(MENU)
        click = lambda: b.eval("document.getElementById('record').click()")
        gif, marker = self.recorded(click, click)
        self.assertTrue(marker)
        print("\nrecording by the button: %d bytes; lumivex-flash: %s" % (len(gif), self.check(gif).strip()),
              file=sys.stderr)
        key = lambda: b.key("F8", "F8", modifiers=CTRL | 8, vk=119)  # Ctrl+Shift+F8
        gif, marker = self.recorded(key, key)
        self.assertTrue(marker)
        self.check(gif)
        self.assertEqual(b.problems(), [])

    def test_the_end_of_the_run_finishes_it(self):
        b = self.b
        b.events.clear()
        b.goto(self.server.url + "?flash-guard=off")
        b.wait(MENU)
        b.eval("lumivex.lastrecording = null")
        b.eval("document.getElementById('record').click()")
        b.wait("lumivex.recording === 1")
        b.pump(0.5)
        b.type("0\r")
        b.wait("lumivex.ended === 0")
        name = b.wait("lumivex.lastrecording", 60)
        gif = downloaded(b, name)
        self.assertEqual(gif[:6], b"GIF89a")
        self.assertEqual(gif[-1:], b";")  # a whole file, its trailer last
        self.assertEqual(b.problems(), [])


class Loaded(unittest.TestCase):
    """At max on two cores kept busy: the page shows new frames several times
    a second, in colour, never a black picture, the guard on. Chromium and
    two busy loops a core are kept to the same two cores."""

    def setUp(self):
        cores = sorted(os.sched_getaffinity(0))[-2:]
        self.cores = ",".join(str(c) for c in cores)
        self.busy = [subprocess.Popen(["taskset", "-c", self.cores, "sh", "-c", "while :; do :; done"])
                     for _ in range(4)]
        self.server = cdp.Server(PAGE)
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
            b.goto("file://" + os.path.join(PAGE, "index.html"))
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
        server = cdp.Server(PAGE)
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
        server = cdp.Server(PAGE)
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


if __name__ == "__main__":
    PAGE, NATIVE, FLASH = (os.path.abspath(a) for a in sys.argv[1:4])
    OUT = tempfile.mkdtemp(prefix="lumivex-page-")  # screenshots of the page, for a person to look at
    print("page screenshots in " + OUT, file=sys.stderr)
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)  # then the tests to run, if named
