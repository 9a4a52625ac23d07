"""Loopback HTTP(S) servers for the Python tests, and the certificates
they show.

A server answers GET from a table of routes: a path maps to a function of
the request handler. A key ending in "*" takes every path that starts with
the rest of the key; the handler's `rest` holds what follows it.

    server = loopback.serve({
        "/page": loopback.page("<p>你好</p>"),
        "/status/*": lambda h: h.reply(int(h.rest), b"status page", "text/plain"),
        **loopback.FAULTS,
    })
    server.url("/page")   # "http://127.0.0.1:40213/page"
    server.requests       # [("/page", {"Host": ..., "User-Agent": ...})]

    certificates = loopback.make_certificates(folder)
    https = loopback.serve(server.routes, certificates.ca_signed)
    # a client trusting certificates.ca_file accepts https, one that
    # does not refuses it; certificates.self_signed is refused by both

Servers run in threads of their own, their requests each in a daemon
thread, so a test that ends need not close them; close() also ends the
responses that stall.
"""

import collections
import http.server
import os
import socket
import ssl
import struct
import subprocess
import threading

HTML = "text/html; charset=utf-8"

# ---- Certificates ------------------------------------------------------------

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

# EC keys: made in milliseconds, where RSA keys take a busy machine seconds.
EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]

# ca_file: the test CA's certificate, for a client to trust;
# ca_signed, self_signed: server contexts whose certificates name 127.0.0.1
# only (so "localhost" does not match them).
Certificates = collections.namedtuple("Certificates",
                                      "ca_file ca_signed self_signed")


def make_certificates(folder):
    """A test CA with a server certificate it signed, and a self-signed
    server certificate, made with the openssl command in `folder`."""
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

    def context(name):
        c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        c.load_cert_chain(os.path.join(folder, name + ".pem"),
                          os.path.join(folder, name + ".key"))
        return c
    return Certificates(os.path.join(folder, "ca.pem"), context("leaf"),
                        context("self"))


# ---- Servers -----------------------------------------------------------------

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.requests.append((self.path, dict(self.headers.items())))
        route, self.rest = find_route(self.server.routes, self.path)
        route(self)

    def reply(self, status, body=b"", content_type=HTML, headers=()):
        """A whole response; a str body goes as UTF-8."""
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.reply(302, headers=[("Location", location)])

    def raw(self, data):
        """Bytes as they are, then the end of the connection."""
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True

    def reset(self, data):
        """Bytes as they are, then a reset instead of an orderly close."""
        self.raw(data)
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                   struct.pack("ii", 1, 0))
        self.server.to_reset.add(self.connection)

    def pause(self, seconds):
        """Waits, cut short when the server closes; True if it closed."""
        return self.server.closing.wait(seconds)


def find_route(routes, path):
    """The route for a path and the part of the path after a "*" key's
    prefix (the longest prefix wins); NOT_FOUND when none fits."""
    if path in routes:
        return routes[path], ""
    prefixes = [key[:-1] for key in routes
                if key.endswith("*") and path.startswith(key[:-1])]
    if not prefixes:
        return NOT_FOUND, ""
    prefix = max(prefixes, key=len)
    return routes[prefix + "*"], path[len(prefix):]


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, routes, tls=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.routes = routes
        self.requests = []  # (path, headers) of every GET
        self.closing = threading.Event()
        self.to_reset = set()
        self.scheme = "http"
        if tls is not None:
            # The handshake runs in the request's thread, so a client that
            # rejects the certificate holds up nobody else.
            self.socket = tls.wrap_socket(self.socket, server_side=True,
                                          do_handshake_on_connect=False)
            self.scheme = "https"

    @property
    def port(self):
        return self.server_address[1]

    def url(self, path):
        return "%s://127.0.0.1:%d%s" % (self.scheme, self.port, path)

    def shutdown_request(self, request):
        # An orderly shutdown would send its end of stream ahead of the reset.
        if request in self.to_reset:
            self.to_reset.discard(request)
            self.close_request(request)
        else:
            super().shutdown_request(request)

    def handle_error(self, request, client_address):
        # Clients that refuse a certificate or give up are what the tests
        # are about; their broken connections need no traceback.
        pass

    def close(self):
        self.closing.set()
        self.shutdown()
        self.server_close()

    def __exit__(self, *exc):
        self.close()


def serve(routes, tls=None):
    """A server on a free port of 127.0.0.1, answering from `routes` (kept,
    not copied: routes added later are served); HTTPS with the server
    context `tls`."""
    server = Server(routes, tls)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def closed_port():
    """A socket bound to a port of 127.0.0.1 that does not listen: a
    connection to it is refused for as long as the socket is open."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    return s


# ---- Responses ---------------------------------------------------------------

def page(body, status=200, content_type=HTML):
    return lambda h: h.reply(status, body, content_type)


def redirect_to(location):
    return lambda h: h.redirect(location)


NOT_FOUND = page("<h1>no such test page</h1>", status=404)


def stall(length=None, start=b""):
    """Nothing at all, or (given a length) the headers and `start`, then
    silence until the server closes (at most a minute)."""
    def respond(h):
        if length is not None:
            h.send_response(200)
            h.send_header("Content-Type", HTML)
            h.send_header("Content-Length", str(length))
            h.end_headers()
            h.wfile.write(start)
            h.wfile.flush()
        h.pause(60)
        h.close_connection = True
    return respond


def trickle(body, every):
    """The body a byte at a time, `every` seconds apart."""
    def respond(h):
        h.send_response(200)
        h.send_header("Content-Length", str(len(body)))
        h.end_headers()
        for byte in body:
            h.wfile.write(bytes([byte]))
            h.wfile.flush()
            if h.pause(every):
                break
    return respond


# Responses an HTTP client must survive, the same for every client tested:
# each gives one failure line (or, for /size/<n>, a body of n bytes).
FAULTS = {
    "/size/*": lambda h: h.reply(200, b"x" * int(h.rest)),
    # A byte every half second: never idle, never done.
    "/drip": trickle(b"d" * 1000, 0.5),
    # One header line of 1 MiB.
    "/header-flood": lambda h: h.raw(
        b"HTTP/1.1 200 OK\r\nX-Flood: " + b"a" * (1 << 20) +
        b"\r\nContent-Length: 2\r\n\r\nok"),
    # 1 MB of headers in lines of 1000 bytes.
    "/header-many": lambda h: h.raw(
        b"HTTP/1.1 200 OK\r\n" +
        b"".join(b"X-H%d: %s\r\n" % (i, b"h" * 990) for i in range(1000)) +
        b"Content-Length: 2\r\n\r\nok"),
    "/nothing": lambda h: h.raw(b""),
    "/cut-short": lambda h: h.raw(
        b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + b"x" * 10),
    "/bad-chunk": lambda h: h.raw(
        b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        b"zz\r\nabc\r\n0\r\n\r\n"),
    "/no-status-line": lambda h: h.raw(b"<html>hello</html>\r\n\r\n"),
}
