#!/usr/bin/env python3
"""A plain HTTPS client that keeps its connection: the yardstick for the
program's overhead per request.

Usage: plain_client.py --origin https://HOST:PORT --ca-file PEM --log requests.log

Sends again, in order, the requests a run logged in the sample register's
requests.log (method, path, body), over one connection kept open with
http.client, reconnecting only when the server closed it, and pauses after
each as the program does (500 ms after a search or a summary page, 300 ms
after an office page). Prints "<requests> <wall seconds> <pause seconds>".
"""

import argparse
import http.client
import ssl
import time
import urllib.parse

OFFICE_PAGES = ("/TAKKEN/msJimusyo.do", "/TAKKEN/ctJimusyo.do")


def logged_requests(path):
    with open(path, "rb") as log:
        entries = log.read().split(b"--- request ---\n")[1:]
    for entry in entries:
        head, _, body = entry.partition(b"\r\n\r\n")
        method, target, _ = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ", 2)
        yield method, target, body[:-1]  # the log ends each entry with "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--origin", required=True)
    parser.add_argument("--ca-file", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    url = urllib.parse.urlsplit(args.origin)
    tls = ssl.create_default_context(cafile=args.ca_file)
    conn = http.client.HTTPSConnection(url.hostname, url.port, context=tls, timeout=60)
    requests = list(logged_requests(args.log))
    paused = 0.0
    start = time.monotonic()
    for method, target, body in requests:
        headers = {"User-Agent": "plain-client"}
        if method == "POST":
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        conn.request(method, target, body=body if method == "POST" else None, headers=headers)
        answer = conn.getresponse()
        answer.read()
        pause = 0.3 if urllib.parse.urlsplit(target).path in OFFICE_PAGES else 0.5
        time.sleep(pause)
        paused += pause
    wall = time.monotonic() - start
    conn.close()
    print(f"{len(requests)} {wall:.3f} {paused:.3f}")


if __name__ == "__main__":
    main()
