#!/usr/bin/env python3
"""HTTPS server for the transport tests (Python standard library only).

Usage: https_test_server.py --state-dir DIR [--plain | --proxy | --register FAULTS]
                            [--host-name NAME]

Makes DIR/cert.pem and DIR/key.pem (self-signed for 127.0.0.1, or for the DNS
name NAME with --host-name), listens on a
free port of 127.0.0.1, appends every request to DIR/requests.log and prints
"READY <port>" on stdout once it listens.

Each logged request is "--- request ---\\n", the raw request line with its
CRLF, every header line "Name: value\\r\\n" in the order received, "\\r\\n", the
body bytes, and "\\n". DIR/connections.log gets a line per request too:
the number of the connection it came on (1, 2, ... in the order accepted), a
space and the request line.

HTTP/1.0 requests get HTTP/1.0 answers; HTTP/1.1 requests keep the
connection open and may get chunked bodies.

Any request may ask the server to treat its connection so:
  close=1             the answer says "Connection: close" and the server closes
  idle=S              after this answer the server closes the connection when
                      no next request comes within S seconds
  reset-next=1        the next request on this connection is read, logged and
                      answered with a reset, not a byte of an answer

Endpoints (GET unless noted, POST is accepted on all of them):
  /bytes?n=N          N bytes of the test pattern (byte i is (31*i + 7) % 256)
  /empty              an empty body
  /chunked?n=N        the pattern, chunked, in uneven pieces
  /status500          status 500 with an HTML body
  /cookie/set?value=V sets the cookie "qv=V" with Path=/cookie
  /cookie/echo        answers with the request's Cookie header value
  /redirect?to=URL    302 to URL
  /loop               302 to itself, forever
  /cut                announces 5000 bytes, sends 1500 and closes
  /stall              100 bytes, of which the last 90 come after 20 s of silence
  /status?code=N[&retry-after=V]  status N with a short HTML body (and the
                      header "Retry-After: V")
  /reset              announces 5000 bytes, sends 1500 and resets the connection
  /trickle?n=N&every=S  N bytes, one every S seconds (fractions allowed)
  POST anything else  answers with the request body
  HEAD anything       200 without a body (logged like the rest)
  /head-closes?on=1   from now on HEAD answers close their connection (on=0: no more)
  /closing?own=N      from now on every answer (HEAD too) closes its connection,
                      every other open connection is closed, and after N more
                      connections with the server's own certificate, new ones
                      get the certificate of DIR/other-ca.pem
  /certificate/other  from now on, new connections get the certificate of
                      DIR/other-ca.pem (key DIR/other-key.pem), and every other
                      open connection is closed: the server restarted with a
                      certificate of another CA
  /certificate/own    back to the server's own certificate, likewise; so does
                      the next new connection once the file DIR/own-certificate
                      exists (the file is then removed), for a client that no
                      longer trusts the server or cannot reach it; the file
                      also ends what /head-closes and /closing began

With --plain it serves the same endpoints over plain HTTP (no certificate).
With --proxy it is instead a plain-HTTP proxy that only tunnels CONNECT to
127.0.0.1, logging each CONNECT request the same way (no certificate is made).

With --register FAULTS it is the sample register (tools/sample-register) with
faults injected: FAULTS is a JSON list of rules, each
  {"match": TEXT, "fault": NAME, "times": N}
A TEXT of two digits is a prefecture code: the rule applies to the searches of
that prefecture. Any other TEXT applies to the GETs whose path and query contain
it. "times" (default: always) limits how often a rule applies. The first rule
that applies is used.
Faults:
  status:N       status N with a short body
  redirect-loop  302 (307 for a POST) to the same address, forever
  reset          announces 100000 bytes, sends 1000 and resets the connection
  empty          200 with an empty body
  stall          the headers, then silence
  trickle        the real page, one byte a second
  big            a body of 50 MB (page lines, streamed)
  nul            the real page with NUL bytes inside its lines
  bad-sjis       the real page with bytes that are no Shift-JIS inside its lines
  sjis-before-tag  the real page with a lone lead byte (0x82) just before the "<"
                 of every line that opens a heading cell or a table row
  sjis-before-quote  the real page with a lone lead byte (0x82) at the end of
                 every table cell's text, just before its "</td>"
  maintenance    200 with a maintenance notice titled "メンテナンスのお知らせ"
  utf8           the real page sent in UTF-8
  empty-html     200 with "<html></html>"
  count:N        the real page with its count line reading N
  office-renamed the real page with each office name ending in 支店 ending in
                 営業所 instead (京都支店 becomes 京都営業所)
  cut-row        the real page cut in the middle of its second result row
  long-line      the real page with a 1 MB line near its top
  failure        the register's failure page
Requests are logged to DIR/requests.log as the sample register logs them.
"""

import argparse
import http.server
import pathlib
import re
import select
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse

# The certificate is made the same way as the sample register's.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools" / "sample-register"))
from sample_register import make_certificate  # noqa: E402

STATUS500_BODY = b"<html><body><h1>500 Internal Server Error</h1></body></html>\r\n"
CHUNK_SIZES = (1, 999, 1000, 3, 1500, 17)


def pattern(n):
    return bytes((31 * i + 7) % 256 for i in range(n))


class Recorder:
    def __init__(self, path):
        self.path = path
        self.connections_path = path.with_name("connections.log")
        self.lock = threading.Lock()
        path.touch()
        self.connections_path.touch()

    def record(self, raw_requestline, headers, body, connection=0):
        entry = bytearray(b"--- request ---\n")
        entry += raw_requestline
        for name, value in headers.raw_items():
            entry += f"{name}: {value}\r\n".encode("latin-1")
        entry += b"\r\n" + body + b"\n"
        with self.lock:
            with open(self.path, "ab") as log:
                log.write(entry)
            with open(self.connections_path, "ab") as log:
                log.write(b"%d " % connection + raw_requestline.rstrip(b"\r\n") + b"\n")


class Connections:
    """The open connections of the test server, numbered as accepted, and the
    certificate new connections get."""

    def __init__(self, state_dir, own):
        self.state_dir = state_dir
        self.own = own
        self.context = own  # what new connections get
        self.head_closes = False
        self.closes_all = False  # every answer closes its connection
        self.own_left = None  # new connections still to get the own certificate
        self.lock = threading.Lock()
        self.count = 0
        self.open = set()

    def wrap(self, accepted):
        """The TLS side of a connection just accepted; the handshake runs in
        the connection's own thread, not in the accept loop."""
        restore = self.state_dir / "own-certificate"
        if restore.exists():
            restore.unlink()
            self.head_closes = self.closes_all = False
            self.own_left = None
            self.swap(False, None)
        with self.lock:
            if self.own_left is not None:
                if self.own_left == 0:
                    self.context = self.other_context()
                self.own_left = max(self.own_left - 1, 0)
            context = self.context
        return context.wrap_socket(accepted, server_side=True, do_handshake_on_connect=False)

    def opened(self, connection):
        with self.lock:
            self.count += 1
            self.open.add(connection)
            return self.count

    def closed(self, connection):
        with self.lock:
            self.open.discard(connection)

    def other_context(self):
        """The other certificate in a context of its own, so no TLS session
        of the own one resumes with it."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.state_dir / "other-ca.pem", self.state_dir / "other-key.pem")
        return context

    def closing(self, own_left, keep):
        """Every answer closes its connection from now on; after `own_left`
        more connections, new ones get the other certificate."""
        self.closes_all = True
        with self.lock:
            self.own_left = own_left
        self.close_others(keep)

    def swap(self, to_other, keep):
        """Gives new connections the other certificate (or the own one again)
        and closes every open connection but `keep`, as a restart would."""
        context = self.other_context() if to_other else self.own
        with self.lock:
            self.context = context
        self.close_others(keep)

    def close_others(self, keep):
        with self.lock:
            others = [c for c in self.open if c is not keep]
        for connection in others:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def quiet_handle_error(server, request, client_address):
    kind = sys.exc_info()[0]
    if kind is not None and issubclass(kind, (ConnectionError, ssl.SSLError, TimeoutError)):
        return  # clients that give up (refused certificates, cut transfers) are expected
    http.server.ThreadingHTTPServer.handle_error(server, request, client_address)


def send_trickling(handler, body, every):
    """A 200 answer whose body goes out one byte every `every` seconds."""
    handler.send_response(200)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    for i in range(len(body)):
        handler.wfile.write(body[i:i + 1])
        handler.wfile.flush()
        time.sleep(every)


class TestHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go out as separate writes
    def version_string(self):
        return "QvTestServer/1"

    def log_message(self, *args):
        pass

    def handle(self):
        if isinstance(self.connection, ssl.SSLSocket):
            try:
                self.connection.do_handshake()
            except (ssl.SSLError, OSError):
                return
        self.number = self.server.connections.opened(self.connection)
        self.wants_close = False
        self.idle_limit = None
        self.reset_next = False
        try:
            super().handle()
        finally:
            self.server.connections.closed(self.connection)

    def handle_one_request(self):
        if self.idle_limit is not None:
            ready, _, _ = select.select([self.connection], [], [], self.idle_limit)
            self.idle_limit = None
            if not ready and not (isinstance(self.connection, ssl.SSLSocket)
                                  and self.connection.pending()):
                self.close_connection = True
                return
        super().handle_one_request()

    def record(self, body):
        self.server.recorder.record(self.raw_requestline, self.headers, body, self.number)

    def reset(self):
        """Ends the connection with a reset (RST), not a close (FIN)."""
        self.close_connection = True
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()

    def parse_request(self):
        ok = super().parse_request()
        if ok and self.request_version == "HTTP/1.0":
            self.protocol_version = "HTTP/1.0"  # answer in the client's version
        return ok

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")

    def do_HEAD(self):
        """Logged like the others; answered with headers only."""
        self.record(b"")
        if self.reset_next:
            self.reset()
            return
        self.send_response(200)
        connections = self.server.connections
        if connections.head_closes or connections.closes_all:
            self.send_header("Connection", "close")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def serve(self, method):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        self.record(body)
        if self.reset_next:
            self.reset()
            return

        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        path = url.path
        self.wants_close = query.get("close") == "1" or self.server.connections.closes_all
        self.reset_next = query.get("reset-next") == "1"
        if "idle" in query:
            self.idle_limit = float(query["idle"])
        if path == "/bytes":
            self.answer(200, pattern(int(query.get("n", "0"))))
        elif path == "/empty":
            self.answer(200, b"")
        elif path == "/chunked":
            self.answer_chunked(pattern(int(query.get("n", "0"))))
        elif path == "/status500":
            self.answer(500, STATUS500_BODY)
        elif path == "/cookie/set":
            value = query.get("value", "")
            self.answer(200, b"set", [("Set-Cookie", f"qv={value}; Path=/cookie")])
        elif path == "/cookie/echo":
            self.answer(200, self.headers.get("Cookie", "").encode("latin-1"))
        elif path == "/redirect":
            self.answer(302, b"moved", [("Location", query.get("to", "/"))])
        elif path == "/loop":
            self.answer(302, b"again", [("Location", "/loop")])
        elif path == "/cut":
            self.answer_partly(5000, pattern(1500))
        elif path == "/stall":
            self.answer_partly(100, pattern(100), pause_after=10, pause=20)
        elif path == "/status":
            code = int(query.get("code", "500"))
            extra = [("Retry-After", query["retry-after"])] if "retry-after" in query else []
            self.answer(code, b"<html><body><h1>%d</h1></body></html>\r\n" % code, extra)
        elif path == "/reset":
            self.answer_partly(5000, pattern(1500), reset=True)
        elif path == "/trickle":
            self.answer_trickle(pattern(int(query.get("n", "0"))), float(query.get("every", "1")))
        elif path == "/head-closes":
            self.server.connections.head_closes = query.get("on") == "1"
            self.answer(200, b"set")
        elif path == "/closing":
            self.wants_close = True
            self.server.connections.closing(int(query.get("own", "0")), self.connection)
            self.answer(200, b"closing")
        elif path in ("/certificate/other", "/certificate/own"):
            self.wants_close = True
            self.server.connections.swap(path.endswith("other"), self.connection)
            self.answer(200, b"swapped")
        elif method == "POST":
            self.answer(200, body)
        else:
            self.answer(404, b"not found")

    def answer(self, status, body, extra_headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=Shift_JIS")
        for name, value in extra_headers:
            self.send_header(name, value)
        if self.wants_close:
            self.send_header("Connection", "close")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer_chunked(self, body):
        if self.request_version != "HTTP/1.1":
            self.close_connection = True
            self.send_response(200)
            self.end_headers()
            self.wfile.write(body)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=Shift_JIS")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        start, turn = 0, 0
        while start < len(body):
            piece = body[start:start + CHUNK_SIZES[turn % len(CHUNK_SIZES)]]
            self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            start += len(piece)
            turn += 1
        self.wfile.write(b"0\r\n\r\n")

    def answer_trickle(self, body, every):
        self.close_connection = True
        send_trickling(self, body, every)

    def answer_partly(self, announced, sent, pause_after=None, pause=0, reset=False):
        """Announces `announced` bytes, sends `sent` with a pause after its first
        `pause_after` bytes, and closes (or resets) the connection."""
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Length", str(announced))
        self.end_headers()
        if pause_after is not None:
            self.wfile.write(sent[:pause_after])
            time.sleep(pause)
            sent = sent[pause_after:]
        self.wfile.write(sent)
        if reset:
            self.wfile.flush()
            time.sleep(0.2)
            # Closing with a zero linger time sends RST instead of FIN.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()


class ProxyHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def version_string(self):
        return "QvTestProxy/1"

    def log_message(self, *args):
        pass

    def do_CONNECT(self):
        self.server.recorder.record(self.raw_requestline, self.headers, b"")
        self.close_connection = True
        host, _, port = self.path.rpartition(":")
        if host != "127.0.0.1":
            self.send_error(403)
            return
        try:
            upstream = socket.create_connection((host, int(port)), timeout=10)
        except OSError:
            self.send_error(502)
            return
        with upstream:
            self.send_response(200, "Connection established")
            self.end_headers()
            relay(self.connection, upstream)


def relay(a, b):
    ends = [a, b]
    while True:
        ready, _, _ = select.select(ends, [], [], 60)
        if not ready:
            return
        for end in ready:
            data = end.recv(65536)
            if not data:
                return
            (b if end is a else a).sendall(data)


# ---- the sample register with faults ---------------------------------------------

MAINTENANCE_PAGE = (
    "<html>\r\n<head><title>メンテナンスのお知らせ</title></head>\r\n"
    "<body><h1>ただいまシステムのメンテナンス中です</h1></body>\r\n</html>\r\n")


def register_server(state_dir, faults_path):
    import io
    import json
    import sample_register as sr

    rules = json.loads(pathlib.Path(faults_path).read_text(encoding="utf-8"))
    lock = threading.Lock()

    def rule_for(kind_of_request, text):
        with lock:
            for rule in rules:
                wanted = rule["match"]
                for_searches = len(wanted) == 2 and wanted.isdigit()
                if kind_of_request == "GET":
                    hit = not for_searches and wanted in text
                else:
                    hit = for_searches and wanted == text
                if not hit:
                    continue
                if "times" in rule:
                    if rule["times"] <= 0:
                        continue
                    rule["times"] -= 1
                return rule["fault"]
        return None

    def mutate(fault, body):
        lines = body.split(b"\r\n")
        if fault == "nul":
            return b"\r\n".join(line[:3] + b"\x00" + line[3:] for line in lines)
        if fault == "bad-sjis":
            return b"\r\n".join(line + b"\x81\x20\xa0\xfd" if i % 2 else b"\x82" + line
                                 for i, line in enumerate(lines))
        if fault == "sjis-before-tag":
            return b"\r\n".join(b"\x82" + line if line.startswith((b"<th", b"<tr")) else line
                                 for line in lines)
        if fault == "sjis-before-quote":
            return body.replace(b"</td>", b"\x82</td>")
        if fault == "office-renamed":
            return body.replace("支店</td>".encode("cp932"), "営業所</td>".encode("cp932"))
        if fault == "cut-row":
            first = body.find(b"<tr")
            second = body.find(b"<tr", body.find(b"<tr", first + 3) + 3)
            return body[:second + 40] if second >= 0 else body[: len(body) // 2]
        if fault == "utf8":
            return body.decode("cp932").encode("utf-8")
        if fault.startswith("count:"):
            text = re.sub("検索結果：[^件<]*件", "検索結果：" + fault[6:] + "件",
                          body.decode("cp932"))
            return text.encode("cp932")
        if fault == "long-line":
            return b"\r\n".join(lines[:2] + [b"<!-- " + b"x" * (1 << 20) + b" -->"] + lines[2:])
        return body

    class FaultyRegisterHandler(sr.RegisterHandler):
        def do_GET(self):
            fault = rule_for("GET", self.path)
            if fault is None:
                super().do_GET()
            else:
                self.inject(fault, super().do_GET)

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            form = sr.parse_form(body)
            fault = rule_for("POST", sr.form_value(form, "kenCode"))
            self.rfile = io.BytesIO(body)  # the sample register reads the body itself
            if fault is None:
                super().do_POST()
            else:
                self.inject(fault, super().do_POST)

        def real_answer(self, serve):
            real, self.wfile = self.wfile, io.BytesIO()
            try:
                serve()
                answer = self.wfile.getvalue()
            finally:
                self.wfile = real
            head, _, body = answer.partition(b"\r\n\r\n")
            return head, body

        def send_body(self, body, status=200, length=None):
            self.send_response(status)
            self.send_header("Content-Type", "text/html; charset=Shift_JIS")
            self.send_header("Content-Length", str(len(body) if length is None else length))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()

        def inject(self, fault, serve):
            if fault.startswith("status:"):
                self.record_request(b"")
                code = int(fault.split(":", 1)[1])
                self.send_body(b"<html><body><h1>%d</h1></body></html>\r\n" % code, code)
            elif fault == "redirect-loop":
                self.record_request(b"")
                # 307 keeps a POST a POST, so a search loops too.
                self.send_response(307 if self.command == "POST" else 302)
                self.send_header("Location", self.path)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif fault == "reset":
                self.record_request(b"")
                self.send_body(pattern(1000), length=100000)
                time.sleep(0.2)
                self.close_connection = True
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           struct.pack("ii", 1, 0))
                self.connection.close()
            elif fault == "empty":
                self.record_request(b"")
                self.send_body(b"")
            elif fault == "stall":
                self.record_request(b"")
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.flush()
                time.sleep(600)
            elif fault == "trickle":
                send_trickling(self, self.real_answer(serve)[1], 1)
            elif fault == "big":
                self.record_request(b"")
                line = b"<tr><td>" + b"x" * 90 + b"</td></tr>\r\n"
                count = (50 << 20) // len(line)
                self.send_response(200)
                self.send_header("Content-Length", str(count * len(line)))
                self.end_headers()
                block = line * 1000
                for _ in range(count // 1000):
                    self.wfile.write(block)
                self.wfile.write(line * (count % 1000))
            elif fault == "maintenance":
                self.record_request(b"")
                self.send_body(MAINTENANCE_PAGE.encode("cp932"))
            elif fault == "empty-html":
                self.record_request(b"")
                self.send_body(b"<html></html>")
            elif fault == "failure":
                self.record_request(b"")
                self.send_body(("\r\n".join(sr.failure_page()) + "\r\n").encode("cp932"))
            else:
                _, body = self.real_answer(serve)
                self.send_body(mutate(fault, body))

    data = sr.load_data(sr.DEFAULT_DATA)
    server = sr.RegisterServer(0, make_certificate(state_dir), data,
                               state_dir / "requests.log", set(), 0)
    server.RequestHandlerClass = FaultyRegisterHandler
    (state_dir / "requests.log").touch()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state-dir", required=True)
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--plain", action="store_true")
    mode.add_argument("--proxy", action="store_true")
    mode.add_argument("--register", metavar="FAULTS")
    parser.add_argument("--host-name", help="DNS name for the certificate (default: 127.0.0.1)")
    args = parser.parse_args()
    state_dir = pathlib.Path(args.state_dir)
    state_dir.mkdir(parents=True, exist_ok=True)

    if args.register:
        server = register_server(state_dir, args.register)
        print(f"READY {server.server_address[1]}", flush=True)
        server.serve_forever()
        return

    handler = ProxyHandler if args.proxy else TestHandler
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    server.handle_error = quiet_handle_error.__get__(server)
    server.recorder = Recorder(state_dir / "requests.log")
    tls = None if args.proxy or args.plain else make_certificate(state_dir, args.host_name)
    server.connections = Connections(state_dir, tls)
    if tls is not None:
        plain_accept = server.get_request

        def get_request():
            accepted, address = plain_accept()
            return server.connections.wrap(accepted), address

        server.get_request = get_request

    print(f"READY {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
