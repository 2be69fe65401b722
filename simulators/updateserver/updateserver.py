#!/usr/bin/env python3
"""Simulated update server for the updater's tests: origin server and forward proxy at once.

WinINet and urlmon reach it as their proxy (HKCU Internet Settings ProxyEnable/ProxyServer), so
the updater's built-in host names and port 80 arrive here as absolute request targets; requests
sent to it directly work the same. Every reply is scripted by the test, every request (line,
headers, body) is logged as one JSON line.

    updateserver.py --port-file FILE [--log FILE] [--idle-exit SECONDS]

The server listens on 127.0.0.1 at a port the system chooses and writes that port into
--port-file once it listens, so parallel runs never collide.

Control requests (origin form, path under /__control/, never logged):
  POST /__control/script    JSON {"rules": [...]}: replaces the script, clears the log.
  GET  /__control/log       the request log, one JSON object per line.
  GET  /__control/log.xml   the same as XML: <request method= target= ...><header/><body base64=/>.
  POST /__control/package   JSON {"out": "/unix/path.zip", ...package spec}: writes a package.
  POST /__control/shutdown  ends the server.

A rule: {"method": "GET"|"POST"|"*", "path": "/prefix", "host": "name" (optional),
         "replies": [reply, ...]}. The first rule whose method, host and path prefix match takes
the request; its replies are used in order and the last one repeats. No rule: 404.

A reply: {"status": 200, "reason": "OK", "headers": {"Name": "value"},
          "body": "text" | "body_file": "/unix/path" | "package": {package spec},
          "content_length": n | "omit" (default: the body's length),
          "truncate": n (send only the first n body bytes, then close),
          "delay": seconds (before the status line), "stall": seconds (after the headers and
          the first "stall_after" body bytes, default 0), "chunk": bytes per write}

A package spec: {"entries": [entry, ...], "corrupt": "entry name" (one byte of its data changed
after writing, so its CRC fails), "compression": "deflate"|"store"}. An entry:
{"name": "bin/x.dll", "file": "/unix/path"} | {"name": ..., "text": "..."} |
{"name": ..., "size": n, "seed": k} (n pseudo-random bytes) | {"name": ..., "fill": n}
(n bytes of compressible text). Names are stored UTF-8 with flag bit 11 when not ASCII, or
in another code page without the flag: {"name": ..., "name_codepage": "cp936"}. A name ending in
"/" is a folder entry.
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import random
import socketserver
import sys
import threading
import time
import urllib.parse
import zipfile
from xml.sax.saxutils import quoteattr


class RawNameZipInfo(zipfile.ZipInfo):
    """A ZipInfo whose name bytes are stored as given, without the UTF-8 flag."""

    def __init__(self, name, raw_name):
        super().__init__(name)
        self.raw_name = raw_name

    def _encodeFilenameFlags(self):
        return self.raw_name, self.flag_bits & ~0x800


def entry_data(entry):
    if "file" in entry:
        with open(entry["file"], "rb") as f:
            return f.read()
    if "text" in entry:
        return entry["text"].encode("utf-8")
    if "size" in entry:
        return random.Random(entry.get("seed", 1)).randbytes(int(entry["size"]))
    if "fill" in entry:
        line = b"Tolvane update package filler line, compressible.\r\n"
        n = int(entry["fill"])
        return (line * (n // len(line) + 1))[:n]
    return b""


def build_package(spec, out_path):
    compression = zipfile.ZIP_STORED if spec.get("compression") == "store" else zipfile.ZIP_DEFLATED
    offsets = {}
    with zipfile.ZipFile(out_path, "w", compression=compression) as zf:
        for entry in spec.get("entries", []):
            name = entry["name"]
            if "name_codepage" in entry:
                info = RawNameZipInfo(name, name.encode(entry["name_codepage"]))
            else:
                info = zipfile.ZipInfo(name)
            info.date_time = (2024, 1, 1, 0, 0, 0)
            info.compress_type = compression
            info.external_attr = (0o40755 << 16) | 0x10 if name.endswith("/") else (0o644 << 16)
            data = b"" if name.endswith("/") else entry_data(entry)
            zf.writestr(info, data)
        for info in zf.infolist():
            offsets[info.filename] = (info.header_offset, info.compress_size)
    corrupt = spec.get("corrupt")
    if corrupt is not None:
        header_offset, compress_size = offsets[corrupt]
        with open(out_path, "r+b") as f:
            f.seek(header_offset + 26)
            name_len = int.from_bytes(f.read(2), "little")
            extra_len = int.from_bytes(f.read(2), "little")
            data_at = header_offset + 30 + name_len + extra_len
            # A byte in the middle of the stored data: a stored entry then fails its CRC, a
            # deflated one its CRC or its stream.
            pos = data_at + max(0, compress_size // 2)
            f.seek(pos)
            b = f.read(1)
            f.seek(pos)
            f.write(bytes([(b[0] ^ 0x5A) if b else 0x5A]))


def log_as_xml(lines):
    """The request log as XML (for test programs that read XML, not JSON)."""
    out = ["<requests>"]
    for line in lines:
        r = json.loads(line)
        attrs = " ".join("%s=%s" % (k, quoteattr(str(r[k]))) for k in
                         ("request_line", "method", "target", "version", "host", "path", "query", "body_len"))
        out.append("<request %s>" % attrs)
        for name, value in r["headers"]:
            out.append("<header name=%s value=%s/>" % (quoteattr(name), quoteattr(value)))
        out.append("<body base64=%s/>" % quoteattr(r["body_b64"]))
        out.append("</request>")
    out.append("</requests>")
    return "\n".join(out).encode("utf-8")


class State:
    def __init__(self, log_path):
        self.lock = threading.Lock()
        self.rules = []
        self.used = []
        self.log_path = log_path
        self.log_lines = []
        self.last_activity = time.monotonic()
        self.package_cache = {}
        self.cache_dir = None

    def set_script(self, script):
        with self.lock:
            self.rules = script.get("rules", [])
            self.used = [0] * len(self.rules)
            self.log_lines = []
            if self.log_path:
                open(self.log_path, "w").close()

    def log(self, record):
        line = json.dumps(record, ensure_ascii=False)
        with self.lock:
            self.log_lines.append(line)
            if self.log_path:
                with open(self.log_path, "a", encoding="utf-8") as f:
                    f.write(line + "\n")

    def pick(self, method, host, path):
        with self.lock:
            for i, rule in enumerate(self.rules):
                if rule.get("method", "*") not in ("*", method):
                    continue
                if "host" in rule and rule["host"].lower() != (host or "").lower():
                    continue
                if not path.startswith(rule.get("path", "/")):
                    continue
                replies = rule.get("replies") or [{"status": 200}]
                reply = replies[min(self.used[i], len(replies) - 1)]
                self.used[i] += 1
                return reply
        return None

    def package_bytes(self, spec):
        key = hashlib.sha256(json.dumps(spec, sort_keys=True).encode()).hexdigest()
        with self.lock:
            path = self.package_cache.get(key)
        if path is None or not os.path.exists(path):
            path = os.path.join(self.cache_dir, key + ".zip")
            build_package(spec, path + ".tmp")
            os.replace(path + ".tmp", path)
            with self.lock:
                self.package_cache[key] = path
        return path


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "UpdateServerSim/1.0"

    def log_message(self, fmt, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, BrokenPipeError, TimeoutError):
            self.close_connection = True

    def do_any(self):
        state = self.server.state
        state.last_activity = time.monotonic()
        target = self.path
        parts = urllib.parse.urlsplit(target)
        if parts.scheme:
            host = parts.hostname or ""
        else:
            host = (self.headers.get("Host") or "").split(":")[0]
        path = parts.path or "/"
        length = self.headers.get("Content-Length")
        body = b""
        if length is not None:
            try:
                n = int(length.strip())
            except ValueError:
                n = 0
            if n > 0:
                body = self.rfile.read(n)
        if not parts.scheme and path.startswith("/__control/"):
            return self.control(path, body)
        state.log({
            "time": time.time(),
            "request_line": self.requestline,
            "method": self.command,
            "target": target,
            "version": self.request_version,
            "host": host,
            "path": path,
            "query": parts.query,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
            "body_b64": base64.b64encode(body).decode("ascii"),
            "body_len": len(body),
        })
        reply = state.pick(self.command, host, path)
        if reply is None:
            reply = {"status": 404, "body": "no rule"}
        self.send_scripted(reply)

    do_GET = do_any
    do_POST = do_any
    do_HEAD = do_any
    do_PUT = do_any

    def control(self, path, body):
        state = self.server.state
        if path == "/__control/script":
            state.set_script(json.loads(body.decode("utf-8") or "{}"))
            return self.send_plain(200, b"ok")
        if path == "/__control/log.xml":
            with state.lock:
                lines = list(state.log_lines)
            return self.send_plain(200, log_as_xml(lines), "application/xml")
        if path == "/__control/log":
            with state.lock:
                data = ("\n".join(state.log_lines) + ("\n" if state.log_lines else "")).encode("utf-8")
            return self.send_plain(200, data)
        if path == "/__control/package":
            spec = json.loads(body.decode("utf-8"))
            build_package(spec, spec["out"] + ".tmp")
            os.replace(spec["out"] + ".tmp", spec["out"])
            return self.send_plain(200, b"ok")
        if path == "/__control/shutdown":
            self.send_plain(200, b"bye")
            threading.Thread(target=self.server.shutdown, daemon=True).start()
            return None
        return self.send_plain(404, b"unknown control")

    def send_plain(self, status, data, content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def send_scripted(self, reply):
        state = self.server.state
        if reply.get("delay"):
            time.sleep(float(reply["delay"]))
        body_path = None
        body = b""
        if "package" in reply:
            body_path = state.package_bytes(reply["package"])
        elif "body_file" in reply:
            body_path = reply["body_file"]
        elif "body" in reply:
            body = reply["body"].encode("utf-8")
        size = os.path.getsize(body_path) if body_path else len(body)
        status = int(reply.get("status", 200))
        self.send_response_only(status, reply.get("reason"))
        self.send_header("Server", self.server_version)
        self.send_header("Connection", "close")
        for name, value in (reply.get("headers") or {}).items():
            self.send_header(name, str(value))
        content_length = reply.get("content_length", size)
        if content_length != "omit":
            self.send_header("Content-Length", str(content_length))
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return
        limit = int(reply["truncate"]) if "truncate" in reply else size
        stall = float(reply.get("stall", 0))
        stall_after = min(int(reply.get("stall_after", 0)), limit) if stall else limit
        chunk = int(reply.get("chunk", 65536))
        source = open(body_path, "rb") if body_path else None
        sent = 0

        def send_until(end):
            nonlocal sent
            while sent < end:
                n = min(chunk, end - sent)
                data = source.read(n) if source else body[sent:sent + n]
                if not data:
                    return
                self.wfile.write(data)
                sent += len(data)
            self.wfile.flush()

        try:
            send_until(stall_after)
            if stall:
                self.wfile.flush()
                time.sleep(stall)
            send_until(limit)
        finally:
            if source:
                source.close()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log")
    parser.add_argument("--idle-exit", type=float, default=600.0)
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(args.log)
    server.state.cache_dir = os.path.dirname(os.path.abspath(args.port_file))
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)

    def watchdog():
        # A test that died without shutting the server down does not leave it behind for long.
        while True:
            time.sleep(1.0)
            if time.monotonic() - server.state.last_activity > args.idle_exit:
                server.shutdown()
                return

    threading.Thread(target=watchdog, daemon=True).start()
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
