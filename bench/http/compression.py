#!/usr/bin/env python3
"""What compressed transfer saves a capture, and what a compression bomb
costs it.

usage: compression.py --bench HTTP_BENCH --driver CAPTURE_DRIVER [--page HTML] [--rounds N]

1. A real-size page (a chapter of the Debian Reference in Chinese, about
   300 KB) captured by the tool's own path (capture_driver: download,
   parse as it comes, convert, write) through http_bench's relay at
   10 Mbit/s with 300 ms round trips, sent as it is, gzip (level 6, as
   web servers are commonly set) and br (quality 5): bytes on the wire,
   time per capture (median of N, each a new process, so with a new
   connection), and whether the .md is the same byte for byte.
2. Peak memory (maximum resident set) of capture_driver refusing a page
   of 65 MiB at the 64 MiB limit: sent without a length as it is, and
   the same page as a gzip and a brotli bomb of tens of kilobytes.
"""

import argparse
import gzip
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "tests" / "fixtures"))
import loopback

PAGE = "/usr/share/doc/debian-reference-zh-cn/docs/ch02.zh-cn.html"
RATE = 10_000_000


def brotli(data, quality):
    return subprocess.run(["brotli", "--stdout", "-q", str(quality)], input=data, check=True,
                          stdout=subprocess.PIPE).stdout


def encoded(data):
    return {"identity": data, "gzip": gzip.compress(data, 6, mtime=0), "br": brotli(data, 5)}


def sender(body, encoding):
    def respond(h):
        headers = [] if encoding == "identity" else [("Content-Encoding", encoding)]
        h.reply(200, body, "text/html; charset=utf-8", headers)
    return respond


# A paragraph of a page past the limit, 65 times: 65 MiB and more.
PARAGRAPH = b"<p>" + b"x" * (1 << 20) + b"</p>"
OVER_LIMIT = 65


def until_close():
    """The page past the limit as it is, without a length: only the limit
    stops it."""
    def respond(h):
        h.send_response(200)
        h.send_header("Content-Type", "text/html; charset=utf-8")
        h.send_header("Connection", "close")
        h.end_headers()
        h.close_connection = True
        for _ in range(OVER_LIMIT):
            h.wfile.write(PARAGRAPH)
    return respond


def capture(driver, url, folder):
    """Seconds, peak resident kilobytes, exit status."""
    begun = time.monotonic()
    process = subprocess.Popen([driver, url, "title", ".chapter"], cwd=folder,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    return time.monotonic() - begun, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--page", default=PAGE)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    data = Path(args.page).read_bytes()
    bodies = encoded(data)
    routes = {f"/page/{name}": sender(body, name) for name, body in bodies.items()}
    # The same page, compressed: what the client decodes is the same.
    bomb = PARAGRAPH * OVER_LIMIT
    routes["/limit/identity"] = until_close()
    bodies_of_limit = {"identity": bomb, "gzip": gzip.compress(bomb, 9, mtime=0),
                       "br": brotli(bomb, 5)}
    routes["/limit/gzip"] = sender(bodies_of_limit["gzip"], "gzip")
    routes["/limit/br"] = sender(bodies_of_limit["br"], "br")
    server = loopback.serve(routes)
    relay = subprocess.Popen([args.bench, "--serve", str(server.port), str(RATE)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(relay.stdout.readline())
    print(f"== {Path(args.page).name}, {len(data)} bytes, through a {RATE // 1_000_000} Mbit/s "
          f"link with 300 ms round trips; load average {os.getloadavg()[0]:.2f}", flush=True)
    try:
        markdown = {}
        for name, body in bodies.items():
            times = []
            with tempfile.TemporaryDirectory() as folder:
                for _ in range(args.rounds):
                    seconds, _, status = capture(args.driver,
                                                 f"http://127.0.0.1:{port}/page/{name}", folder)
                    if status != 0:
                        print(f"{name}: the capture failed ({status})")
                    times.append(seconds)
                files = list(Path(folder).glob("*.md"))
                markdown[name] = files[0].read_bytes() if files else b""
            print(f"{name:8}: {len(body):7} bytes on the wire ({len(body) / len(data):6.1%}), "
                  f"{statistics.median(times):.2f} s a capture (median of {args.rounds}; "
                  f"transfer alone {len(body) * 8 / RATE:.2f} s)", flush=True)
        same = len(set(markdown.values())) == 1 and markdown["identity"]
        print(f"the same .md from every encoding: {'yes' if same else 'NO'}")
        print("== peak memory of a capture refused at the 64 MiB limit (loopback, no relay)")
        for name in ("identity", "gzip", "br"):
            with tempfile.TemporaryDirectory() as folder:
                seconds, peak_kb, status = capture(
                    args.driver, f"http://127.0.0.1:{server.port}/limit/{name}", folder)
            sent = len(bodies_of_limit[name])
            print(f"{name:8}: {sent:9} bytes sent, peak {peak_kb / 1024:.1f} MiB, "
                  f"{seconds:.2f} s, exit status {status}", flush=True)
    finally:
        relay.stdin.close()
        relay.wait()
        server.close()


if __name__ == "__main__":
    main()
