#!/usr/bin/env python3
"""lumivex-term's costs: bytes a frame and CPU, lumivex-term's and the
terminal's (tmux's server, which parses every byte as an emulator does),
at 80 x 25, 120 x 40 and 240 x 70 cells, 24-bit and 256 colours, the
default speed; and the frames a second over a link of 1 MB/s (a pty whose
other end is read at that rate).

  bench/terminal.py BUILD_DIR [SECONDS [link]]   (link: the 1 MB/s rows alone)
"""
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
secs = float(sys.argv[2]) if len(sys.argv) > 2 else 8
term = os.path.abspath(os.path.join(build, "lumivex-term"))
tick = os.sysconf("SC_CLK_TCK")
stats = re.compile(r"lumivex-term: ([\d.]+) s, .* (\d+) frames written \(([\d.]+)/s\), (\d+) dropped.*?, "
                   r"(\d+) bytes a frame.*?; ([\d.]+) s of CPU \(([\d.]+) %\)")


def cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        v = f.read().rsplit(")", 1)[1].split()
    return (int(v[11]) + int(v[12])) / tick


def intmux(cols, rows, args):
    with tempfile.TemporaryDirectory() as d:
        tm = ["tmux", "-S", os.path.join(d, "tmux"), "-f", "/dev/null"]
        err = os.path.join(d, "err")
        subprocess.run(tm + ["new-session", "-d", "-x", str(cols), "-y", str(rows), "-e", "LANG=C.UTF-8",
                             f"'{term}' --stats {args} 2>'{err}'; sleep 60"], check=True)
        server = int(subprocess.run(tm + ["display", "-p", "#{pid}"], capture_output=True, text=True).stdout)
        time.sleep(1.5)  # started, the display chosen
        c0, t0 = cpu(server), time.time()
        time.sleep(secs)
        c1, t1 = cpu(server), time.time()
        subprocess.run(tm + ["send-keys", "C-c"])
        for _ in range(100):
            if os.path.getsize(err):
                break
            time.sleep(0.05)
        time.sleep(0.2)
        said = open(err).read()
        subprocess.run(tm + ["kill-server"])
    m = stats.search(said)
    if not m:
        return said.strip()
    return (f"{m.group(5)} bytes a frame, {m.group(3)} frames/s, lumivex-term {m.group(7)} % of a core, "
            f"tmux {100 * (c1 - c0) / (t1 - t0):.1f} %")


def throttled(cols, rows, rate, args):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    with tempfile.TemporaryFile() as err:
        env = dict(os.environ, LANG="C.UTF-8")
        p = subprocess.Popen([term, "--stats"] + args.split(), stdin=slave, stdout=slave, stderr=err,
                             env=env, start_new_session=True)
        os.close(slave)
        start = time.time()
        got = 0
        while time.time() - start < secs + 1.5:
            # read no faster than rate bytes a second
            ahead = got / rate - (time.time() - start)
            if ahead > 0:
                time.sleep(ahead)
            r, _, _ = select.select([master], [], [], 0.1)
            if r:
                try:
                    got += len(os.read(master, 4096))
                except OSError:
                    break
        os.write(master, b"\x03")
        deadline = time.time() + 5
        while p.poll() is None and time.time() < deadline:  # the rest read at once, to its end
            r, _, _ = select.select([master], [], [], 0.1)
            if r:
                try:
                    os.read(master, 65536)
                except OSError:
                    break
        p.wait(5)
        err.seek(0)
        said = err.read().decode()
    os.close(master)
    m = stats.search(said)
    if not m:
        return said.strip()
    return (f"{m.group(3)} frames/s, {m.group(4)} dropped, {m.group(5)} bytes a frame, "
            f"{got / (time.time() - start) / 1e6:.2f} MB/s read")


only_link = len(sys.argv) > 3 and sys.argv[3] == "link"
for picture in () if only_link else ("menu", "shades", "weave", "twinkle"):
    for depth in ("24bit", "256"):
        for cols, rows in ((80, 25), (120, 40), (240, 70)):
            disp = "" if picture == "menu" else f"--display {picture}"
            print(f"{picture} {depth} {cols}x{rows}: {intmux(cols, rows, f'--colors {depth} {disp}')}", flush=True)
for picture in ("shades", "weave"):
    for depth in ("24bit", "256"):
        for cols, rows in ((120, 40), (240, 70)):
            print(f"1 MB/s, {picture} {depth} {cols}x{rows}: "
                  f"{throttled(cols, rows, 1e6, f'--colors {depth} --display {picture}')}", flush=True)
