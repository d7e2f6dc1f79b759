#!/usr/bin/env python3
"""The window's cost at the default speed: lumivex full screen on a virtual
display (Xvfb, so its own software path), the menu and Shades, Weave and
Twinkle, the flash guard on and off; the CPU lumivex and the X server take,
as shares of one core, over SECONDS of each (from /proc, after a second to
settle). Each twice, side by side: the distinct rows alone, which the X server
repeats (MIT-SHM), and the whole picture written by the host
(LUMIVEX_XROWS=0). A measurement, not a test.

  window_share.py LUMIVEX [SECONDS] [WxH...]
"""
import os
import signal
import subprocess
import sys
import time

PICTURES = [("menu", None), ("Shades", "1"), ("Weave", "3"), ("Twinkle", "8")]
TICK = os.sysconf("SC_CLK_TCK")


def cpu(pid):
    """User and system seconds of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def xvfb(size):
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size + "x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    num = b""
    while not num.endswith(b"\n"):
        c = os.read(r, 1)
        if not c:
            raise RuntimeError("Xvfb did not start")
        num += c
    os.close(r)
    return proc, ":" + num.decode().strip()


def share(exe, display, picture, guard, seconds, rows):
    x, dpy = display
    args = [exe, "--fullscreen", "--flash-guard", guard]
    if picture:
        args += ["--display", picture]
    env = {k: v for k, v in os.environ.items() if not k.startswith("LUMIVEX_")}
    env["DISPLAY"] = dpy
    if not rows:
        env["LUMIVEX_XROWS"] = "0"
    p = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.5)  # up and drawing
        t0, a0, b0 = time.monotonic(), cpu(p.pid), cpu(x.pid)
        time.sleep(seconds)
        t1, a1, b1 = time.monotonic(), cpu(p.pid), cpu(x.pid)
    finally:
        p.send_signal(signal.SIGTERM)
        p.wait(10)
    return 100 * (a1 - a0) / (t1 - t0), 100 * (b1 - b0) / (t1 - t0)


def main():
    exe = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5
    sizes = sys.argv[3:] or ["1920x1080"]
    print("the window at the default speed, full screen under Xvfb, %% of one core over %g s "
          "(cores %d, load %s):" % (seconds, os.cpu_count(), " ".join(open("/proc/loadavg").read().split()[:3])))
    for size in sizes:
        x, dpy = xvfb(size)
        try:
            for name, picture in PICTURES:
                for rows in (True, False):
                    row = []
                    for guard in ("on", "off"):
                        me, server = share(exe, (x, dpy), picture, guard, seconds, rows)
                        row.append("guard %-3s lumivex %5.1f, X server %5.1f" % (guard, me, server))
                    print("  %-9s %-8s %-14s %s" % (size, name, "distinct rows" if rows else "whole picture",
                                                   " | ".join(row)), flush=True)
        finally:
            x.terminate()
            x.wait(10)


if __name__ == "__main__":
    main()
