#!/usr/bin/env python3
"""Loopback web server for the HTTP client tests.

Prints one line, "<http port> <https port, self-signed> <https port,
signed by a test CA> <CA file>", then serves on 127.0.0.1 until its parent
process ends. The certificates are made with the openssl command in a
temporary folder that is removed on exit; without openssl both HTTPS ports
are 0.
"""

import functools
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # leave the source tree as it is
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import loopback

PAGE = '<html><head><title>页</title></head><body><p>你好</p></body></html>'


def chain(h):
    left = int(h.rest)
    if left > 0:
        h.redirect(f"/chain/{left - 1}")
    else:
        h.reply(200, b"end of chain", "text/plain; charset=gbk")


def many_attributes(h):
    """An article whose paragraph has N attributes in its start tag, which
    libxml2 takes time quadratic in N to parse."""
    attributes = " ".join(f"a{i}=1" for i in range(int(h.rest)))
    h.reply(200, f"<h1 class=t>题</h1><article><p {attributes}>x</p></article>")


def compress(data, encoding):
    if encoding == "gzip":
        return gzip.compress(data, mtime=0)
    # The brotli command: Debian's Python has a brotli module, other
    # Pythons may not.
    return subprocess.run(["brotli", "--stdout", "-q", "5"], input=data, check=True,
                          stdout=subprocess.PIPE).stdout


@functools.lru_cache(maxsize=None)
def bomb(encoding):
    """65 MiB of zeros, compressed: tens of kilobytes on the wire."""
    return compress(bytes(65 << 20), encoding)


def encoded(h):
    """PAGE compressed by the encoding the path names ("gzip", "br"), sent
    by its length, or chunked where the path ends in "/chunked"."""
    encoding, _, framing = h.rest.partition("/")
    body = compress(PAGE.encode(), encoding)
    h.send_response(200)
    h.send_header("Content-Type", "text/html; charset=utf-8")
    h.send_header("Content-Encoding", encoding)
    if framing == "chunked":
        h.send_header("Transfer-Encoding", "chunked")
        h.end_headers()
        h.wfile.write(b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 7]), body[i:i + 7])
                               for i in range(0, len(body), 7)) + b"0\r\n\r\n")
    else:
        h.send_header("Content-Length", str(len(body)))
        h.end_headers()
        h.wfile.write(body)


def echo_headers(h):
    lines = "".join(f"{name}: {value}\n" for name, value in h.headers.items())
    # http.server decoded the header bytes as Latin-1.
    h.reply(200, lines.encode("latin-1"), "text/plain")


def stream(h):
    # No Content-Length: the size shows only while reading.
    size = int(h.rest)
    h.send_response(200)
    h.send_header("Connection", "close")
    h.end_headers()
    h.close_connection = True
    for _ in range(0, size, 1000):
        h.wfile.write(b"y" * 1000)


# The handler object lives as long as its connection: `served` counts the
# answers given on it.
def peer(h):
    """The client's port, which names the connection the request came on."""
    h.served = getattr(h, "served", 0) + 1
    h.reply(200, str(h.client_address[1]), "text/plain")


def peer_then_excess(h):
    """/peer on a line of its own, 20 KB of dots after it (more than one
    TLS record), and in the same write a second answer nobody asked for,
    past the first one's length, on a connection the server keeps."""
    h.served = getattr(h, "served", 0) + 1
    body = f"{h.client_address[1]}\n" + "." * 20000
    h.wfile.write(loopback.answer(body, 200, "text/plain") +
                  loopback.answer("excess", 200, "text/plain"))


def drop_reused(h):
    """On a connection that has answered before, the request is read and
    the connection closed without a byte; on a new one, /peer."""
    if getattr(h, "served", 0) > 0:
        h.raw(b"")
    else:
        peer(h)


def timeout_reused(h):
    """On a connection that has answered before, "408 Request Timeout" and
    the end of the connection, as a server that gave up on it just as the
    request came; on a new one, /peer."""
    if getattr(h, "served", 0) > 0:
        h.raw(loopback.REQUEST_TIMEOUT)
    else:
        peer(h)


def to_international_name(h):
    # Location as sites send it, the host name in UTF-8; http.server
    # writes header values as Latin-1, so the bytes go through as such.
    location = f"http://例子.测试:{h.rest}/headers".encode().decode("latin-1")
    h.redirect(location)


ROUTES = {
    "/page": loopback.page(PAGE),
    "/status/*": lambda h: h.reply(int(h.rest), f"<h1>error {h.rest}</h1>"),
    "/chain/*": chain,
    "/loop": loopback.redirect_to("/loop"),
    "/to-file": loopback.redirect_to("file:///etc/passwd"),
    "/headers": echo_headers,
    "/encoded/*": encoded,
    # Tens of kilobytes that decode to more than the 64 MiB a page may have.
    "/bomb/*": lambda h: h.reply(200, bomb(h.rest), headers=[("Content-Encoding", h.rest)]),
    # Headers and part of the body, then nothing.
    "/stall": loopback.stall(100, b"x" * 10),
    # Steady but slow: never idle for long (0.1 s), slow in total (3 s).
    "/trickle": loopback.trickle(b"0123456789" * 3, 0.1),
    # Part of the body, then a reset instead of an orderly close.
    "/reset": lambda h: h.reset(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nxx"),
    "/stream/*": stream,
    "/to-international-name/*": to_international_name,
    "/peer": peer,
    # Closed unannounced, as a server does with a connection idle too long,
    # once the test lets it (the end of the stream is what comes unasked).
    "/peer-then-close": loopback.then_unasked(peer, b"", close=True),
    "/drop-reused": drop_reused,
    "/timeout-reused": timeout_reused,
    "/peer-then-unasked": loopback.then_unasked(peer, loopback.answer("unasked", 200, "text/plain")),
    "/peer-then-408": loopback.then_unasked(peer, loopback.REQUEST_TIMEOUT, close=True),
    "/peer-then-excess": peer_then_excess,
    # What the routes above hold back, on every server, goes out now;
    # answered once it has.
    "/send-unasked": lambda h: h.reply(
        200, str(sum(server.send_unasked() for server in SERVERS)), "text/plain"),
    # A redirect to "localhost", another host to a client than 127.0.0.1,
    # so another connection, that stalls; this one meanwhile receives.
    "/to-localhost-stall/*": loopback.redirect_then_drip(
        lambda h: f"http://localhost:{h.rest}/stall"),
    # A redirect with a body of its own, which no client should keep.
    "/redirect-with-body": lambda h: h.reply(
        302, "moved: this body is not the page", headers=[("Location", "/page")]),
    # Pages for fetch_page: one that ends inside its body, one in GBK, an
    # error page that would never end.
    "/unclosed": loopback.page("<h1 class=t>题</h1><article><p>正文"),
    "/gbk": loopback.page("<h1 class=t>题</h1><article><p>正文</p></article>".encode("gbk"),
                          content_type="text/html; charset=gbk"),
    "/stall-404": loopback.stall(100, b"<h1>error", status=404),
    # An error page whose headers come and whose body never does.
    "/silent-404": loopback.stall(100, b"", status=404),
    # An interim response before the final one.
    "/continue": lambda h: h.raw(
        b"HTTP/1.1 100 Continue\r\n\r\n"
        b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok"),
    # A page the parser is long busy with.
    "/attributes/*": many_attributes,
    # A redirect status without a Location is the final response.
    "/no-location": lambda h: h.reply(302, "nowhere to go"),
    **loopback.FAULTS,
}


SERVERS = []  # plain HTTP, then HTTPS self-signed and signed by the test CA


def main():
    parent = os.getppid()
    folder = tempfile.mkdtemp(prefix="http_fixture_")
    try:
        SERVERS.append(loopback.serve(ROUTES))
        self_port = ca_port = 0
        ca_file = "-"
        if shutil.which("openssl"):
            certificates = loopback.make_certificates(folder)
            SERVERS.append(loopback.serve(ROUTES, certificates.self_signed))
            SERVERS.append(loopback.serve(ROUTES, certificates.ca_signed))
            self_port, ca_port = SERVERS[1].port, SERVERS[2].port
            ca_file = certificates.ca_file
        http_port = SERVERS[0].port
        print(http_port, self_port, ca_port, ca_file, flush=True)
        # The test process starts this one directly; when it is gone, so is
        # the reason to serve. The time limit covers any other way of start.
        deadline = time.monotonic() + 600
        while os.getppid() == parent and time.monotonic() < deadline:
            time.sleep(0.2)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
