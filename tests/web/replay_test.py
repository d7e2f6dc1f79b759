#!/usr/bin/env python3
"""lumivex-replay compiled to WebAssembly and run by node, against the native
one: the project's own replay scripts (the gallery, the icon, docs/replay.md's
example) and a table of cases, each run by both in a folder of its own. The
exit status, standard output and error, and every file written must be the
same, byte for byte.

  replay_test.py NATIVE_REPLAY NODE_REPLAY
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NATIVE = NODE = None


def slurp(*path):
    with open(os.path.join(SOURCE, *path)) as f:
        return f.read()


def readme_example():
    """The example of docs/replay.md: the first block under Replay scripts that snaps."""
    text = slurp("docs", "replay.md")
    part = text.split("## Replay scripts", 1)[1]
    for block in re.findall(r"```\n(.*?)```", part, re.S):
        if "\nsnap " in "\n" + block:
            return block
    raise AssertionError("no example in docs/replay.md")


def cases():
    own = {
        "gallery": slurp("docs", "gallery", "gallery.lvx"),
        "icon": slurp("docs", "icon", "icon.lvx"),
        "readme": readme_example(),
    }
    # Every display at its own size after a run of passes, the menu with a
    # line being typed and taken back, scaled snapshots, and the ends.
    for n in range(1, 9):
        own["display %d" % n] = ("time 1766361600\nidle 250\nkeys \"%d\\r\"\nidle 20000\nsnap d.png\n"
                                 "snap \"d big.png\" 1280x960\nkeys \"x\"\nidle 1\nsnap m.png\nkeys \"0\\r\"\n" % n)
    own["menu line"] = "time 7\nidle 30\nkeys \"12\\b3\\e45\"\nidle 5\nsnap a.png\nkeys \"\\x00\\x48\\t9\"\nsnap b.png 17x3\n"
    own["ctrl-c"] = "idle 3\nkeys \"5\\r\"\nidle 100\nkeys \"\\x03\"\n"
    own["ends by itself"] = "idle 3\nkeys \"0\\r\"\nsnap never.png\n"
    own["malformed"] = "idle 5\nsnap a.png\nfrobnicate 3\n"
    own["unwritable"] = "idle 3\nsnap no/such/dir/a.png\n"
    own["empty"] = ""
    return own


def run(replay, script, folder, how="file"):
    """The script given as a file named on the command line ("file"), or on
    standard input with no argument, as a pipe ("pipe") or as the file
    itself ("redirect"), or as a pipe with "-" ("dash")."""
    os.makedirs(folder)
    with open(os.path.join(folder, "s.lvx"), "w") as f:
        f.write(script)
    args = {"file": [replay, "s.lvx"], "pipe": [replay], "redirect": [replay], "dash": [replay, "-"]}[how]
    if how == "redirect":
        with open(os.path.join(folder, "s.lvx"), "rb") as f:
            p = subprocess.run(args, cwd=folder, stdin=f, capture_output=True, timeout=300)
    else:
        p = subprocess.run(args, cwd=folder, capture_output=True, timeout=300,
                           input=script.encode() if how != "file" else None)
    files = {}
    for name in sorted(os.listdir(folder)):
        if name != "s.lvx":
            with open(os.path.join(folder, name), "rb") as f:
                files[name] = f.read()
    return p.returncode, p.stdout, p.stderr, files


def modes(folder):
    """The permissions of the files a run wrote (root reads a file of mode
    0000 as well as any, so the bytes alone cannot show it)."""
    return {name: os.stat(os.path.join(folder, name)).st_mode & 0o7777
            for name in sorted(os.listdir(folder)) if name != "s.lvx"}


class NodeReplay(unittest.TestCase):
    def test_the_same_bytes_as_the_native_replay(self):
        with tempfile.TemporaryDirectory(prefix="lumivex-replay-") as tmp:
            for i, (name, script) in enumerate(cases().items()):
                with self.subTest(name):
                    a = run(NATIVE, script, os.path.join(tmp, "native-%d" % i))
                    b = run(NODE, script, os.path.join(tmp, "node-%d" % i))
                    self.assertEqual(a[0], b[0], "exit status")
                    self.assertEqual(a[1], b[1], "standard output")
                    self.assertEqual(a[2], b[2], "standard error")
                    self.assertEqual(sorted(a[3]), sorted(b[3]), "the files written")
                    for f in a[3]:
                        self.assertTrue(a[3][f] == b[3][f], "%s differs (%d and %d bytes)" % (f, len(a[3][f]), len(b[3][f])))
                    self.assertEqual(modes(os.path.join(tmp, "native-%d" % i)), modes(os.path.join(tmp, "node-%d" % i)),
                                     "the files' permissions")

    def test_a_script_on_standard_input_as_the_native_one(self):
        # piped with no argument, redirected from its file, piped with "-"
        with tempfile.TemporaryDirectory(prefix="lumivex-replay-") as tmp:
            for how in ("pipe", "redirect", "dash"):
                for name in ("display 3", "malformed", "empty"):
                    with self.subTest(how=how, case=name):
                        script = cases()[name]
                        a = run(NATIVE, script, os.path.join(tmp, "native-%s-%s" % (how, name)), how)
                        b = run(NODE, script, os.path.join(tmp, "node-%s-%s" % (how, name)), how)
                        self.assertEqual(a[0], b[0], "exit status: " + b[2].decode(errors="replace")[:200])
                        self.assertEqual(a[2], b[2], "standard error")
                        self.assertEqual(a[3], b[3], "the files written")
                        if name == "display 3":
                            self.assertEqual(sorted(b[3]), ["d big.png", "d.png", "m.png"])

    def test_the_cases_write_what_they_should(self):
        # A check on the table itself: the runs that should write files do.
        with tempfile.TemporaryDirectory(prefix="lumivex-replay-") as tmp:
            status, _, err, files = run(NODE, cases()["display 3"], os.path.join(tmp, "d3"))
            self.assertEqual(status, 0, err)
            self.assertEqual(sorted(files), ["d big.png", "d.png", "m.png"])
            self.assertEqual(files["d.png"][:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(modes(os.path.join(tmp, "d3"))["d.png"], 0o644)  # as the umask below leaves a new file
            old = os.umask(0o077)  # a stricter one is kept too
            try:
                status, _, err, _ = run(NODE, cases()["display 3"], os.path.join(tmp, "d3-private"))
            finally:
                os.umask(old)
            self.assertEqual(status, 0, err)
            self.assertEqual(set(modes(os.path.join(tmp, "d3-private")).values()), {0o600})
            status, _, err, _ = run(NODE, cases()["ctrl-c"], os.path.join(tmp, "c"))
            self.assertEqual(status, 130)
            status, _, err, _ = run(NODE, cases()["malformed"], os.path.join(tmp, "m"))
            self.assertEqual(status, 2)
            self.assertIn(b"line 3", err)


if __name__ == "__main__":
    NATIVE, NODE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.umask(0o022)  # the usual one, whatever the caller's: both replays' files then have the same permissions
    unittest.main(argv=sys.argv[:1], verbosity=2)
