#!/usr/bin/env python3
"""Offline sample register: a small HTTPS stand-in for the register's web service.

Serves the two search forms and the summary and office pages of invented
businesses, in CP932, one tag per line, on 127.0.0.1 with a self-signed
certificate made at start. Standard library and the openssl command only.

    python3 sample_register.py --state-dir DIR [--port N] [--data FILE]
                               [--failure-prefectures 13,27] [--delay-ms N]
                               [--close-connections]
"""

import argparse
import json
import secrets
import signal
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, unquote_to_bytes, urlsplit

HERE = Path(__file__).resolve().parent
DEFAULT_DATA = HERE / "data" / "businesses.json"

PREFECTURES = (
    "北海道", "青森県", "岩手県", "宮城県", "秋田県", "山形県", "福島県", "茨城県",
    "栃木県", "群馬県", "埼玉県", "千葉県", "東京都", "神奈川県", "新潟県", "富山県",
    "石川県", "福井県", "山梨県", "長野県", "岐阜県", "静岡県", "愛知県", "三重県",
    "滋賀県", "京都府", "大阪府", "兵庫県", "奈良県", "和歌山県", "鳥取県", "島根県",
    "岡山県", "広島県", "山口県", "徳島県", "香川県", "愛媛県", "高知県", "福岡県",
    "佐賀県", "長崎県", "熊本県", "大分県", "宮崎県", "鹿児島県", "沖縄県",
)

KINDS = {
    "MS": {"title": "マンション管理業者", "search": "/TAKKEN/mansionKensaku.do"},
    "CT": {"title": "賃貸住宅管理業者", "search": "/TAKKEN/chintaiKensaku.do"},
}
SEARCH_PATHS = {info["search"]: kind for kind, info in KINDS.items()}
HEAD_OFFICE = "本店"
SESSION_COOKIE = "JSESSIONID"

FULL_WIDTH_DIGITS = str.maketrans("0123456789", "０１２３４５６７８９")


# ---------------------------------------------------------------- data

def full_width(number, width):
    return str(number).rjust(width, "0").translate(FULL_WIDTH_DIGITS)


def licence_text(business):
    """Registration number as the pages show it, e.g. 国土交通大臣（３）第００１２０４号."""
    round_width = 2 if business["kind"] == "CT" else 1
    return "国土交通大臣（{}）第{}号".format(
        full_width(business["round"], round_width), full_width(business["serial"], 6))


def offices_of(business):
    """The head office first (listed as 本店), then the other offices."""
    head = {key: business.get(key, "") for key in ("postal", "address", "phone")}
    head["name"] = HEAD_OFFICE
    return [head] + list(business.get("offices", []))


def load_data(path):
    with open(path, encoding="utf-8") as handle:
        data = json.load(handle)
    for business in data["businesses"]:
        if business["kind"] not in KINDS:
            raise ValueError(f"unknown kind in {business['id']}")
        # Every text must survive the trip to CP932 unchanged; a lone
        # surrogate U+DC80..U+DCFF is served as that raw byte (a damaged page).
        json.dumps(business, ensure_ascii=False).encode("cp932", "surrogateescape")
    ids = [(b["kind"], b["id"]) for b in data["businesses"]]
    if len(ids) != len(set(ids)):
        raise ValueError("duplicate business identifier")
    return data


# ---------------------------------------------------------------- forms

def parse_form(body):
    """Form fields of an urlencoded CP932 body; the first occurrence of a key wins."""
    fields = {}
    for pair in body.split(b"&"):
        if not pair:
            continue
        key, _, value = pair.partition(b"=")
        key, value = (unquote_to_bytes(part.replace(b"+", b" ")).decode("cp932", "replace")
                      for part in (key, value))
        fields.setdefault(key, value)
    return fields


def form_value(form, key):
    """The visible field, falling back to its sv_ twin."""
    value = form.get(key)
    if value is None:
        value = form.get("sv_" + key, "")
    return value.strip()


def form_int(form, key):
    text = form_value(form, key)
    return int(text) if text.isascii() and text.isdigit() else None


SORT_KEYS = {
    1: lambda b: b["serial"],
    2: lambda b: b["reading"],
    3: lambda b: b["rep_reading"],
    4: lambda b: (b["pref"], b["address"]),
}


def search(data, kind, form, limit=1000):
    """Returns (announced count text or None for the failure page, listed rows)."""
    pref = form_value(form, "kenCode")
    if form_value(form, "rdoSelect") == "2":
        name_field, wanted = "name", form_value(form, "comNameKanjiOnly")
    else:
        name_field, wanted = "reading", form_value(form, "comNameKanaOnly")
    low, high = form_int(form, "licenseNoFrom"), form_int(form, "licenseNoTo")

    matches = [b for b in data["businesses"]
               if b["kind"] == kind and b["pref"] == pref
               and wanted in b[name_field]
               and (low is None or b["serial"] >= low)
               and (high is None or b["serial"] <= high)]
    sort_key = SORT_KEYS.get(form_int(form, "sortValue"), SORT_KEYS[1])
    matches.sort(key=lambda b: b["id"])
    matches.sort(key=sort_key, reverse=form_value(form, "rdoSelectSort") == "2")

    rows = [(b, office) for b in matches for office in offices_of(b)]
    total = len(rows)
    separator = False
    unfiltered = not wanted and low is None and high is None
    for entry in data.get("announce", []):
        if unfiltered and entry["kind"] == kind and entry["pref"] == pref:
            total += entry.get("unlisted", 0)
            separator = entry.get("separator", False)
    disp = form_int(form, "dispCount") or 10
    return (f"{total:,}" if separator else str(total)), rows[:min(disp, limit)]


# ---------------------------------------------------------------- pages

def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def page(title, body_lines):
    return [
        '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">',
        '<html lang="ja">',
        "<head>",
        '<meta http-equiv="Content-Type" content="text/html; charset=Shift_JIS">',
        f"<title>{esc(title)}</title>",
        "</head>",
        "<body>",
        *body_lines,
        "</body>",
        "</html>",
    ]


def result_page(kind, pref, count_text, rows):
    title = KINDS[kind]["title"] + "　検索結果"
    pref_name = PREFECTURES[int(pref) - 1] if pref.isdigit() and 1 <= int(pref) <= 47 else ""
    lines = [
        f"<h1>{title}</h1>",
        f'<p class="cond">検索条件：{esc(pref_name)}</p>',
        f'<p style="margin:8px 0;">検索結果：{count_text}件</p>',
    ]
    if not rows:
        return page(title, lines + ['<p class="msg">該当するデータはありません。</p>'])
    lines += [
        '<table class="result" border="1">',
        "<tr>",
        "<th>登録番号</th>",
        "<th>商号又は名称</th>",
        "<th>事務所名</th>",
        "<th>代表者</th>",
        "<th>所在地</th>",
        "</tr>",
    ]
    for business, office in rows:
        lines += [
            "<tr>",
            f'<td class="no">{licence_text(business)}</td>',
            '<td class="name">',
            f"<a href=\"javascript:void(0);\" onclick=\"showGaiyo('{business['id']}');\">"
            f"{esc(business['name'])}</a>",
            "</td>",
            f'<td class="office">{esc(office["name"])}</td>',
            f"<td>{esc(business['rep'])}</td>",
            f"<td>{esc(office['address'])}</td>",
            "</tr>",
        ]
    return page(title, lines + ["</table>"])


def failure_page():
    return page("エラー", [
        "<H2>System Failure</H2>",
        "<p>ただいま混み合っております。しばらく時間をおいてから再度検索してください。</p>",
    ])


def not_found_page():
    return page("404 Not Found", [
        "<h2>ページが見つかりません</h2>",
        "<p>指定された事業者は登録されていません。</p>",
    ])


def label_row(label, *value_lines):
    return ["<tr>", f"<th>{label}</th>", *value_lines, "</tr>"]


def reading_cell(reading, text):
    return f"<td><p>{esc(reading)}</p>{esc(text)}</td>"


def ms_summary_rows(b):
    return [
        ("登録番号", [f"<td>{licence_text(b)}</td>"]),
        ("登録の有効期間", [f"<td>{esc(b['validity'])}</td>"]),
        ("法人・個人の別", [f"<td>{esc(b['entity'])}</td>"]),
        ("最初の登録年月日", [f"<td>{esc(b['first_registered'])}</td>"]),
        # Reading and name on two lines.
        ("商号又は名称", [f"<td><p>{esc(b['reading'])}</p>", f"{esc(b['name'])}</td>"]),
        ("代表者の氏名", [reading_cell(b["rep_reading"], b["rep"])]),
        ("主たる事務所の所在地", [f"<td>{esc(b['address'])}</td>"]),
        ("電話番号", [f"<td>{esc(b.get('phone', ''))}</td>"]),
        ("資本金", [f"<td>{esc(b.get('capital', ''))}</td>"]),
        ("基準資産額", [f"<td>{esc(b.get('assets', ''))}</td>"]),
        ("事務所の数", [f"<td>{full_width(len(offices_of(b)), 1)}</td>"]),
    ]


def ct_summary_rows(b):
    validity = [
        ("有効期間（起算日）", [f"<td>{esc(b['valid_from'])}</td>"]),
        ("有効期間（満了日）", [f"<td>{esc(b['valid_to'])}</td>"]),
    ]
    if b.get("validity_swapped"):
        validity.reverse()
    return [
        ("登録番号", [f"<td>{licence_text(b)}</td>"]),
        ("最初の登録年月日", [f"<td>{esc(b['first_registered'])}</td>"]),
        *validity,
        ("法人・個人の別", [f"<td>{esc(b['entity'])}</td>"]),
        # Reading and name in one cell.
        ("商号又は名称", [reading_cell(b["reading"], b["name"])]),
        ("代表者の氏名", [reading_cell(b["rep_reading"], b["rep"])]),
        ("主たる事務所の所在地", [f"<td>{address_cell(b)}</td>"]),
        ("電話番号", [f"<td>{esc(b.get('phone', ''))}</td>"]),
        ("事務所の数", [f"<td>{full_width(len(offices_of(b)), 1)}</td>"]),
    ]


def summary_page(b):
    rows = ms_summary_rows(b) if b["kind"] == "MS" else ct_summary_rows(b)
    omitted = set(b.get("omit", []))
    title = KINDS[b["kind"]]["title"] + "　概要"
    lines = [f"<h1>{title}</h1>", '<table class="detail" border="1">']
    for label, values in rows:
        if label not in omitted:
            lines += label_row(label, *values)
    return page(title, lines + ["</table>"])


def address_cell(office):
    """'〒nnn-nnnn<br />address[<br />building]', or the bare address without a postal code."""
    parts = [office.get("postal", ""), office.get("address", ""), office.get("building", "")]
    return "<br />".join(esc(part) for part in parts if part)


def office_page(b):
    title = KINDS[b["kind"]]["title"] + "　事務所一覧"
    lines = [
        f"<h1>{title}</h1>",
        f"<p>{esc(b['name'])}</p>",
        '<table class="office" border="1">',
        "<tr>",
        "<th>No.</th>",
        "<th>事務所の名称</th>",
        "<th>区分</th>",
        "<th>所在地</th>",
        "<th>電話番号</th>",
        "</tr>",
    ]
    for number, office in enumerate(offices_of(b), start=1):
        role = "主たる事務所" if number == 1 else "従たる事務所"
        lines += [
            "<tr>",
            f"<th>{number}</th>",
            f"<td>{esc(office['name'])}</td>",
            f"<td>{role}</td>",
            f"<td>{address_cell(office)}</td>",
            f"<td>{esc(office.get('phone', ''))}</td>",
            "</tr>",
        ]
    return page(title, lines + ["</table>"])


DETAIL_PATHS = {
    "/TAKKEN/msGaiyo.do": ("MS", "companySeq", summary_page),
    "/TAKKEN/msJimusyo.do": ("MS", "companySeq", office_page),
    "/TAKKEN/ctGaiyo.do": ("CT", "sv_licenseNo", summary_page),
    "/TAKKEN/ctJimusyo.do": ("CT", "sv_licenseNo", office_page),
}


# ---------------------------------------------------------------- server

class RegisterHandler(BaseHTTPRequestHandler):
    # HTTP/1.1 keeps the connection open for the client's next request, as a
    # real web server does; HTTP/1.0 (a client's, or the server's with
    # --close-connections) closes it after each answer.
    protocol_version = "HTTP/1.1"
    timeout = 60
    # Headers and body go out as separate writes; without this the body would
    # wait for the client's delayed acknowledgement of the headers.
    disable_nagle_algorithm = True

    def setup(self):
        super().setup()
        if self.server.close_connections:
            self.protocol_version = "HTTP/1.0"

    def parse_request(self):
        ok = super().parse_request()
        if ok and self.request_version == "HTTP/1.0":
            self.protocol_version = "HTTP/1.0"  # answer in the client's version
        return ok

    def version_string(self):
        return "SampleRegister/1.0"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_HEAD(self):
        """Answered as the GET would be, headers only; not logged."""
        self.serve_get()

    def do_GET(self):
        self.record_request(b"")
        self.serve_get()

    def serve_get(self):
        url = urlsplit(self.path)
        target = DETAIL_PATHS.get(url.path)
        if target is None:
            self.answer(404, not_found_page())
            return
        kind, key, render = target
        ident = parse_qs(url.query).get(key, [""])[0]
        business = self.server.businesses.get((kind, ident))
        if business is None:
            self.answer(404, not_found_page())
        else:
            self.answer(200, render(business))

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.record_request(body)
        kind = SEARCH_PATHS.get(urlsplit(self.path).path)
        if kind is None:
            self.answer(404, not_found_page())
            return
        form = parse_form(body)
        pref = form_value(form, "kenCode")
        cookies = [] if self.has_session() else [self.new_session_cookie()]
        if pref in self.server.failure_prefectures:
            self.answer(200, failure_page(), cookies)
            return
        count_text, rows = search(self.server.data, kind, form, self.server.search_limit)
        self.answer(200, result_page(kind, pref, count_text, rows), cookies)

    def has_session(self):
        for header in self.headers.get_all("Cookie", []):
            for item in header.split(";"):
                if item.strip().startswith(SESSION_COOKIE + "="):
                    return True
        return False

    @staticmethod
    def new_session_cookie():
        return f"{SESSION_COOKIE}={secrets.token_hex(16).upper()}; Path=/TAKKEN; Secure; HttpOnly"

    def record_request(self, body):
        entry = bytearray(b"--- request ---\n")
        entry += self.raw_requestline.rstrip(b"\r\n") + b"\r\n"
        for name, value in self.headers.raw_items():
            entry += f"{name}: {value}\r\n".encode("latin-1", "replace")
        entry += b"\r\n" + body + b"\n"
        self.server.log_request_bytes(bytes(entry))

    def answer(self, status, lines, cookies=()):
        if self.server.delay_seconds:
            time.sleep(self.server.delay_seconds)
        payload = ("\r\n".join(lines) + "\r\n").encode("cp932", "surrogateescape")
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=Shift_JIS")
        self.send_header("Content-Length", str(len(payload)))
        for cookie in cookies:
            self.send_header("Set-Cookie", cookie)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)


class RegisterServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, tls, data, log_path, failure_prefectures, delay_ms,
                 search_limit=1000, close_connections=False):
        super().__init__(("127.0.0.1", port), RegisterHandler)
        self.close_connections = close_connections
        self.tls = tls
        self.data = data
        self.businesses = {(b["kind"], b["id"]): b for b in data["businesses"]}
        self.failure_prefectures = failure_prefectures
        self.delay_seconds = delay_ms / 1000.0
        self.search_limit = search_limit
        self.log_path = log_path
        self.log_lock = threading.Lock()

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the connection's own thread, so a slow or
        # broken client never holds up the accept loop.
        request.settimeout(RegisterHandler.timeout)
        try:
            request = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if not isinstance(exc, (ConnectionError, ssl.SSLError, TimeoutError)):
            super().handle_error(request, client_address)

    def log_request_bytes(self, entry):
        with self.log_lock, open(self.log_path, "ab") as log:
            log.write(entry)


def make_certificate(state_dir, host_name=None):
    """Self-signed for 127.0.0.1, or for the DNS name `host_name` instead
    (Windows' Internet API under Wine refuses certificates for addresses).
    A register started again in the same folder keeps its certificate, so a
    client that has seen it goes on trusting it."""
    cert, key = state_dir / "cert.pem", state_dir / "key.pem"
    if not (cert.exists() and key.exists()):
        subject = host_name or "127.0.0.1"
        san = f"DNS:{host_name}" if host_name else "IP:127.0.0.1"
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", f"/CN={subject}",
             "-addext", f"subjectAltName={san}",
             "-keyout", str(key), "-out", str(cert)],
            check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    return tls


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Offline sample register (HTTPS, CP932 pages).")
    parser.add_argument("--state-dir", required=True, type=Path,
                        help="folder for cert.pem, key.pem and requests.log (created)")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free port)")
    parser.add_argument("--data", type=Path, default=DEFAULT_DATA, help="businesses JSON file")
    parser.add_argument("--failure-prefectures", default="",
                        help="comma-separated prefecture codes answered with the failure page")
    parser.add_argument("--delay-ms", type=int, default=0, help="delay before every answer")
    parser.add_argument("--search-limit", type=int, default=1000,
                        help="most rows one search lists, whatever dispCount asks for")
    parser.add_argument("--host-name", help="DNS name for the certificate (default: 127.0.0.1)")
    parser.add_argument("--close-connections", action="store_true",
                        help="answer in HTTP/1.0 and close each connection after its answer")
    args = parser.parse_args(argv)
    args.failure_prefectures = {code.strip().zfill(2)
                                for code in args.failure_prefectures.split(",") if code.strip()}
    return args


def main(argv=None):
    args = parse_args(argv)
    data = load_data(args.data)
    args.state_dir.mkdir(parents=True, exist_ok=True)
    try:
        tls = make_certificate(args.state_dir, args.host_name)
    except subprocess.CalledProcessError as error:
        sys.stderr.write(error.stderr.decode(errors="replace"))
        return 2
    log_path = args.state_dir / "requests.log"
    log_path.touch()

    # Block the stop signals before any thread starts; the main thread waits for them.
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    server = RegisterServer(args.port, tls, data, log_path, args.failure_prefectures,
                            max(args.delay_ms, 0), max(args.search_limit, 1),
                            args.close_connections)
    serving = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2})
    serving.start()
    print(f"READY {server.server_address[1]}", flush=True)
    signal.sigwait(stop_signals)
    server.shutdown()
    serving.join()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
