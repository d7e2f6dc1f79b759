#!/usr/bin/env python3
"""The page in a real browser: headless Chromium over its DevTools protocol,
the page served on a free port of 127.0.0.1.

  browser_test.py PAGE_DIR NATIVE_REPLAY NATIVE_FLASH

A file a concern: here the page's run, its keys and its address; the phone
in browser_phone.py, reduced motion, the line on flashing and recordings in
browser_flashing.py, a loaded machine, a file and offline in
browser_anywhere.py; what they share in browserkit.py.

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
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browserkit as kit  # noqa: E402
from browserkit import ALT, CTRL, MENU, PIXELS, RECORD, RECT, Served, paced, replayed, shot  # noqa: E402
# the tests of the other concerns, run with these
from browser_anywhere import Anywhere, Loaded  # noqa: E402,F401
from browser_flashing import Motion, Record  # noqa: E402,F401
from browser_phone import Phone  # noqa: E402,F401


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
        clock would be half a second (some 30 frames) away. The key crosses
        three threads (the page, the program's worker, the presenter), so
        on a machine whose cores are all busy one of them may miss a frame
        now and then: each speed has three tries, and a lag that is the
        page's own fails all three."""
        b = self.b
        for speed in (1000, 2):
            tries = []
            for _ in range(3):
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
                # its key tests made, every time
                self.assertGreater(log[shown][1], log[k][1], (speed, log[k - 2:shown + 2]))
                tries.append((shown - k, log[k - 2:shown + 2]))
                if shown <= k + 2:  # the next frame or the one after
                    break
            self.assertLessEqual(min(t[0] for t in tries), 2, (speed, tries))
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




if __name__ == "__main__":
    kit.PAGE, kit.NATIVE, kit.FLASH = (os.path.abspath(a) for a in sys.argv[1:4])
    kit.OUT = tempfile.mkdtemp(prefix="lumivex-page-")  # screenshots of the page, for a person to look at
    print("page screenshots in " + kit.OUT, file=sys.stderr)
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)  # then the tests to run, if named
