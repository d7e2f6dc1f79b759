"""Headless Chromium driven over its DevTools protocol, and the page's server.

Chromium is the system's (Debian's chromium); the protocol goes over a
websocket (python3-websocket). Everything runs on 127.0.0.1 on free ports.
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.request

import websocket

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


class Counting:
    """A proxy on a free port of 127.0.0.1 in front of a server (url), that
    counts the bytes the server sends through it (sent), headers and all."""

    def __init__(self, url):
        host, port = url.split("//", 1)[1].strip("/").split(":")
        self.to = (host, int(port))
        self.sent = 0
        self.lock = threading.Lock()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.url = "http://127.0.0.1:%d/" % self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(self.to)
            except OSError:
                client.close()
                continue
            threading.Thread(target=self.pipe, args=(client, server, False), daemon=True).start()
            threading.Thread(target=self.pipe, args=(server, client, True), daemon=True).start()

    def pipe(self, a, b, count):
        try:
            while True:
                data = a.recv(65536)
                if not data:
                    break
                if count:
                    with self.lock:
                        self.sent += len(data)
                b.sendall(data)
        except OSError:
            pass
        finally:
            for s in (a, b):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        self.listener.close()


class Server:
    """hosts/web/serve.py on a free port, stopped by close()."""

    def __init__(self, folder):
        self.proc = subprocess.Popen(
            ["python3", os.path.join(SOURCE, "hosts", "web", "serve.py"), folder, "0"],
            stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("lumivex: http://127.0.0.1:"):
            self.close()
            raise RuntimeError("the server did not start: " + line)
        self.url = line.split(" ", 1)[1]

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    raise RuntimeError("no chromium installed")


class Browser:
    """One headless Chromium with one page, and the protocol to it."""

    def __init__(self, width=1280, height=960, cores=None):
        """cores: the cores (as taskset names them) Chromium is kept to."""
        self.profile = tempfile.mkdtemp(prefix="lumivex-chromium-")
        self.downloads = os.path.join(self.profile, "downloads")
        os.makedirs(self.downloads)
        self.proc = subprocess.Popen(
            (["taskset", "-c", cores] if cores else []) + [chromium(), "--headless=new", "--remote-debugging-port=0", "--remote-debugging-address=127.0.0.1",
             "--user-data-dir=" + self.profile, "--no-first-run", "--no-default-browser-check",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-extensions", "--mute-audio", "--no-sandbox", "--disable-dev-shm-usage",
             "--disable-renderer-backgrounding", "--disable-background-timer-throttling",
             "--window-size=%d,%d" % (width, height), "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.time() + 30
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if time.time() > deadline or self.proc.poll() is not None:
                self.close()
                raise RuntimeError("chromium did not start")
            time.sleep(0.05)
        time.sleep(0.1)
        with open(port_file) as f:
            port = f.read().split()[0]
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port))
        page = [t for t in targets if t["type"] == "page"][0]
        self.ws = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=60, suppress_origin=True)
        self.next = 0
        self.events = []
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.call(domain + ".enable")
        self.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=self.downloads, eventsEnabled=True)

    def close(self):
        try:
            self.ws.close()
        except Exception:
            pass
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.profile, ignore_errors=True)

    def call(self, method, **params):
        self.next += 1
        me = self.next
        self.ws.send(json.dumps({"id": me, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == me:
                if "error" in msg:
                    raise RuntimeError("%s: %s" % (method, msg["error"]))
                return msg.get("result", {})
            if "method" in msg:
                self.events.append(msg)

    def pump(self, seconds):
        """Lets the page run, taking the events that come meanwhile."""
        end = time.time() + seconds
        while True:
            left = end - time.time()
            if left <= 0:
                return
            self.ws.settimeout(left)
            try:
                msg = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                return
            finally:
                self.ws.settimeout(60)
            if "method" in msg:
                self.events.append(msg)

    def eval(self, expression, gesture=False):
        """The value of expression in the page; gesture: as if a person had just clicked."""
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True,
                      userGesture=gesture)
        if "exceptionDetails" in r:
            raise RuntimeError("%s: %s" % (expression, r["exceptionDetails"]))
        return r["result"].get("value")

    def wait(self, expression, timeout=20):
        """Until expression is true in the page; its value."""
        end = time.time() + timeout
        while True:
            v = self.eval(expression)
            if v:
                return v
            if time.time() > end:
                raise TimeoutError("never true: " + expression)
            self.pump(0.05)

    def goto(self, url):
        self.call("Page.navigate", url=url)

    def viewport(self, width, height):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)

    def key(self, key, code=None, text=None, modifiers=0, vk=0):
        """A key pressed and released, as the keyboard sends it."""
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code or "",
                "modifiers": modifiers, "windowsVirtualKeyCode": vk}
        if text:
            down["text"] = text
            down["unmodifiedText"] = text
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code or "", modifiers=modifiers,
                  windowsVirtualKeyCode=vk)

    def type(self, text):
        for ch in text:
            if ch == "\r":
                self.key("Enter", "Enter", "\r", vk=13)
            else:
                self.key(ch, "", ch, vk=ord(ch.upper()) if ch.isalnum() else 0)

    def problems(self):
        """Console errors, uncaught exceptions and failed requests so far."""
        out = []
        for e in self.events:
            m, p = e["method"], e.get("params", {})
            if m == "Runtime.exceptionThrown":
                out.append("exception: " + json.dumps(p.get("exceptionDetails", {}))[:300])
            elif m == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert", "warning"):
                out.append("console %s: %s" % (p["type"], json.dumps(p.get("args"))[:300]))
            elif m == "Log.entryAdded" and p["entry"].get("level") in ("error", "warning"):
                out.append("log: " + p["entry"].get("text", "")[:300])
            elif m == "Network.loadingFailed" and not p.get("canceled"):
                out.append("request failed: " + json.dumps(p)[:300])
            elif m == "Network.responseReceived" and p["response"]["status"] >= 400:
                out.append("request failed: %s %s" % (p["response"]["status"], p["response"]["url"]))
        return out
