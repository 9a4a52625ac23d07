#!/usr/bin/env python3
"""Loopback web server for the HTTP client tests.

Prints one line, "<http port> <https port, self-signed> <https port,
signed by a test CA> <CA file>", then serves on 127.0.0.1 until its parent
process ends. The certificates are made with the openssl command in a
temporary folder that is removed on exit; without openssl both HTTPS ports
are 0.
"""

import http.server
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time

PAGE = '<html><head><title>页</title></head><body><p>你好</p></body></html>'.encode()

OPENSSL_CONFIG = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = 127.0.0.1
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[leaf_ext]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
"""

# Connections to end with a reset rather than an orderly close.
RESET = set()

EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", content_type="text/html; charset=utf-8",
              headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def raw(self, data):
        """Bytes as they are, then the end of the connection."""
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True

    def redirect(self, location):
        self.reply(302, b"moved", headers=[("Location", location)])

    def do_GET(self):
        path = self.path
        if path == "/page":
            self.reply(200, PAGE)
        elif path.startswith("/status/"):
            status = int(path[len("/status/"):])
            self.reply(status, f"<h1>error {status}</h1>".encode())
        elif path.startswith("/chain/"):
            left = int(path[len("/chain/"):])
            if left > 0:
                self.redirect(f"/chain/{left - 1}")
            else:
                self.reply(200, b"end of chain", "text/plain; charset=gbk")
        elif path == "/loop":
            self.redirect("/loop")
        elif path == "/to-file":
            self.redirect("file:///etc/passwd")
        elif path == "/headers":
            lines = "".join(f"{name}: {value}\n"
                            for name, value in self.headers.items())
            # http.server decoded the header bytes as Latin-1.
            self.reply(200, lines.encode("latin-1"), "text/plain")
        elif path == "/stall":
            # Headers and part of the body, then nothing.
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            time.sleep(5)
        elif path == "/trickle":
            # Steady but slow: never idle for long, slow in total.
            body = b"0123456789"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for byte in body:
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(0.1)
        elif path == "/drip":
            # A byte every half second: never idle, never done.
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            for _ in range(1000):
                self.wfile.write(b"d")
                self.wfile.flush()
                time.sleep(0.5)
        elif path == "/header-flood":
            # One header line of 1 MiB.
            self.raw(b"HTTP/1.1 200 OK\r\nX-Flood: " + b"a" * (1 << 20) +
                     b"\r\nContent-Length: 2\r\n\r\nok")
        elif path == "/header-many":
            # 1 MB of headers in lines of 1000 bytes.
            self.raw(b"HTTP/1.1 200 OK\r\n" +
                     b"".join(b"X-H%d: %s\r\n" % (i, b"h" * 990)
                              for i in range(1000)) +
                     b"Content-Length: 2\r\n\r\nok")
        elif path == "/nothing":
            self.close_connection = True
        elif path == "/cut-short":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" +
                     b"x" * 10)
        elif path == "/bad-chunk":
            self.raw(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                     b"zz\r\nabc\r\n0\r\n\r\n")
        elif path == "/no-status-line":
            self.raw(b"<html>hello</html>\r\n\r\n")
        elif path == "/reset":
            # Part of the body, then a reset instead of an orderly close.
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nxx")
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            RESET.add(self.connection)
        elif path.startswith("/size/"):
            self.reply(200, b"x" * int(path[len("/size/"):]))
        elif path.startswith("/stream/"):
            # No Content-Length: the size shows only while reading.
            size = int(path[len("/stream/"):])
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            for _ in range(0, size, 1000):
                self.wfile.write(b"y" * 1000)
        else:
            self.reply(404, b"no such test page")


def serve(context=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    # An orderly shutdown would send its end of stream ahead of the reset.
    orderly = server.shutdown_request

    def shutdown_request(request):
        if request in RESET:
            RESET.discard(request)
            server.close_request(request)
        else:
            orderly(request)
    server.shutdown_request = shutdown_request
    server.daemon_threads = True
    # Clients that refuse a certificate or give up are what the tests are
    # about; their broken connections need no traceback.
    server.handle_error = lambda request, address: None
    if context is not None:
        # The handshake runs in the request's thread, so a client that
        # rejects the certificate holds up nobody else.
        server.socket = context.wrap_socket(
            server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def make_certificates(folder):
    config = os.path.join(folder, "openssl.cnf")
    with open(config, "w") as f:
        f.write(OPENSSL_CONFIG)

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    openssl("req", "-x509", "-config", config, "-extensions", "ca_ext",
            *EC_KEY, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Loopback Test CA")
    openssl("req", "-new", "-config", config, *EC_KEY,
            "-keyout", "leaf.key", "-out", "leaf.csr", "-subj", "/CN=127.0.0.1")
    openssl("x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem",
            "-CAkey", "ca.key", "-set_serial", "2", "-days", "2",
            "-extfile", config, "-extensions", "leaf_ext", "-out", "leaf.pem")
    openssl("req", "-x509", "-config", config, "-extensions", "leaf_ext",
            *EC_KEY, "-keyout", "self.key", "-out", "self.pem", "-days", "2",
            "-subj", "/CN=127.0.0.1")


def tls_context(folder, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, name + ".pem"),
                            os.path.join(folder, name + ".key"))
    return context


def main():
    parent = os.getppid()
    folder = tempfile.mkdtemp(prefix="http_fixture_")
    try:
        http_port = serve()
        self_port = ca_port = 0
        ca_file = "-"
        if shutil.which("openssl"):
            make_certificates(folder)
            self_port = serve(tls_context(folder, "self"))
            ca_port = serve(tls_context(folder, "leaf"))
            ca_file = os.path.join(folder, "ca.pem")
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
