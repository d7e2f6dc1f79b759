#!/usr/bin/env python3
"""Serves the page's folder on 127.0.0.1 with Python's http.server.

  serve.py DIR [PORT]   PORT 0 takes a free one; the first line printed says
                        where the page is, e.g. "lumivex: http://127.0.0.1:8000/"

Only the loopback address is bound, so nothing is served beyond this machine.
Only files inside DIR are served: a path that names something outside it
through a link, or a folder without an index.html, is "404 Not Found"; a path
that is not a plain one (a NUL, a control character, bad percent escapes) is
"400 Bad Request". A fixed number of threads serve connections, each of which
is dropped after IDLE seconds without a byte (10, or LUMIVEX_SERVE_IDLE);
connections beyond what the threads and a short queue hold are closed at once.
A file with its gzip beside it (NAME.gz, which the build makes) is sent as
that, with Content-Encoding: gzip, to a client whose Accept-Encoding takes it.
"""
import email.utils
import errno
import functools
import http.server
import os
import queue
import sys
import threading
import urllib.parse

THREADS = 8   # connections served at once
WAITING = 32  # connections accepted and waiting for a thread, at most
IDLE = float(os.environ.get("LUMIVEX_SERVE_IDLE", 10))  # seconds a connection may wait before it is dropped


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".webmanifest": "application/manifest+json"}
    timeout = IDLE  # on the socket: a read or write that waits longer ends the connection

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        self.send_header("X-Content-Type-Options", "nosniff")
        super().end_headers()

    def log_message(self, fmt, *args):  # quiet: one line at the start is all it says
        pass

    def resolve(self):
        """The file a request names, as (status, path): 200 and the real path
        of a file inside the folder, or the error to send."""
        raw = urllib.parse.urlsplit(self.path).path
        try:
            rel = urllib.parse.unquote(raw, errors="strict")
        except UnicodeDecodeError:
            return 400, None
        if not rel.startswith("/") or any(ord(c) < 32 or ord(c) == 127 for c in rel):
            return 400, None
        parts = [p for p in rel.split("/") if p not in ("", ".")]
        if ".." in parts:
            return 404, None
        root = os.path.realpath(self.directory)
        path = os.path.join(root, *parts)
        if os.path.isdir(path):
            if not rel.endswith("/"):
                return 301, None
            path = os.path.join(path, "index.html")
        real = os.path.realpath(path)
        if os.path.commonpath([root, real]) != root or not os.path.isfile(real):
            return 404, None
        return 200, real

    def send_head(self):
        status, path = self.resolve()
        if status == 301:
            parts = urllib.parse.urlsplit(self.path)
            self.send_response(301)
            self.send_header("Location", urllib.parse.urlunsplit(
                (parts[0], parts[1], parts[2] + "/", parts[3], parts[4])))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if status != 200:
            self.send_error(status)
            return None
        # The file's gzip beside it (the build makes one for each file the
        # page loads), to a client that takes gzip.
        body, encoded = path, False
        if self.gzipped() and os.path.isfile(path + ".gz") and \
                os.path.commonpath([os.path.realpath(self.directory), os.path.realpath(path + ".gz")]) == \
                os.path.realpath(self.directory):
            body, encoded = path + ".gz", True
        try:
            f = open(body, "rb")
        except OSError:
            self.send_error(404)
            return None
        try:
            st = os.fstat(f.fileno())
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(path))
            if encoded:
                self.send_header("Content-Encoding", "gzip")
            if os.path.isfile(path + ".gz"):
                self.send_header("Vary", "Accept-Encoding")
            self.send_header("Content-Length", str(st.st_size))
            self.send_header("Last-Modified", email.utils.formatdate(st.st_mtime, usegmt=True))
            self.end_headers()
            return f
        except BaseException:
            f.close()
            raise

    def gzipped(self):
        """Whether the request's Accept-Encoding takes gzip (not with q=0)."""
        for item in self.headers.get("Accept-Encoding", "").split(","):
            name, _, params = item.strip().partition(";")
            if name.strip().lower() in ("gzip", "*"):
                q = params.strip().replace(" ", "")
                return not (q.startswith("q=") and q[2:] in ("0", "0.0", "0.00", "0.000"))
        return False

    def list_directory(self, path):  # never: a folder is its index.html or nothing
        self.send_error(404)
        return None


class Server(http.server.HTTPServer):
    """THREADS threads take accepted connections from a queue of WAITING."""

    def __init__(self, address, handler):
        super().__init__(address, handler)
        self.waiting = queue.Queue(WAITING)
        for _ in range(THREADS):
            threading.Thread(target=self.serve_connections, daemon=True).start()

    def process_request(self, request, client_address):
        try:
            self.waiting.put_nowait((request, client_address))
        except queue.Full:
            self.shutdown_request(request)

    def serve_connections(self):
        while True:
            request, client_address = self.waiting.get()
            try:
                self.finish_request(request, client_address)
            except Exception:
                pass  # a connection that broke off: nothing to say
            finally:
                self.shutdown_request(request)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: serve.py DIR [PORT]")
    arg = sys.argv[2] if len(sys.argv) == 3 else "8000"
    port = int(arg) if arg.isdigit() and len(arg) <= 5 else -1
    if not 0 <= port <= 65535:
        sys.exit(f"lumivex: the port must be a number from 0 to 65535 (0: a free one), not '{arg}'")
    handler = functools.partial(Handler, directory=sys.argv[1])
    try:
        httpd = Server(("127.0.0.1", port), handler)
    except OSError as e:
        # one line, not a traceback: the usual case is a port already taken
        why = "is in use; give another, e.g. ./lumivex.sh web 8001" if e.errno == errno.EADDRINUSE else \
            "cannot be used: " + (e.strerror or str(e))
        sys.exit(f"lumivex: port {port} on 127.0.0.1 {why}")
    with httpd:
        print(f"lumivex: http://127.0.0.1:{httpd.server_address[1]}/", flush=True)
        try:
            httpd.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
