#!/usr/bin/env python3
"""Self-check of the sample register: starts it, searches, fetches detail pages
and reads them with the same line rules as the client's page scanners."""

import http.client
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
SERVER = HERE / "sample_register.py"
FAILURE_PREF = "40"

PAGE_SELECTOR = ("CMD=next&sv_pageListNo1=1&sv_pageListNo2=1&pageListNo1=1&pageListNo2=1"
                 "&sv_dispPage=1&dispPage=1")


# ------------------------------------------------ client side of the protocol

def encode_form_text(text):
    """CP932 bytes, each kept, '+' for space, or %xx in lowercase."""
    kept = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$'()*-.@_"
    out = []
    for byte in text.encode("cp932"):
        if byte in kept:
            out.append(chr(byte))
        elif byte == 0x20:
            out.append("+")
        else:
            out.append(f"%{byte:02x}")
    return "".join(out)


def search_body(kind, pref, name="", kanji=False, low="", high="", sort=1, order=1, disp=1000):
    e = encode_form_text(name.strip())
    if not e:
        name_part = ("&sv_rdoSelect=1&rdoSelect=1&sv_comNameKanaOnly=&comNameKanaOnly="
                     "&sv_comNameKanjiOnly=&comNameKanjiOnly=")
    elif kanji:
        name_part = (f"&sv_rdoSelect=2&rdoSelect=2&sv_comNameKanjiOnly={e}&comNameKanjiOnly={e}"
                     "&sv_comNameKanaOnly=&comNameKanaOnly=")
    else:
        name_part = (f"&sv_rdoSelect=1&rdoSelect=1&sv_comNameKanaOnly={e}&comNameKanaOnly={e}"
                     "&sv_comNameKanjiOnly=&comNameKanjiOnly=")
    tail = (f"&sv_licenseNo=&sv_rdoSelectJoken=1&rdoSelectJoken=1&sv_choice=2&choice=2"
            f"&sv_dispCount={disp}&dispCount={disp}&caller={kind}{name_part}"
            f"&sv_licenseNoFrom={low}&licenseNoFrom={low}&sv_licenseNoTo={high}&licenseNoTo={high}"
            f"&sv_sortValue={sort}&sortValue={sort}&sv_rdoSelectSort={order}&rdoSelectSort={order}")
    if pref is not None:
        tail += f"&sv_kenCode={pref}&kenCode={pref}"
    return (PAGE_SELECTOR + tail).encode("ascii")


SEARCH_PATH = {"MS": "/TAKKEN/mansionKensaku.do", "CT": "/TAKKEN/chintaiKensaku.do"}


# ------------------------------------------------ the scanners' line rules

TRIM = "".join(chr(c) for c in range(0x21))


def page_lines(body):
    return re.split(r"\r\n|\r|\n", body.decode("cp932"))  # strict: fails on bad CP932


def trim(text):
    return text.strip(TRIM)


def strip_tags(text):
    return re.sub(r"<[^>]*>", "", text)


def cell(line):
    return trim(strip_tags(trim(line)))


def narrow(text):
    return text.translate(str.maketrans("　－０１２３４５６７８９", " -0123456789"))


def at(lines, i):
    return lines[i] if i < len(lines) else ""


def scan_result(lines):
    """(announced count or -1, failure marker seen, [(identifier, office name)])."""
    total, failure = 0, False
    for line in lines:
        t = trim(line)
        if t[1:4] == "p s":
            if "件" in line:
                text = cell(line)
                if "：" in text:
                    number = text.split("：", 1)[1].replace("件", "")
                    total = int(number) if re.fullmatch(r" *[+-]?[0-9]+", number) else -1
                break
        elif t[1:3] == "H2" and "Failure" in line:
            failure = True
            break
    rows = []
    for j, line in enumerate(lines):
        if trim(line)[:3] == "<tr" and trim(at(lines, j + 1))[:3] == "<td":
            quoted = trim(at(lines, j + 3)).split("'")
            ident = trim(quoted[1]) if len(quoted) >= 3 else ""
            rows.append((ident, cell(at(lines, j + 5))))
    return total, failure, rows


def headings(lines):
    """label -> (next line, second line) of every heading line; a later one wins."""
    found = {}
    for i, line in enumerate(lines):
        if trim(line).startswith("<th") and i + 2 < len(lines):
            found[cell(line)] = (lines[i + 1], lines[i + 2])
    return found


def reading_split(line):
    """(reading, text) of a '<td><p>reading</p>text</td>' line."""
    pieces = [p for p in trim(line).split("</p>") if p]
    return trim(strip_tags(pieces[0])), trim(strip_tags(pieces[1]))


def office_rows(lines):
    """office name -> (address cell pieces at '<br />', telephone), rows with five lines after."""
    offices = {}
    for i, line in enumerate(lines):
        if trim(line).startswith("<th") and i + 5 < len(lines):
            name = strip_tags(trim(lines[i + 1]))
            pieces = [p for p in trim(lines[i + 3]).split("<br />") if p]
            offices.setdefault(name, ([trim(strip_tags(p)) for p in pieces],
                                      strip_tags(trim(lines[i + 4]))))
    return offices


# ------------------------------------------------ server process

class Server:
    def __init__(self, *args):
        self.dir = tempfile.TemporaryDirectory(prefix="sample-register-")
        self.state = Path(self.dir.name) / "state"
        self.proc = subprocess.Popen(
            [sys.executable, str(SERVER), "--state-dir", str(self.state), *args],
            stdout=subprocess.PIPE, text=True)
        ready = self.proc.stdout.readline().split()
        if len(ready) != 2 or ready[0] != "READY":
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError(f"server did not start: {ready}")
        self.port = int(ready[1])
        self.tls = ssl.create_default_context(cafile=str(self.state / "cert.pem"))

    def stop(self):
        """SIGTERM and the exit code; safe to call again."""
        if self.proc.returncode is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc.stdout.close()
            self.dir.cleanup()
        return self.proc.returncode

    def raw(self, request):
        """Sends raw request bytes; returns (status line, header lines, body bytes)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as plain:
            with self.tls.wrap_socket(plain, server_hostname="127.0.0.1") as conn:
                conn.sendall(request)
                answer = b""
                while chunk := conn.recv(65536):
                    answer += chunk
        head, _, body = answer.partition(b"\r\n\r\n")
        status, *headers = head.decode("latin-1").split("\r\n")
        return status, headers, body

    def post(self, kind, body, cookie=None):
        lines = [f"POST {SEARCH_PATH[kind]} HTTP/1.0",
                 f"Host: 127.0.0.1:{self.port}",
                 "Content-Type: application/x-www-form-urlencoded",
                 f"Content-Length: {len(body)}"]
        if cookie:
            lines.append(f"Cookie: {cookie}")
        return self.raw(("\r\n".join(lines) + "\r\n\r\n").encode("ascii") + body)

    def search(self, kind, pref, **criteria):
        status, _, body = self.post(kind, search_body(kind, pref, **criteria))
        assert status == "HTTP/1.0 200 OK", status
        return scan_result(page_lines(body))

    def get(self, path):
        url = f"https://127.0.0.1:{self.port}{path}"
        with urllib.request.urlopen(url, context=self.tls, timeout=30) as answer:
            return page_lines(answer.read())


server = None


def setUpModule():
    global server
    server = Server("--failure-prefectures", FAILURE_PREF)


def tearDownModule():
    server.stop()


def ids(rows):
    return [ident for ident, _ in rows]


class SearchTest(unittest.TestCase):
    def test_each_office_is_a_row_and_the_count_matches(self):
        for kind, pref in (("MS", "13"), ("MS", "27"), ("MS", "47"),
                           ("CT", "13"), ("CT", "27"), ("CT", "47")):
            with self.subTest(kind=kind, pref=pref):
                total, failure, rows = server.search(kind, pref)
                self.assertFalse(failure)
                self.assertGreater(total, 0)
                self.assertEqual(total, len(rows))
                self.assertTrue(all(ident for ident in ids(rows)))
                # A business's rows are adjacent, its head office first.
                firsts = [i for i, r in enumerate(rows) if i == 0 or rows[i - 1][0] != r[0]]
                self.assertTrue(all(rows[i][1] == "本店" for i in firsts))
                self.assertEqual(len(firsts), len(set(ids(rows))))

    def test_business_with_three_offices(self):
        _, _, rows = server.search("MS", "13")
        self.assertEqual([name for ident, name in rows if ident == "2004117"],
                         ["本店", "横浜支店", "大阪支店"])
        _, _, rows = server.search("CT", "13")
        self.assertEqual([name for ident, name in rows if ident == "030000412"],
                         ["本店", "本社", "大阪支店"])

    def test_criteria(self):
        cases = [
            # (kind, pref, criteria, identifiers in order)
            ("MS", "13", {"name": "サクラ"}, ["2004125"]),  # %83T%83N%83%89
            ("MS", "13", {"name": "住宅", "kanji": True}, ["2004125"]),
            ("MS", "13", {"name": "ジュウタク"}, ["2004125"]),
            ("MS", "13", {"name": "ジュウタク", "kanji": True}, []),
            ("CT", "13", {"name": "ミライ,ホーム", "kanji": True}, ["030001087"] * 2),
            ("MS", "13", {"low": "1000", "high": "3000"}, ["2004117"] * 3 + ["2004141"] * 2),
            ("MS", "13", {"low": "3310"}, ["2004133", "2004159", "2004159"]),
            ("MS", "27", {"sort": 1, "order": 2}, ["2005124", "2005116", "2005108", "2005108"]),
            ("MS", "27", {"sort": 2, "order": 1}, ["2005108", "2005108", "2005116", "2005124"]),
            ("MS", "27", {"sort": 3, "order": 2}, ["2005116", "2005108", "2005108", "2005124"]),
            ("CT", "47", {"sort": 4, "order": 1}, ["030004455", "030001233", "030001233"]),
        ]
        for kind, pref, criteria, expected in cases:
            with self.subTest(kind=kind, pref=pref, criteria=criteria):
                total, _, rows = server.search(kind, pref, **criteria)
                self.assertEqual(ids(rows), expected)
                self.assertEqual(total, len(expected))

    def test_rows_per_page_limits_the_listing_not_the_count(self):
        total, _, rows = server.search("MS", "13", disp=2)
        self.assertEqual(len(rows), 2)
        self.assertEqual(total, len(server.search("MS", "13")[2]))

    def test_no_match_unknown_and_missing_prefecture(self):
        for pref in ("48", "xx", None):
            with self.subTest(pref=pref):
                self.assertEqual(server.search("MS", pref), (0, False, []))
        self.assertEqual(server.search("CT", "13", name="ゾ"), (0, False, []))

    def test_announced_count_beyond_the_listed_rows(self):
        total, _, rows = server.search("MS", "01")
        self.assertEqual((total, len(rows)), (1005, 4))
        # With a thousands separator the count is not a plain integer.
        total, _, rows = server.search("CT", "01")
        self.assertEqual((total, len(rows)), (-1, 4))
        # A narrowed search announces what it lists.
        total, _, rows = server.search("MS", "01", name="ホクト")
        self.assertEqual((total, len(rows)), (2, 2))

    def test_failure_page(self):
        status, _, body = server.post("MS", search_body("MS", FAILURE_PREF))
        self.assertTrue(status.startswith("HTTP/1.0 "))
        self.assertEqual(scan_result(page_lines(body)), (0, True, []))

    def test_session_cookie_set_once(self):
        body = search_body("CT", "27")
        _, headers, _ = server.post("CT", body)
        cookies = [h for h in headers if h.lower().startswith("set-cookie:")]
        self.assertEqual(len(cookies), 1)
        session = cookies[0].split(":", 1)[1].split(";")[0].strip()
        self.assertRegex(session, r"^JSESSIONID=\w+$")
        _, headers, page = server.post("CT", body, cookie=session)
        self.assertFalse([h for h in headers if h.lower().startswith("set-cookie:")])
        self.assertGreater(scan_result(page_lines(page))[0], 0)


class DetailPageTest(unittest.TestCase):
    def test_condominium_summary(self):
        found = headings(server.get("/TAKKEN/msGaiyo.do?companySeq=2004117"))
        self.assertEqual(cell(found["登録番号"][0]), "国土交通大臣（４）第００１２０４号")
        self.assertEqual(cell(found["登録の有効期間"][0]),
                         "令和４年１２月１日から令和９年１１月３０日まで")
        self.assertEqual(cell(found["法人・個人の別"][0]), "法人")
        self.assertEqual(cell(found["最初の登録年月日"][0]), "平成１４年１２月１日")
        self.assertEqual([cell(line) for line in found["商号又は名称"]],
                         ["カブシキガイシャミナトコミュニティカンリ", "株式会社ミナトコミュニティ管理"])
        self.assertEqual(reading_split(found["代表者の氏名"][0]), ("ミナトダ　イチロウ", "港田　一郎"))
        self.assertEqual(trim(narrow(cell(found["主たる事務所の所在地"][0]))),
                         "東京都港区見本町1-2-3 ミナト見本ビル3階")
        self.assertEqual(cell(found["資本金"][0]), "50,000,000円")
        self.assertEqual(cell(found["基準資産額"][0]), "182,400,000円")

    def test_condominium_edge_values(self):
        quoted = headings(server.get("/TAKKEN/msGaiyo.do?companySeq=2004141"))
        self.assertEqual(cell(quoted["商号又は名称"][1]), '株式会社"ソラ"マンションサポート')
        person = headings(server.get("/TAKKEN/msGaiyo.do?companySeq=2004133"))
        self.assertEqual(cell(person["法人・個人の別"][0]), "個人")
        self.assertNotIn("資本金", person)
        self.assertIn("基準資産額", person)

    def test_condominium_offices(self):
        offices = office_rows(server.get("/TAKKEN/msJimusyo.do?companySeq=2004117"))
        self.assertEqual(offices["本店"], (["〒105-8701", "東京都港区見本町１－２－３　ミナト見本ビル３階"],
                                         "03-5550-1204"))
        self.assertEqual(offices["横浜支店"],
                         (["〒231-8702", "神奈川県横浜市中区汐見台２－１４－６"], "04-5550-2201"))
        building = office_rows(server.get("/TAKKEN/msJimusyo.do?companySeq=2004141"))
        self.assertEqual(building["多摩営業所"][0],
                         ["〒190-8707", "東京都立川市青空町１－９－３", "立川第二見本ビル２階"])
        no_postal = office_rows(server.get("/TAKKEN/msJimusyo.do?companySeq=2004159"))
        self.assertEqual(no_postal["城南営業所"][0], ["東京都大田区浜見町３－３－３"])

    def test_rental_summary(self):
        lines = server.get("/TAKKEN/ctGaiyo.do?sv_licenseNo=030000412")
        found = headings(lines)
        self.assertEqual(cell(found["登録番号"][0]), "国土交通大臣（０１）第０００４１２号")
        self.assertEqual(cell(found["有効期間（起算日）"][0]), "令和３年６月１５日")
        self.assertEqual(cell(found["有効期間（満了日）"][0]), "令和８年６月１４日")
        self.assertEqual(reading_split(found["商号又は名称"][0]),
                         ("カブシキガイシャアカツキチンタイカンリ", "株式会社アカツキ賃貸管理"))
        self.assertEqual(reading_split(found["代表者の氏名"][0]), ("アカツキ　ナオキ", "暁　直樹"))
        # Postal code before the first tag, the address after it.
        value = re.sub("(?i)</?td>", "", trim(found["主たる事務所の所在地"][0]))
        postal, rest = value[:value.index("<")], value[value.index("<"):]
        self.assertEqual(postal, "〒101-8731")
        self.assertEqual(narrow(trim(strip_tags(rest))), "東京都千代田区見本町1-2-3 アカツキビル")
        self.assertEqual(cell(found["電話番号"][0]), "03-5551-0412")

    def test_rental_edge_values(self):
        def labels(ident):
            lines = server.get(f"/TAKKEN/ctGaiyo.do?sv_licenseNo={ident}")
            return [cell(line) for line in lines if trim(line).startswith("<th")], headings(lines)

        order, _ = labels("030003019")
        self.assertLess(order.index("有効期間（満了日）"), order.index("有効期間（起算日）"))
        order, _ = labels("030000412")
        self.assertLess(order.index("有効期間（起算日）"), order.index("有効期間（満了日）"))
        _, person = labels("030002236")
        self.assertEqual(cell(person["法人・個人の別"][0]), "個人")
        self.assertNotIn("電話番号", person)
        _, comma = labels("030001087")
        self.assertEqual(reading_split(comma["商号又は名称"][0])[1], "株式会社ミライ,ホーム")

    def test_rental_offices(self):
        offices = office_rows(server.get("/TAKKEN/ctJimusyo.do?sv_licenseNo=030000412"))
        self.assertEqual(list(offices)[-3:], ["本店", "本社", "大阪支店"])
        self.assertEqual(offices["本社"], (["〒100-8732", "東京都千代田区朝日台４－４－１　見本センタービル８階"],
                                         "03-5551-0413"))

    def test_unknown_identifier(self):
        for path in ("/TAKKEN/msGaiyo.do?companySeq=9999999", "/TAKKEN/ctJimusyo.do?sv_licenseNo=",
                     "/TAKKEN/msGaiyo.do?companySeq=030000412"):
            with self.subTest(path=path):
                with self.assertRaises(urllib.error.HTTPError) as caught:
                    server.get(path)
                self.assertEqual(caught.exception.code, 404)
                self.assertFalse(headings(page_lines(caught.exception.read())))


class SearchLimitTest(unittest.TestCase):
    def test_a_search_lists_at_most_the_limit_and_announces_every_match(self):
        limited = Server("--search-limit", "4")
        try:
            total, _, rows = limited.search("MS", "13")
            self.assertEqual((total, len(rows)), (9, 4))
            # Within the number bounds the count is that of the range.
            total, _, rows = limited.search("MS", "13", low="1000", high="3000")
            self.assertEqual((total, ids(rows)), (5, ["2004117"] * 3 + ["2004141"]))
            total, _, rows = limited.search("MS", "13", low="1000", high="1300")
            self.assertEqual((total, ids(rows)), (3, ["2004117"] * 3))
        finally:
            limited.stop()


class ConnectionTest(unittest.TestCase):
    PATHS = ("/TAKKEN/msGaiyo.do?companySeq=2004117", "/TAKKEN/msJimusyo.do?companySeq=2004117",
             "/TAKKEN/ctGaiyo.do?sv_licenseNo=030000412")

    def answers_on_one_connection(self, own):
        """Each path's status, version and whether the server closes after it,
        all asked on one connection while it stays open."""
        conn = http.client.HTTPSConnection("127.0.0.1", own.port, context=own.tls, timeout=30)
        self.addCleanup(conn.close)
        seen = []
        for path in self.PATHS:
            conn.request("GET", path)
            socket_before = conn.sock
            answer = conn.getresponse()
            self.assertGreater(len(page_lines(answer.read())), 10)
            seen.append((answer.status, answer.version, answer.will_close, socket_before))
        return seen

    def test_connections_stay_open_between_requests(self):
        seen = self.answers_on_one_connection(server)
        self.assertEqual([s[:3] for s in seen], [(200, 11, False)] * 3)
        self.assertTrue(all(s[3] is seen[0][3] for s in seen))  # one socket for all three

    def test_close_connections_closes_after_each_answer(self):
        own = Server("--close-connections")
        self.addCleanup(own.stop)
        seen = self.answers_on_one_connection(own)
        self.assertEqual([s[:3] for s in seen], [(200, 10, True)] * 3)


class ProcessTest(unittest.TestCase):
    def test_request_log_and_clean_stop(self):
        own = Server()
        self.addCleanup(own.stop)
        body = search_body("MS", "13", name="サクラ")
        request = (b"POST /TAKKEN/mansionKensaku.do HTTP/1.0\r\n"
                   b"Content-Type: application/x-www-form-urlencoded\r\n"
                   b"Host: 127.0.0.1\r\n"
                   b"User-Agent: Sample Agent\r\n"
                   b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
        status, _, _ = own.raw(request)
        self.assertTrue(status.startswith("HTTP/1.0 200"))
        own.get("/TAKKEN/ctGaiyo.do?sv_licenseNo=030000412")
        log = (own.state / "requests.log").read_bytes()
        self.assertTrue((own.state / "key.pem").is_file())
        code = own.stop()
        entries = log.split(b"--- request ---\n")
        self.assertEqual(entries[0], b"")
        self.assertEqual(entries[1], request + b"\n")
        self.assertTrue(entries[2].startswith(
            b"GET /TAKKEN/ctGaiyo.do?sv_licenseNo=030000412 HTTP/1.1\r\n"))
        self.assertTrue(entries[2].endswith(b"\r\n\r\n\n"))
        self.assertEqual(len(entries), 3)
        self.assertEqual(code, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
