"""The page on a phone's screen, by touch alone, upright and across (run by
browser_test.py)."""
import base64
import os
import struct

import browserkit as kit
from browserkit import MENU, PIXELS, Served, replayed, shot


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
            with open(os.path.join(kit.OUT, "phone-%s-menu.png" % name), "wb") as f:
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
            with open(os.path.join(kit.OUT, "phone-%s-help.png" % name), "wb") as f:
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
