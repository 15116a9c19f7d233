#!/usr/bin/env python3
"""A stand-in for the web service, for the HTTP tests.

Serves the routes of a JSON scenario on 127.0.0.1 at a free port, over TLS
when given a certificate. Prints "PORT <n>" as its first line, then logs
every request it reads as one JSON line to the log file. Runs until it is
killed.

Scenario: {"routes": {"/path": route, ...}}; a route may hold
  status        the answer's status (200)
  headers       [[name, value], ...] sent as given, in order
  body          text of the body, or
  body_size     that many bytes of the pattern byte i = i % 251, or
  body_file     the bytes of that file
  ranges        true: a "Range: bytes=N-" request gets 206 and the rest
  etag          a request whose If-None-Match equals it gets 304
  delay         seconds to wait before answering
  cut_after     send the full Content-Length but only this many bytes,
                then close the connection
  fill_origin   true: "@ORIGIN@" in the body becomes this server's address
  content_length  text sent as the Content-Length in place of the body's
                length, or null for none; the connection closes after
                the body
or, instead of those members,
  answers       [route, route, ...]: each request to the path takes the
                next of these routes, and the last one repeats
Any other path gets 404 with the body "no route".
"""

import argparse
import hashlib
import http.server
import json
import re
import socketserver
import ssl
import sys
import threading
import time


def pattern(size):
    block = bytes(i % 251 for i in range(251))
    whole, rest = divmod(size, 251)
    return block * whole + block[:rest]


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, scenario, log, context):
        super().__init__(address, handler)
        self.scenario = scenario
        self.log = log
        self.log_lock = threading.Lock()
        self.context = context
        self.bodies = {}
        self.answers_given = {}

    def route_of(self, path):
        """The route that answers this request, and the key of its body."""
        route = self.scenario.get("routes", {}).get(path)
        if route is None or "answers" not in route:
            return route, path
        answers = route["answers"]
        with self.log_lock:
            index = min(self.answers_given.get(path, 0), len(answers) - 1)
            self.answers_given[path] = self.answers_given.get(path, 0) + 1
        return answers[index], (path, index)

    def body_of(self, key, route):
        if key not in self.bodies:
            if "body_size" in route:
                self.bodies[key] = pattern(int(route["body_size"]))
            elif "body_file" in route:
                with open(route["body_file"], "rb") as source:
                    self.bodies[key] = source.read()
            else:
                self.bodies[key] = route.get("body", "").encode("utf-8")
            if route.get("fill_origin"):
                # "@ORIGIN@" stands for this server's own address.
                origin = "%s://127.0.0.1:%d" % ("https" if self.context else "http", self.server_address[1])
                self.bodies[key] = self.bodies[key].replace(b"@ORIGIN@", origin.encode("ascii"))
        return self.bodies[key]

    def write_log(self, entry):
        with self.log_lock:
            self.log.write(json.dumps(entry) + "\n")
            self.log.flush()

    def finish_request(self, request, client_address):
        if self.context is not None:
            try:
                request = self.context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as error:
                self.write_log({"tls_error": str(error), "client_port": client_address[1]})
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def answer(self):
        body_in = self.read_body()
        path = self.path.split("?")[0]
        self.server.write_log({
            "method": self.command,
            "path": self.path,
            "headers": {name.lower(): value for name, value in self.headers.items()},
            "body_length": len(body_in),
            "body_md5": hashlib.md5(body_in).hexdigest(),
            "body": body_in[:65536].decode("latin-1"),
            "client_port": self.client_address[1],
        })
        route, body_key = self.server.route_of(path)
        if route is None:
            self.send(404, [], b"no route")
            return
        if route.get("delay"):
            time.sleep(float(route["delay"]))
        status = int(route.get("status", 200))
        headers = [tuple(pair) for pair in route.get("headers", [])]
        body = self.server.body_of(body_key, route)

        if route.get("etag") and self.headers.get("If-None-Match") == route["etag"]:
            self.send(304, headers, b"")
            return
        wanted = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range", ""))
        if route.get("ranges") and wanted:
            start = int(wanted.group(1))
            if start >= len(body):
                self.send(416, [("Content-Range", "bytes */%d" % len(body))], b"")
                return
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body))))
            status, body = 206, body[start:]
        self.send(status, headers, body, route.get("cut_after"), route.get("content_length", True))

    def send(self, status, headers, body, cut_after=None, length=True):
        self.send_response_only(status)
        for name, value in headers:
            self.send_header(name, value)
        if length is not True:
            # The answer's end is the connection's close.
            if length is not None:
                self.send_header("Content-Length", str(length))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True
            return
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if cut_after is not None:
            self.wfile.write(body[:int(cut_after)])
            self.wfile.flush()
            self.close_connection = True
            return
        if self.command != "HEAD" and status not in (204, 304):
            self.wfile.write(body)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--tls-max", choices=["1.1"])
    args = parser.parse_args()

    with open(args.scenario, encoding="utf-8") as file:
        scenario = json.load(file)
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        if args.tls_max == "1.1":
            context.set_ciphers("ALL:@SECLEVEL=0")
            context.minimum_version = ssl.TLSVersion.TLSv1
            context.maximum_version = ssl.TLSVersion.TLSv1_1
    log = open(args.log, "a", encoding="utf-8")
    server = Server(("127.0.0.1", 0), Handler, scenario, log, context)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
