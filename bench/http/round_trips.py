#!/usr/bin/env python3
"""What a second request of the same host costs, in round trips, through
the 300 ms relay of http_bench --serve: plain HTTP and over TLS (a test
CA), by the native client and by zemblo.exe's client under wine.

usage: round_trips.py --bench HTTP_BENCH --rounds-client HTTP_ROUNDS
                      [--windows-client HTTP_ROUNDS.EXE --emulator wine] [--rounds N]

Each client runs N rounds of two GETs, each round starting with nothing
kept; it prints each round and the medians. A kept connection makes the
second request one round trip; a new one costs at least two more over
plain HTTP (the TCP handshake's), and more over TLS.
"""

import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "tests" / "fixtures"))
import loopback

BODY = b"x" * 10000
ROUND_TRIP_MS = "300"


def relay(bench, upstream=None):
    """http_bench --serve, relaying to `upstream` or its own server; ended
    when its standard input closes."""
    args = [bench, "--serve"] + ([str(upstream)] if upstream else [])
    process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return process, int(process.stdout.readline())


def run(label, command):
    print(f"== {label}, load average {os.getloadavg()[0]:.2f}", flush=True)
    subprocess.run(command, check=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--rounds-client", required=True)
    parser.add_argument("--windows-client")
    parser.add_argument("--emulator", default="wine")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        certificates = loopback.make_certificates(folder)
        tls_server = loopback.serve({"/article/*": loopback.page(BODY, content_type="text/html")},
                                    certificates.ca_signed)
        plain, plain_port = relay(args.bench)
        secure, secure_port = relay(args.bench, tls_server.port)
        try:
            for scheme, port, ca in (("http", plain_port, None),
                                     ("https", secure_port, certificates.ca_file)):
                base = f"{scheme}://127.0.0.1:{port}/article/"
                common = [base, str(args.rounds), str(len(BODY)), ROUND_TRIP_MS]
                run(f"{scheme}, native client",
                    [args.rounds_client, *common, *([ca] if ca else [])])
                if args.windows_client:
                    run(f"{scheme}, zemblo.exe's client under {args.emulator}",
                        [*args.emulator.split(), args.windows_client, *common,
                         *(["Z:" + ca.replace("/", "\\")] if ca else [])])
        finally:
            for process in (plain, secure):
                process.stdin.close()
                process.wait()
            tls_server.close()


if __name__ == "__main__":
    main()
