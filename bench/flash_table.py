#!/usr/bin/env python3
"""The table of docs/flashing.md: lumivex-flash on the menu and every display
at the default speed and at 10^4 passes a second, 60 Hz, 10 s, at three clock
times; each cell's readings (per pixel over a quarter of a region, IRIS's
rule, the plain count, in flashes a second, and the most transitions one
pixel made in a second: the model's and the guard's, general / red) and the
look of the guarded frames.
Runs the cells several at a time. A measurement, not a test.

  flash_table.py LUMIVEX_FLASH [JOBS]
"""
import concurrent.futures
import re
import subprocess
import sys

PICTURES = ["menu", "1 Shades", "2 Windows", "3 Weave", "4 Scribble", "5 Random Walk 1", "6 Random Walk 2",
            "7 Texture", "8 Twinkle"]
SPEEDS = [1000, 10000]
TIMES = [1766361600, 1767225600, 1735689600]


def cell(tool, picture, speed, time):
    arg = "menu" if picture == "menu" else picture.split()[0]
    out = subprocess.run([tool, arg, "--speed", str(speed), "--hz", "60", "--seconds", "10", "--time", str(time)],
                         capture_output=True, text=True).stdout
    got = {}
    for who in ("model", "guarded"):
        block = out.split("  " + who, 1)[1]
        px = re.search(r"per pixel: general (\d+) flashes/s[^;]*; red (\d+),", block)
        iris = re.search(r"IRIS's rule: general ([\d.]+) flashes/s, red ([\d.]+)", block)
        plain = re.search(r"peak and valley: general ([\d.]+) flashes/s, red ([\d.]+)", block)
        one = re.search(r"one pixel, the most transitions in a second: general (\d+|none).*?, red (\d+|none)", block)
        single = tuple("0" if v == "none" else v for v in one.groups())
        got[who] = [(px.group(1), px.group(2)), (iris.group(1), iris.group(2)), (plain.group(1), plain.group(2)),
                    single]
    look = re.search(r"the look: ([\d.]+) % of the pixels shown exactly, ([\d.]+) % visibly off.*?held \(one colour, "
                     r"visibly off\): ([\d.]+) s; (\d+) of (\d+) frames", out, re.S)
    return got, look.groups()


def fmt(model, guarded, limit):
    def one(v):
        return "**%s**" % v if float(v) > limit else v
    return "%s/%s → %s/%s" % (one(model[0]), one(model[1]), one(guarded[0]), one(guarded[1]))


def main():
    tool = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    cells = [(p, s, t) for t in TIMES for p in PICTURES for s in SPEEDS]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(lambda c: cell(tool, *c), cells))
    print("| clock time | picture | passes/s | per pixel | IRIS region means | plain region means | one pixel's "
          "transitions | shown exactly | visibly off | longest held | frames > 10 % off |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    last = None
    for (p, s, t), (got, look) in zip(cells, results):
        m, g = got["model"], got["guarded"]
        row = [str(t) if t != last else "", p, "10^4" if s == 10000 else str(s), fmt(m[0], g[0], 3),
               fmt(m[1], g[1], 3), fmt(m[2], g[2], 3), fmt(m[3], g[3], 5), look[0] + " %", look[1] + " %", look[2] + " s",
               "%s of %s" % (look[3], look[4])]
        last = t
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
