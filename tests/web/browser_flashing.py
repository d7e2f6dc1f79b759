"""Reduced motion, the line on flashing, and recordings, which keep to the
flash limit (run by browser_test.py)."""
import base64
import os
import subprocess
import sys
import tempfile

import browserkit as kit
from browserkit import CTRL, MENU, PIXELS, Served, downloaded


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
            r = subprocess.run([kit.FLASH, "--gif", path], capture_output=True, text=True, timeout=300)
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
