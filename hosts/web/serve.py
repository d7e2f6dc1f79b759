#!/usr/bin/env python3
"""Serves the page's folder on 127.0.0.1.

  serve.py DIR [PORT]   PORT 0 takes a free one; the first line printed says
                        where the page is, e.g. "lumivex: http://127.0.0.1:8000/"

Only the loopback address is bound, so nothing is served beyond this machine.
Only files inside DIR are served: a path that names something outside it
through a link, or a folder without an index.html, is "404 Not Found"; a path
that is not a plain one (a NUL, a control character, bad percent escapes) is
"400 Bad Request". GET and HEAD alone, over HTTP/1.1 or 1.0.

No client can keep others out. One thread serves every connection as it
becomes ready (asyncio), so a connection that sends nothing holds no more
than its socket. Each request, from the moment its connection waits for it
to the last byte of its answer, has DEADLINE seconds in all (10, or
LUMIVEX_SERVE_DEADLINE): a client that sends a byte now and then is cut off
at the deadline all the same, as is one that reads its answer that slowly.
A client (an address; on the loopback that is every client) holds at most
PERCLIENT connections at once: one more drops the one that has waited
longest for its request, so a crowd of idle connections gives way to a new
one. A request's head may have at most HEAD bytes.

Every answer is one whole version of its file. A file is read whole into
memory, and taken only if it stood unchanged (size, times and inode the same
before and after the read) for QUIET seconds before: a file being written
in place is never sent cut short. While a file changes, the last whole
version read of it is sent; with none yet, the request waits for one (up
to its deadline, then "503 Service Unavailable"). A folder missing for a
moment, or replaced while a request was being looked up (moved out and
another moved in), is looked for again for a second before a 404.

Each answer names its version (ETag, a hash of its bytes, and
Last-Modified), with "Cache-Control: no-cache", and a request whose
If-None-Match names it (or, without that header, whose If-Modified-Since is
no older) is answered "304 Not Modified", headers alone. A file with its
gzip beside it (NAME.gz, which the build makes) is sent as that, with
Content-Encoding: gzip, to a client whose Accept-Encoding takes gzip: the
codings' names are case-insensitive, and a weight (q=, RFC 9110) of 0 among
a coding's parameters refuses it; "*" stands for any not named.
"""
import asyncio
import collections
import email.utils
import errno
import hashlib
import os
import re
import sys
import time
import urllib.parse

DEADLINE = float(os.environ.get("LUMIVEX_SERVE_DEADLINE", 10))  # seconds a request has, in all
PERCLIENT = 64           # connections one client address holds at once
HEAD = 16384             # bytes of a request's head
QUIET = 0.2              # seconds a file must have stood unchanged to be sent
LARGEST = 64 << 20       # bytes of the largest file served
KEPT = 256 << 20         # bytes of whole versions kept in memory
AGAIN = 1.0              # seconds a missing folder is looked for again

TYPES = {".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
         ".webmanifest": "application/manifest+json", ".png": "image/png", ".gif": "image/gif",
         ".json": "application/json", ".txt": "text/plain", ".css": "text/css", ".svg": "image/svg+xml",
         ".ico": "image/vnd.microsoft.icon"}
REASONS = {200: "OK", 301: "Moved Permanently", 304: "Not Modified", 400: "Bad Request", 403: "Forbidden",
           404: "Not Found", 405: "Method Not Allowed", 431: "Request Header Fields Too Large",
           503: "Service Unavailable", 505: "HTTP Version Not Supported"}
QVALUE = re.compile(r"^(?:0(?:\.[0-9]{0,3})?|1(?:\.0{0,3})?)$")


def gzip_weight(header):
    """The weight Accept-Encoding gives gzip (0 to 1): its own entry's (x-gzip
    is the same coding), else "*"'s, else 0. An entry whose weight is not a
    weight as RFC 9110 writes one says nothing."""
    named = star = None
    for item in header.split(","):
        parts = item.split(";")
        name = parts[0].strip().lower()
        if not name:
            continue
        q = 1.0
        for param in parts[1:]:
            key, _, value = param.partition("=")
            if key.strip().lower() == "q":
                value = value.strip()
                q = float(value) if QVALUE.match(value) else None
                break
        if q is None:
            continue
        if name in ("gzip", "x-gzip"):
            named = q if named is None else max(named, q)
        elif name == "*":
            star = q if star is None else max(star, q)
    if named is not None:
        return named
    return star if star is not None else 0.0


class Version:
    """A whole version of a file: its bytes and what names it."""

    def __init__(self, key, data, mtime):
        self.key = key
        self.data = data
        self.mtime = mtime
        self.etag = '"%s"' % hashlib.sha256(data).hexdigest()[:32]


def keyof(st):
    return st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns


class Files:
    """The whole versions read, the last of each file, the latest used last."""

    def __init__(self):
        self.kept = collections.OrderedDict()
        self.size = 0

    def keep(self, path, version):
        old = self.kept.pop(path, None)
        if old:
            self.size -= len(old.data)
        self.kept[path] = version
        self.size += len(version.data)
        while self.size > KEPT and len(self.kept) > 1:
            _, gone = self.kept.popitem(last=False)
            self.size -= len(gone.data)

    async def version(self, path, deadline):
        """The whole version of the file at path to send now: None when there
        is no such file, "large" beyond LARGEST, "busy" when it changed until
        the deadline with no whole version read before."""
        loop = asyncio.get_running_loop()
        while True:
            try:
                st = os.stat(path)
            except OSError:
                self.kept.pop(path, None)
                return None
            last = self.kept.get(path)
            if last and last.key == keyof(st):
                self.kept.move_to_end(path)
                return last
            if st.st_size > LARGEST:
                return "large"
            if time.time() - max(st.st_mtime, st.st_ctime) >= QUIET:
                try:
                    with open(path, "rb") as f:
                        during = os.fstat(f.fileno())
                        data = f.read(LARGEST + 1)
                    after = os.stat(path)
                except OSError:
                    after = during = None
                if during and keyof(during) == keyof(st) == keyof(after) and len(data) == st.st_size:
                    v = Version(keyof(st), data, st.st_mtime)
                    self.keep(path, v)
                    return v
            if last:
                return last  # being written: the last whole version
            if loop.time() + 0.05 > deadline:
                return "busy"
            await asyncio.sleep(0.05)


class Request:
    """A request's head, parsed, or the status refusing it."""

    def __init__(self, head):
        self.status = 0
        self.method = self.target = ""
        self.close = True
        self.headers = {}
        lines = head.decode("latin-1").split("\r\n")
        while lines and not lines[0]:
            lines.pop(0)  # blank lines before a request are let be (RFC 9112)
        if not lines:
            self.status = 400
            return
        parts = lines[0].split(" ")
        if len(parts) != 3 or not parts[1]:
            self.status = 400
            return
        self.method, self.target, version = parts
        if not re.match(r"^HTTP/1\.[0-9]$", version):
            self.status = 505 if version.startswith("HTTP/") else 400
            return
        for line in lines[1:]:
            if not line:
                continue
            name, colon, value = line.partition(":")
            if not colon or not name or name != name.strip() or line[0] in " \t":
                self.status = 400  # no name, blanks around it, or a line folded
                return
            name = name.lower()
            value = value.strip(" \t")
            self.headers[name] = self.headers[name] + ", " + value if name in self.headers else value
        self.close = version == "HTTP/1.0" or "close" in self.headers.get("connection", "").lower()
        if self.headers.get("content-length", "0") != "0" or "transfer-encoding" in self.headers:
            self.status = 400  # no request here has a body
        elif self.method not in ("GET", "HEAD"):
            self.status = 405


class Server:
    def __init__(self, folder):
        self.folder = folder
        self.files = Files()
        self.clients = {}  # address: {connection: waiting for its request}

    def resolve(self, target):
        """The file a request names, as (status, path): 200 and the real path
        of a file inside the folder, or the error to send."""
        raw = urllib.parse.urlsplit(target).path
        try:
            rel = urllib.parse.unquote(raw, errors="strict")
        except UnicodeDecodeError:
            return 400, None
        if not rel.startswith("/") or any(ord(c) < 32 or ord(c) == 127 for c in rel):
            return 400, None
        parts = [p for p in rel.split("/") if p not in ("", ".")]
        if ".." in parts:
            return 404, None
        root = os.path.realpath(self.folder)
        path = os.path.join(root, *parts)
        if os.path.isdir(path):
            if not rel.endswith("/"):
                return 301, None
            path = os.path.join(path, "index.html")
        real = os.path.realpath(path)
        if os.path.commonpath([root, real]) != root or not os.path.isfile(real):
            return 404, None
        return 200, real

    def folder_id(self):
        """The folder's identity now (device and inode), None while missing."""
        try:
            st = os.stat(self.folder)
        except OSError:
            return None
        return (st.st_dev, st.st_ino)

    def inside(self, path):
        root = os.path.realpath(self.folder)
        return os.path.commonpath([root, os.path.realpath(path)]) == root

    async def answer(self, req, deadline):
        """The status, headers and body for a request."""
        loop = asyncio.get_running_loop()
        until = min(deadline, loop.time() + AGAIN)
        while True:
            # A file not found while the folder was moved out and another
            # moved in (the folder missing, or not the one it was when the
            # lookup began) is looked for again: the swap may have come
            # between finding the folder and reading the file.
            before = self.folder_id()
            status, path = self.resolve(req.target)
            version = None
            if status == 200:
                version = await self.files.version(path, deadline)
                if version is None:
                    status = 404
            if status != 404:
                break
            after = self.folder_id()
            if (before is not None and after == before) or loop.time() >= until:
                break
            await asyncio.sleep(0.02)
        if status == 301:
            parts = urllib.parse.urlsplit(req.target)
            return 301, [("Location", urllib.parse.urlunsplit(("", "", parts.path + "/", parts.query, "")))], b""
        if status != 200:
            return status, [], None
        if version == "large":
            return 403, [], None
        if version == "busy":
            return 503, [("Retry-After", "1")], None
        headers = [("Content-Type", TYPES.get(os.path.splitext(path)[1].lower(), "application/octet-stream"))]
        # The file's gzip beside it (the build makes one for each file the
        # page loads), to a client that takes gzip.
        gz = path + ".gz"
        if os.path.isfile(gz) and self.inside(gz):
            headers.append(("Vary", "Accept-Encoding"))
            if gzip_weight(req.headers.get("accept-encoding", "")) > 0:
                zipped = await self.files.version(gz, deadline)
                if isinstance(zipped, Version):
                    version = zipped
                    headers.append(("Content-Encoding", "gzip"))
        headers += [("ETag", version.etag), ("Last-Modified", email.utils.formatdate(version.mtime, usegmt=True))]
        if self.unchanged(req, version):
            return 304, [h for h in headers if h[0] != "Content-Type"], b""
        return 200, headers, version.data

    @staticmethod
    def unchanged(req, version):
        match = req.headers.get("if-none-match")
        if match is not None:
            tags = [t.strip() for t in match.split(",")]
            return "*" in tags or any((t[2:] if t.startswith("W/") else t) == version.etag for t in tags)
        since = req.headers.get("if-modified-since")
        if since:
            try:
                when = email.utils.parsedate_to_datetime(since).timestamp()
            except (TypeError, ValueError, IndexError, OverflowError):
                return False
            return int(version.mtime) <= when
        return False

    def admit(self, address, me):
        """Room for a new connection of a client: past its bound, the one of
        its connections that has waited longest for a request is dropped
        (False when every one is busy answering: the new one is refused)."""
        mine = self.clients.setdefault(address, collections.OrderedDict())
        if len(mine) >= PERCLIENT:
            idle = next((c for c, waiting in mine.items() if waiting), None)
            if idle is None:
                return False
            del mine[idle]
            idle.abort()
        mine[me] = True
        return True

    async def connection(self, reader, writer):
        loop = asyncio.get_running_loop()
        address = (writer.get_extra_info("peername") or ("?",))[0]
        me = writer.transport
        if not self.admit(address, me):
            me.abort()
            return
        mine = self.clients[address]
        me.set_write_buffer_limits(high=0)  # an answer drained is an answer sent whole, nothing left to flush
        try:
            while True:
                deadline = loop.time() + DEADLINE
                mine[me] = True
                try:
                    head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), DEADLINE)
                except (asyncio.IncompleteReadError, asyncio.TimeoutError, ConnectionError):
                    return
                except asyncio.LimitOverrunError:
                    await self.send(writer, Request(b""), 431, [], None, deadline)
                    return
                if me not in mine:
                    return  # dropped for a newer connection meanwhile
                mine[me] = False
                req = Request(head)
                if req.status:
                    await self.send(writer, req, req.status, [("Allow", "GET, HEAD")] if req.status == 405 else [],
                                    None, deadline, close=True)
                    return
                status, headers, body = await self.answer(req, deadline)
                if not await self.send(writer, req, status, headers, body, deadline) or req.close:
                    return
        finally:
            mine.pop(me, None)
            if not mine:
                self.clients.pop(address, None)
            writer.close()

    @staticmethod
    async def send(writer, req, status, headers, body, deadline, close=None):
        """Writes an answer by the deadline; False when it could not."""
        loop = asyncio.get_running_loop()
        close = req.close if close is None else close
        if body is None:  # an error: said in a line of text
            body = ("%d %s\n" % (status, REASONS[status])).encode()
            headers = headers + [("Content-Type", "text/plain; charset=utf-8")]
        lines = ["HTTP/1.1 %d %s" % (status, REASONS[status])] + ["%s: %s" % h for h in headers]
        if status != 304:
            lines.append("Content-Length: %d" % len(body))
        lines += ["Date: " + email.utils.formatdate(usegmt=True), "Cache-Control: no-cache",
                  "X-Content-Type-Options: nosniff", "Connection: " + ("close" if close else "keep-alive")]
        out = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        if req.method != "HEAD" and status != 304:
            out += body
        try:
            writer.write(out)
            await asyncio.wait_for(writer.drain(), max(0.0, deadline - loop.time()))
            return True
        except (asyncio.TimeoutError, ConnectionError):
            writer.transport.abort()
            return False


async def serve(folder, port):
    server = Server(folder)
    try:
        listener = await asyncio.start_server(server.connection, "127.0.0.1", port, limit=HEAD, backlog=128)
    except OSError as e:
        # one line, not a traceback: the usual case is a port already taken
        other = port + 1 if port < 65535 else port - 1
        why = "is in use; give another, e.g. ./lumivex.sh web %d" % other if e.errno == errno.EADDRINUSE else \
            "cannot be used: " + (e.strerror or str(e))
        sys.exit(f"lumivex: port {port} on 127.0.0.1 {why}")
    print(f"lumivex: http://127.0.0.1:{listener.sockets[0].getsockname()[1]}/", flush=True)
    async with listener:
        await listener.serve_forever()


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: serve.py DIR [PORT]")
    arg = sys.argv[2] if len(sys.argv) == 3 else "8000"
    port = int(arg) if arg.isdigit() and len(arg) <= 5 else -1
    if not 0 <= port <= 65535:
        sys.exit(f"lumivex: the port must be a number from 0 to 65535 (0: a free one), not '{arg}'")
    try:
        asyncio.run(serve(sys.argv[1], port))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
