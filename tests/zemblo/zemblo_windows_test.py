#!/usr/bin/env python3
"""zemblo.exe end to end and its HTTP client, under wine on Linux (or
directly on Windows).

usage: zemblo_windows_test.py --emulator "wine" --zemblo ZEMBLO.EXE
                              --explorer EXPLORER.EXE --setclip SETCLIP.EXE
                              --http-probe HTTP_PROBE.EXE [--quenlo QUENLO.EXE]

Loopback HTTP and HTTPS servers run here, on the Linux side. Each case sets
the clipboard and runs the tool within one wine session
(cmd /c "setclip.exe URL & zemblo.exe < enter.txt"), with one Enter on
standard input and then end of input (typed by the test, where the
server must first send what it holds back), in a fresh working folder whose
name holds CJK characters and a blank. The rows of tests/fixtures/pages.json
that say whether the body was saved as plain text (bodies the converter
keeps nothing of) are captured too. ZEMBLO.EXE is the tool's test build, whose
Windows folder is the one ZEMBLO_TEST_WINDOWS_FOLDER names: there lies
the stand-in explorer.exe, which writes its command line and its own path
into the folder it is asked to open. A copy planted beside the tool must
never run. http_probe.exe makes page::http_get calls with the options
given and prints their outcomes. The console cases run the programs
on a terminal, which wine makes a console of, with the Chinese code page
936 chosen.
"""

import argparse
import itertools
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # leave the source tree as it is
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "fixtures"))
import capture_safety
import loopback
import terminal
from tool_tables import (DONE, NOTICE, NOTICE_SHOWN, PLAIN_TEXT, PROMPT, SITES, USER_AGENT,
                         failed_kind, failure, failure_pattern, in_bytes, in_seconds, notice_cut,
                         progress_pattern, selected, site_path, windows_path as wine_path)

SITE = SITES[0]
ARTICLE_PATH = site_path(SITE, "u", 1)
TITLE = "Windows下的测试标题一"  # "Windows 下的测试：标题 (一)" filtered
PAGE = ("<html><head><meta charset=\"gbk\"><title>t</title></head><body>"
        + selected(SITE.head, "Windows 下的测试：标题 (一)")
        + selected(SITE.body, "<div id=\"content_views\">"
                              "<h2><a name=\"t0\"></a>小节</h2>\n"
                              "<p>第一段，中文。</p>\n<p>第二段</p>\n</div>")
        + "</body></html>").encode("gbk")
PROGRESS = progress_pattern("127.0.0.1")
IDN_HOST = "例子.测试"
IDN_ASCII = "xn--fsqu00a.xn--0zwm56d"  # its form for a resolver
PAGES = Path(__file__).resolve().parent.parent / "fixtures" / "pages.json"
PLAIN_ROWS = [row for row in json.loads(PAGES.read_text(encoding="utf-8"))
              if "plain_text" in row]

ARGS = None


def title_page(h):
    # /title/<n>/<text in hex>/...: a page whose title is n times text.
    count, text, _ = h.rest.split("/", 2)
    title = int(count) * bytes.fromhex(text).decode()
    h.reply(200, PAGE.decode("gbk").replace(
        "Windows 下的测试：标题 (一)", title).replace(
        "charset=\"gbk\"", "charset=\"utf-8\""))


def chunked(h):
    # No Content-Length: the limit must hold while reading.
    size = int(h.rest)
    h.send_response(200)
    h.send_header("Transfer-Encoding", "chunked")
    h.end_headers()
    for start in range(0, size, 300):
        piece = b"y" * min(300, size - start)
        h.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
    h.wfile.write(b"0\r\n\r\n")


# The connection each /kept/ request came on, by the client's port.
CONNECTIONS = []


def on_connection(route):
    """`route`, noting the connection each request came on; h.served
    counts the answers a connection gave (its handler lives as long)."""
    def respond(h):
        CONNECTIONS.append(h.client_address[1])
        route(h)
        h.served = getattr(h, "served", 0) + 1
    return respond


def answer_then_close(h):
    """An answer, then the connection closed unannounced, as a server does
    with one idle too long."""
    h.reply(200, b"kept", "text/plain")
    h.close_connection = True


def header_lines(endless):
    """A response whose header lines come whole, 0.1 s apart: slow, but
    never idle for long; `endless`: lines without end, until the server
    closes. (Where the system does not tell when a byte last came, as on
    Windows, a whole line is what counts as progress.)"""
    def respond(h):
        lines = [b"HTTP/1.1 200 OK\r\n", b"Content-Type: text/plain\r\n",
                 b"Content-Length: 2\r\n"]
        k = 0
        while k < len(lines) or endless:
            h.wfile.write(lines[k] if k < len(lines) else b"X-Slow: s\r\n")
            h.wfile.flush()
            k += 1
            if h.pause(0.1):
                h.close_connection = True
                return
        h.raw(b"\r\nok")
    return respond


# The servers of the running test class, whose held-back bytes
# /send-unasked lets go.
SERVERS = []


def first(rest):
    """The number that starts a path's rest: "3/blog.csdn.net/x" -> 3."""
    return int(rest.split("/")[0])


ROUTES = {
    ARTICLE_PATH: loopback.page(PAGE, content_type="text/html; charset=GBK"),
    # The article in about six seconds.
    "/slow" + ARTICLE_PATH: loopback.slow_page(PAGE, 6, content_type="text/html; charset=GBK"),
    "/plain/*": lambda h: h.reply(200, PLAIN_ROWS[first(h.rest)]["html"]),
    "/title/*": title_page,
    # Relative, as sites often send it.
    "/go/*": lambda h: h.redirect("/" + h.rest),
    "/to-file/*": loopback.redirect_to("file:///etc/passwd"),
    "/loop/*": lambda h: h.redirect(f"/loop/{first(h.rest) + 1}{ARTICLE_PATH}"),
    "/status/*": lambda h: h.reply(first(h.rest), b"status page", "text/plain"),
    "/chunked/*": chunked,
    "/silent": loopback.stall(10),
    # Slow as a whole (3 s), but never idle for long (0.1 s: the probe's
    # idle limit of 1 s leaves ten times that).
    "/trickle": loopback.trickle(b"t" * 30, 0.1),
    "/slow-header-lines": header_lines(False),
    "/endless-header-lines": header_lines(True),
    # What the /kept/ routes hold back, on every server, goes out now;
    # answered once it has (http_probe's "send-unasked:PORT").
    "/send-unasked": lambda h: h.reply(
        200, str(sum(server.send_unasked() for server in SERVERS)), "text/plain"),
    "/kept/answer": on_connection(lambda h: h.reply(200, b"kept", "text/plain")),
    "/kept/answer-then-close": on_connection(answer_then_close),
    # Read, then closed without a byte on a connection that answered
    # before; answered on a new one.
    "/kept/drop-reused": on_connection(
        lambda h: h.raw(b"") if getattr(h, "served", 0) else h.reply(200, b"kept", "text/plain")),
    "/kept/nothing": on_connection(loopback.FAULTS["/nothing"]),
    "/kept/answer-then-unasked": on_connection(loopback.then_unasked(
        lambda h: h.reply(200, b"kept", "text/plain"), loopback.answer("stray", 200, "text/plain"))),
    "/kept/answer-then-408": on_connection(loopback.then_unasked(
        lambda h: h.reply(200, b"kept", "text/plain"), loopback.REQUEST_TIMEOUT, close=True)),
    # A redirect with a body of its own, which no client should keep.
    "/redirect-with-body/*": lambda h: h.reply(
        302, b"moved: not the page", "text/plain", headers=[("Location", "/" + h.rest)]),
    **loopback.FAULTS,
    **capture_safety.routes("windows"),
}


def in_terminal(test, command, cwd, timeout=120):
    """What `command` writes to a terminal it runs on (wine gives the
    Windows program a console), standard error included; `test` is skipped
    where no terminal can be made (Windows itself)."""
    try:
        return terminal.run_on_terminal(command, cwd, timeout=timeout)[1]
    except ImportError:
        test.skipTest("no pseudo-terminal here to stand for a console")


def with_hosts_entry(command, folder, host):
    """`command` run where `host` is 127.0.0.1 to the resolver: a hosts
    file of its own laid over /etc/hosts in a private mount namespace, so
    the machine's file is never touched. None where that cannot be done
    (not root, no unshare)."""
    if not hasattr(os, "geteuid") or os.geteuid() != 0 or shutil.which("unshare") is None:
        return None
    hosts = Path(folder) / "hosts"
    hosts.write_text("127.0.0.1 localhost\n127.0.0.1 %s\n" % host)
    probe = subprocess.run(["unshare", "-m", "sh", "-c",
                            'mount --bind "$0" /etc/hosts && getent hosts "$1"',
                            str(hosts), host], capture_output=True)
    if probe.returncode != 0:
        return None
    return ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/hosts && shift && exec "$@"',
            str(hosts), "--"] + command


def windows_path(path):
    return wine_path(path, ARGS.emulator)


def typed(command, folder, env, between):
    """Runs `command` and types one Enter once it has printed the prompt
    and between() has returned, then ends its input: (exit status,
    output)."""
    process = subprocess.Popen(command, cwd=folder, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    output = bytearray()
    prompted = threading.Event()

    def read():
        while chunk := process.stdout.read1(4096):
            output.extend(chunk)
            if PROMPT.encode() in output:
                prompted.set()
        prompted.set()  # the end came first: nothing to wait for

    reader = threading.Thread(target=read)
    reader.start()
    try:
        prompted.wait(120)
        between()
        process.stdin.write(b"\r\n")
        process.stdin.close()
        process.wait(120)
    finally:
        process.kill()
        reader.join()
    return process.returncode, output.decode("utf-8", "replace")


class Capture:
    def __init__(self, returncode, output, folder):
        self.returncode = returncode
        self.output = output
        self.folder = folder

    def files(self):
        return sorted(p.name for p in self.folder.iterdir())


class ZembloExe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = Path(tempfile.mkdtemp(prefix="zemblo-wine-"))
        cls.bin = cls.root / "bin"
        cls.bin.mkdir()
        for exe, name in ((ARGS.zemblo, "zemblo.exe"),
                          (ARGS.explorer, "explorer.exe"),  # planted
                          (ARGS.setclip, "setclip.exe")):
            shutil.copy(exe, cls.bin / name)
        cls.windows = cls.root / "windows"
        cls.windows.mkdir()
        shutil.copy(ARGS.explorer, cls.windows / "explorer.exe")
        cls.env = dict(os.environ, ZEMBLO_TEST_WINDOWS_FOLDER=windows_path(cls.windows))
        certificates = loopback.make_certificates(cls.root)
        cls.http = loopback.serve(ROUTES)
        cls.https = loopback.serve(ROUTES, certificates.self_signed)
        # The test CA's, which the tool trusts where it is told (--ca).
        cls.tls = loopback.serve(ROUTES, certificates.ca_signed)
        cls.ca_file = certificates.ca_file
        cls.runs = 0

    @classmethod
    def tearDownClass(cls):
        cls.http.close()
        cls.https.close()
        cls.tls.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def url(self, path, server=None):
        return (server or self.http).url(path)

    def run_tool(self, clipboard, folder=None, before="", env=None, prepare=None, options="",
                 between=None):
        """Sets the clipboard (from a file where it is "@FILE"), runs the
        tool with `options` for two passes in `folder` (a fresh one by
        default) after the cmd commands `before`; prepare(folder) first
        when given. With `between`, the Enter is typed once the first pass
        has reached the prompt and between() has returned."""
        type(self).runs += 1
        if folder is None:
            folder = self.root / f"工作 目录 {self.runs}"
            folder.mkdir()
        (folder / "enter.txt").write_bytes(b"\r\n")
        if prepare is not None:
            prepare(folder)
        line = (f"{before}{windows_path(self.bin / 'setclip.exe')} {clipboard} & "
                f"{windows_path(self.bin / 'zemblo.exe')} {options}"
                + ("" if between else "< enter.txt"))
        command = shlex.split(ARGS.emulator) + ["cmd", "/c", line]
        self.http.requests.clear()
        if between is None:
            run = subprocess.run(command, cwd=folder, env=env or self.env,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            return Capture(run.returncode, run.stdout.decode("utf-8", "replace"), folder)
        return Capture(*typed(command, folder, env or self.env, between), folder)

    def deep_folder(self):
        """A fresh folder whose Windows path takes 254 characters."""
        type(self).runs += 1
        folder = self.root / f"深 {self.runs}"
        while len(windows_path(folder)) < capture_safety.DEEP_UNITS:
            folder = folder / ("d" * min(100, capture_safety.DEEP_UNITS - len(windows_path(folder)) - 1))
        folder.mkdir(parents=True)
        self.assertEqual(len(windows_path(folder)), capture_safety.DEEP_UNITS)
        return folder

    def test_capture_safety_table(self):
        system_explorer = windows_path(self.windows / "explorer.exe")
        for n, case in enumerate(capture_safety.CASES):
            if "windows" not in case.where:
                continue
            with self.subTest(case=case.name):
                type(self).runs += 1
                folder = self.deep_folder() if case.deep else self.root / f"安全 {self.runs}"
                folder.mkdir(exist_ok=True)
                before, env, extra = "", None, {"enter.txt", "explorer-called.txt"}
                (name, _), = case.files.items() if case.setup else ((None, None),)
                if case.setup == "hidden":
                    (folder / name).write_bytes(b"old")
                    before = f"attrib +h {name} & "
                elif case.setup == "planted explorer":
                    shutil.copy(ARGS.explorer, folder / "explorer.exe")
                    env = dict(self.env, WINEPATH=windows_path(folder))
                    extra.add("explorer.exe")
                said = "".join(line + "\r\n" for line in capture_safety.console(case))
                server, options = self.http, ""
                if case.scheme == "https":
                    # No blank in the path: quotes would reach the tool
                    # through cmd /c.
                    server, options = self.tls, f"--ca {windows_path(self.ca_file)} "
                for k in range(len(case.pages)):
                    clip = self.root / f"clipboard-{self.runs}-{k}.txt"
                    clip.write_bytes(
                        case.address(self.url(capture_safety.path(n, k), server)).encode())
                    begun = time.monotonic()
                    # As the user copies the next address, the server sends
                    # what it holds back.
                    between = server.send_unasked if case.together else None
                    capture = self.run_tool("@" + windows_path(clip), folder, before, env,
                                            options=options, between=between)
                    if case.at_once:
                        # Two passes, each of which a tool that waits for
                        # more than the answer would make last that long.
                        self.assertLess(time.monotonic() - begun, capture_safety.IDLE_LIMIT,
                                        f"page {k}")
                    self.assertEqual(capture.output, 2 * (said + PROMPT), f"page {k}")
                    if case.failed is not None:
                        continue  # no file: no folder to show
                    called = (folder / "explorer-called.txt").read_bytes().decode()
                    self.assertEqual(called.split("\n")[1:], [system_explorer])
                    (folder / "explorer-called.txt").unlink()
                names = {p.name for p in folder.iterdir()} - extra
                self.assertEqual(names, set(case.files))
                for name, text in case.files.items():
                    data = (folder / name).read_bytes()
                    self.assertEqual(data, text.replace("\n", "\r\n").encode(), name)
                if case.setup == "hidden":
                    run = subprocess.run(shlex.split(ARGS.emulator) + ["cmd", "/c", "attrib", name],
                                         cwd=folder, env=self.env, stdin=subprocess.DEVNULL,
                                         capture_output=True, timeout=60)
                    flags = run.stdout.decode("utf-8", "replace").split("Z:", 1)[0]
                    self.assertIn("H", flags, run.stdout)

    def assert_failed_capture(self, capture, kind, *details, files=("enter.txt",)):
        """Both passes failed as `kind`, with `details` where given, each in
        its one line, and reached the prompt; nothing but what was there
        is in the folder."""
        self.assertEqual(capture.returncode, 0, capture.output)
        passes = capture.output.split(PROMPT)
        self.assertEqual(len(passes), 3, capture.output)
        self.assertEqual(passes[2], "", capture.output)
        for said in passes[:2]:
            self.assertTrue(said.endswith("\r\n") and "\n" not in said[:-2], capture.output)
            got = failed_kind(said[:-2])
            self.assertEqual(got[0], kind, said)
            if details:
                self.assertEqual(got[1], list(details), said)
        self.assertEqual(capture.files(), sorted(files))

    def test_capture_writes_crlf_utf8_file_and_opens_the_folder(self):
        capture = self.run_tool(self.url("/go" + ARTICLE_PATH))
        self.assertEqual(capture.returncode, 0, capture.output)
        # The loop read the clipboard again after Enter: two captures.
        self.assertEqual(capture.output.count(DONE + "\r\n"), 2, capture.output)
        self.assertEqual(capture.files(),
                         sorted(["enter.txt", "explorer-called.txt", TITLE + ".md"]))

        data = (capture.folder / (TITLE + ".md")).read_bytes()
        self.assertTrue(data.startswith(("#" + TITLE + "\r\n").encode()), data)
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "bare line feed")
        self.assertNotIn(b"\r", data.replace(b"\r\n", b""), "bare carriage return")
        text = data.decode("utf-8")  # UTF-8, no byte-order mark
        self.assertIn("## 小节\r\n", text)
        self.assertIn("第一段，中文。", text)
        self.assertIn("第二段", text)

        called = (capture.folder / "explorer-called.txt").read_bytes().decode()
        self.assertEqual(called, f'explorer "{windows_path(capture.folder)}"\n'
                                 + windows_path(self.windows / "explorer.exe"))

        gets = [(path, headers) for path, headers in self.http.requests
                if path == ARTICLE_PATH]
        self.assertEqual(len(gets), 2)
        self.assertEqual(gets[0][1].get("User-Agent"), USER_AGENT)

    def test_body_without_known_paragraphs_is_saved_as_plain_text(self):
        for n, row in enumerate(PLAIN_ROWS):
            with self.subTest(row=row["name"]):
                capture = self.run_tool(self.url(f"/plain/{n}/" + row["address"].split("://")[1]))
                lines = [PLAIN_TEXT] * row["plain_text"] + [DONE]
                said = "".join(line + "\r\n" for line in lines)
                # Two passes, each the lines and the prompt.
                self.assertEqual(capture.output, 2 * (said + PROMPT), capture.output)
                data = (capture.folder / row["file"]).read_bytes()
                self.assertEqual(data, row["content"].replace("\n", "\r\n").encode())

    def test_long_titles_give_names_of_at_most_255_bytes(self):
        # (title, count, file name): the heading keeps the whole title.
        for text, count, name in (("字", 200, "字" * 84 + ".md"),
                                  ("a", 100, "a" * 100 + ".md")):
            with self.subTest(name=name):
                path = f"/title/{count}/{text.encode().hex()}" + ARTICLE_PATH
                capture = self.run_tool(self.url(path))
                self.assertEqual(capture.output.count(DONE + "\r\n"), 2, capture.output)
                self.assertEqual(capture.files(),
                                 sorted(["enter.txt", "explorer-called.txt", name]))
                self.assertEqual(len(name.encode()), 255 if text == "字" else 103)
                data = (capture.folder / name).read_bytes()
                self.assertTrue(data.startswith(("#" + text * count + "\r\n## 小节\r\n")
                                                .encode()), data)
                self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "bare line feed")

    def test_slow_page_shows_its_progress(self):
        capture = self.run_tool(self.url("/slow" + ARTICLE_PATH))
        passes = capture.output.split(PROMPT)
        self.assertEqual(len(passes), 3, capture.output)
        for said in passes[:2]:
            lines = said.split("\r\n")
            self.assertEqual(lines[-2:], [DONE, ""], said)
            self.assertGreaterEqual(len(lines), 3, said)
            for line in lines[:-2]:
                self.assertRegex(line, "^" + PROGRESS + "$")
        self.assertIn(TITLE + ".md", capture.files())

    def test_long_clipboard_is_cut_in_the_notice(self):
        clipboard = self.root / "clipboard.txt"
        clipboard.write_text("剪" + "x" * 2100124, encoding="utf-8")
        capture = self.run_tool("@" + windows_path(clipboard))
        shown = (NOTICE + "\r\n" + "剪" + "x" * (NOTICE_SHOWN - 1) + "\r\n" + notice_cut(2100125)
                 + "\r\n" + PROMPT)
        self.assertEqual(capture.output, 2 * shown, capture.output[:300])

    def test_folder_in_the_way_reads_as_on_linux(self):
        capture = self.run_tool(self.url(ARTICLE_PATH),
                                prepare=lambda folder: (folder / (TITLE + ".md")).mkdir())
        self.assert_failed_capture(capture, "WRITE_FAILED", TITLE + ".md",
                                   failure("FOLDER_IN_THE_WAY"), files=["enter.txt", TITLE + ".md"])

    def test_console_in_code_page_936_shows_chinese(self):
        folder = self.root / "控制台"
        folder.mkdir()
        (folder / "enter.txt").write_bytes(b"\r\n")
        line = (f"chcp 936 & {windows_path(self.bin / 'setclip.exe')} 中文剪贴板 & "
                f"{windows_path(self.bin / 'zemblo.exe')} < enter.txt")
        output = in_terminal(self, shlex.split(ARGS.emulator) + ["cmd", "/c", line], folder)
        self.assertIn(NOTICE, output)
        self.assertIn("中文剪贴板", output)
        self.assertIn(PROMPT.strip(), output)

    def test_self_signed_https_is_refused(self):
        capture = self.run_tool(self.url(ARTICLE_PATH, self.https))
        self.assert_failed_capture(capture, "CERTIFICATE_REFUSED",
                                   failure("CERTIFICATE_UNTRUSTED_ISSUER"), "127.0.0.1")

    def test_redirect_to_file_is_refused(self):
        capture = self.run_tool(self.url("/to-file" + ARTICLE_PATH))
        self.assert_failed_capture(capture, "REDIRECT_UNSUPPORTED", "file:///etc/passwd")

    def test_endless_redirects_stop(self):
        capture = self.run_tool(self.url("/loop/0" + ARTICLE_PATH))
        self.assert_failed_capture(capture, "TOO_MANY_REDIRECTS")
        loop_gets = [p for p, _ in self.http.requests if p.startswith("/loop/")]
        # Ten redirects followed, per pass; two passes.
        self.assertLessEqual(len(loop_gets), 2 * 11)


def fail(kind, *details):
    """The pattern of http_probe's whole output for a failure of `kind`."""
    return "FAIL " + failure_pattern(kind, *details) + "$"


class HttpGetUnderWine(unittest.TestCase):
    """page::http_get on Windows, through http_probe.exe."""

    @classmethod
    def setUpClass(cls):
        cls.root = Path(tempfile.mkdtemp(prefix="zemblo-http-"))
        certificates = loopback.make_certificates(cls.root)
        cls.http = loopback.serve(ROUTES)
        cls.https = loopback.serve(ROUTES, certificates.self_signed)
        # The test CA's, which the probe trusts where it is told (--ca).
        cls.tls = loopback.serve(ROUTES, certificates.ca_signed)
        cls.ca_file = certificates.ca_file
        SERVERS[:] = [cls.http, cls.tls]
        cls.closed = loopback.closed_port()
        cls.closed_port = cls.closed.getsockname()[1]

    @classmethod
    def tearDownClass(cls):
        SERVERS.clear()
        cls.http.close()
        cls.https.close()
        cls.tls.close()
        cls.closed.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def probe(self, url, *options, trusting=False):
        ca = ["--ca", windows_path(self.ca_file)] if trusting else []
        command = shlex.split(ARGS.emulator) + [ARGS.http_probe, *ca, url] + [
            str(o) for o in options]
        self.http.requests.clear()
        run = subprocess.run(command, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=120)
        return run.stdout.decode("utf-8", "replace").strip()

    def test_outcomes(self):
        base = self.http.url("")
        secure = self.https.url("")
        untrusted = failure("CERTIFICATE_UNTRUSTED_ISSUER")
        # (url, options: idle ms, max body, max redirects, total ms),
        # pattern that the output starts with; the failures read as on
        # Linux, word for word (fail() below: a detail of None, any words)
        cases = [
            (base + "/go" + ARTICLE_PATH, (), f"OK 200 {len(PAGE)}\r\ntext/html; charset=GBK"),
            (base + "/status/404", (), "OK 404 11"),
            (base + "/status/500#fragment", (), "OK 500 11"),
            (base + "/size/1000", (30000, 1000), "OK 200 1000"),
            (base + "/size/1001", (30000, 1000), fail("BODY_TOO_LARGE", in_bytes(1000))),
            (base + "/chunked/1000", (30000, 1000), "OK 200 1000"),
            (base + "/chunked/1001", (30000, 1000), fail("BODY_TOO_LARGE", in_bytes(1000))),
            (base + "/silent", (1000,), fail("IDLE_TIMEOUT", in_seconds(1), "127.0.0.1")),
            (base + "/trickle", (1000,), "OK 200 30"),
            (base + "/drip", (30000, 1 << 20, 10, 2000),
             fail("DEADLINE_PASSED", in_seconds(2), "127.0.0.1")),
            # Header lines are progress too; without end, the deadline
            # stops them, as on Linux.
            (base + "/slow-header-lines", (1000,), "OK 200 2"),
            (base + "/endless-header-lines", (1000, 1 << 20, 10, 2000),
             fail("DEADLINE_PASSED", in_seconds(2), "127.0.0.1")),
            # Here a line is the unit of progress: header bytes 0.1 s apart
            # make lines 2 s apart, and the 1 s idle limit ends them (Linux
            # counts each byte). The tool's limit is 30 s.
            (base + "/slow-headers", (1000,), fail("IDLE_TIMEOUT", in_seconds(1), "127.0.0.1")),
            (base + "/header-flood", (), fail("HEADER_TOO_LARGE", "127.0.0.1")),
            (base + "/header-many", (), fail("HEADER_TOO_LARGE", "127.0.0.1")),
            (base + "/nothing", (), fail("EMPTY_REPLY", "127.0.0.1")),
            (base + "/cut-short", (), fail("INCOMPLETE", "127.0.0.1")),
            (base + "/bad-chunk", (), fail("UNRECOGNISED", "127.0.0.1")),
            (base + "/no-status-line", (), fail("UNRECOGNISED", "127.0.0.1")),
            (base + "/loop/0/x", (30000, 1 << 20, 3), fail("TOO_MANY_REDIRECTS", "3", None)),
            (base + "/to-file/x", (), fail("REDIRECT_UNSUPPORTED", "file:///etc/passwd")),
            (secure + ARTICLE_PATH, (), fail("CERTIFICATE_REFUSED", untrusted, "127.0.0.1")),
            (f"http://127.0.0.1:{self.closed_port}/", (),
             fail("CANNOT_CONNECT", "127.0.0.1", str(self.closed_port))),
            ("ftp://127.0.0.1/x", (), fail("ADDRESS_UNSUPPORTED", "ftp://127.0.0.1/x")),
            ("127.0.0.1" + ARTICLE_PATH, (), fail("ADDRESS_INVALID", "127.0.0.1" + ARTICLE_PATH)),
            (base + "/x y", (), fail("ADDRESS_INVALID", base + "/x y")),
            # A name no resolver knows, also when it is not ASCII.
            (f"http://{IDN_HOST}:{self.http.port}/status/200", (),
             fail("NAME_NOT_RESOLVED", IDN_HOST)),
        ]
        for url, options, expected in cases:
            with self.subTest(url=url, options=options):
                output = self.probe(url, *options)
                self.assertRegex(output, "^" + expected)

    def test_the_user_agent_and_the_encodings_it_decodes(self):
        self.assertTrue(self.probe(self.http.url("/status/200")).startswith("OK 200"))
        (path, headers), = self.http.requests
        self.assertEqual(dict(headers), {"Host": f"127.0.0.1:{self.http.port}",
                                         "User-Agent": "Probe/1.0",
                                         "Accept-Encoding": "gzip, br"})

    def test_certificates_are_verified_by_what_they_say(self):
        # (server, address's host, trusting the test CA, outcome)
        cases = [
            (self.tls, "127.0.0.1", True, "OK 200 "),
            (self.tls, "localhost", True,
             fail("CERTIFICATE_REFUSED", failure("CERTIFICATE_WRONG_HOST"), "localhost")),
            (self.tls, "127.0.0.1", False,
             fail("CERTIFICATE_REFUSED", failure("CERTIFICATE_UNTRUSTED_ISSUER"), "127.0.0.1")),
            (self.https, "127.0.0.1", True,
             fail("CERTIFICATE_REFUSED", failure("CERTIFICATE_UNTRUSTED_ISSUER"), "127.0.0.1")),
        ]
        for server, host, trusting, expected in cases:
            with self.subTest(host=host, trusting=trusting, server=server.port):
                url = f"https://{host}:{server.port}{ARTICLE_PATH}"
                self.assertRegex(self.probe(url, trusting=trusting), "^" + expected)

    def test_international_name_is_looked_up_by_its_ascii_form(self):
        command = shlex.split(ARGS.emulator) + [
            ARGS.http_probe, f"http://{IDN_HOST}:{self.http.port}/status/200"]
        named = with_hosts_entry(command, self.root, IDN_ASCII)
        if named is None:
            self.skipTest("no hosts entry of its own here (needs root and unshare)")
        self.http.requests.clear()
        run = subprocess.run(named, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(run.stdout.decode("utf-8", "replace").split("\r\n")[0], "OK 200 11")
        (path, headers), = self.http.requests
        self.assertEqual(headers.get("Host"), f"{IDN_ASCII}:{self.http.port}")

    def test_a_connection_is_kept_only_while_nothing_waits_on_it(self):
        # A kept connection serves the next request of its host, unless
        # something came on it meanwhile (an answer nobody asked for, a 408
        # before the server closes it; the release lets the server send
        # it, as while the user copies the next address) or the server
        # closed it; then the request goes on a new one. Plain and TLS.
        ok = "OK 200 4"
        release = "send-unasked"
        empty = "FAIL " + failure("EMPTY_REPLY", "127.0.0.1")
        # paths asked for in one process, the outcomes, and the connections
        # the requests came on (the same letter: the same connection)
        cases = [
            (["/kept/answer", "/kept/answer"], [ok, ok], "aa"),
            (["/kept/answer-then-close", "/kept/answer"], [ok, ok], "ab"),
            (["/kept/answer-then-unasked", release, "/kept/answer"], [ok, ok], "ab"),
            (["/kept/answer-then-408", release, "/kept/answer"], [ok, ok], "ab"),
            # Read and dropped on the kept connection: sent once more.
            (["/kept/answer", "/kept/drop-reused"], [ok, ok], "aab"),
            (["/kept/answer", "/kept/nothing"], [ok, empty], "aab"),
            (["/kept/nothing"], [empty], "a"),
        ]
        for (paths, outcomes, connections), server in itertools.product(
                cases, (self.http, self.tls)):
            with self.subTest(paths=paths, scheme=server.scheme):
                CONNECTIONS.clear()
                items = [f"{release}:{self.http.port}" if p == release else server.url(p)
                         for p in paths]
                output = self.probe("--each", *items, trusting=True)
                self.assertEqual(
                    [line for line in output.split("\r\n") if line.startswith(("OK", "FAIL"))],
                    outcomes, output)
                letters = {}
                for port in CONNECTIONS:
                    letters.setdefault(port, "abcdefgh"[len(letters)])
                self.assertEqual("".join(letters[port] for port in CONNECTIONS), connections)

    def test_handed_body_is_the_body_kept(self):
        base = self.http.url("")
        # (url, options): the outcome with on_body is the outcome without
        cases = [
            (base + ARTICLE_PATH, ()),
            (base + "/status/404", ()),
            (base + "/redirect-with-body" + ARTICLE_PATH, ()),
            (base + "/chunked/300000", ()),
            (base + "/size/1000", (30000, 1000)),
            (base + "/size/1001", (30000, 1000)),
            (base + "/chunked/1001", (30000, 1000)),
        ]
        for url, options in cases:
            with self.subTest(url=url, options=options):
                kept = self.probe(url, *options)
                self.assertEqual(self.probe("--handed", url, *options), kept)
        self.assertEqual(self.probe(base + "/redirect-with-body" + ARTICLE_PATH).split("\r\n")[0],
                         f"OK 200 {len(PAGE)}")

    def test_redirects_stop_after_the_limit(self):
        self.probe(self.http.url("/loop/0/x"), 30000, 1 << 20, 3)
        self.assertEqual(len(self.http.requests), 4)  # the first and 3 redirects


class QuenloConsole(unittest.TestCase):
    """quenlo.exe on a console window in code page 936, and redirected."""

    @classmethod
    def setUpClass(cls):
        if not ARGS.quenlo:
            raise unittest.SkipTest("no --quenlo given")
        cls.root = Path(tempfile.mkdtemp(prefix="quenlo-console-"))
        (cls.root / "标题.html").write_text("<h2>标题</h2><p>中文段落</p>", encoding="utf-8")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def run_in_console(self, arguments):
        line = f"chcp 936 & {windows_path(ARGS.quenlo)} {arguments}"
        return in_terminal(self, shlex.split(ARGS.emulator) + ["cmd", "/c", line], self.root)

    def test_markdown_and_messages_reach_the_console_unchanged(self):
        output = self.run_in_console("标题.html")
        self.assertIn("## 标题", output)
        self.assertIn("中文段落", output)
        output = self.run_in_console("缺失.html")
        self.assertIn("quenlo: cannot read 缺失.html: No such file or directory", output)

    def test_devices_are_written_into_as_cmd_redirection_does(self):
        names = lambda: sorted(p.name for p in self.root.iterdir())
        before = names()
        run = subprocess.run(shlex.split(ARGS.emulator) + [ARGS.quenlo, "标题.html", "-o", "NUL"],
                             cwd=self.root, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=120)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        # The bytes as they are, as by cmd's "> CON": not as UTF-16, which
        # a console in code page 936 would show as the Chinese it is.
        output = self.run_in_console("标题.html -o CON")
        self.assertIn("## ", output)
        # Neither made a file of its name.
        self.assertEqual(names(), before)

    def test_redirected_output_stays_utf8(self):
        run = subprocess.run(shlex.split(ARGS.emulator) + [ARGS.quenlo, "标题.html"],
                             cwd=self.root, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, "\n## 标题\n\n中文段落\n".encode("utf-8"))

    def test_endless_input_is_refused(self):
        command = shlex.split(ARGS.emulator) + [ARGS.quenlo]
        if os.path.exists("/dev/zero"):
            with open("/dev/zero", "rb") as zero:
                run = subprocess.run(command, cwd=self.root, stdin=zero,
                                     capture_output=True, timeout=300)
            status, out, err = run.returncode, run.stdout, run.stderr
        else:
            # Windows itself has no endless device: a pipe fed until it closes.
            process = subprocess.Popen(command, cwd=self.root, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)

            def feed():
                try:
                    while True:
                        process.stdin.write(bytes(1 << 20))
                except OSError:
                    pass
            threading.Thread(target=feed, daemon=True).start()
            status = process.wait(300)
            out, err = process.stdout.read(), process.stderr.read()
        self.assertEqual(status, 1)
        self.assertEqual(out, b"")
        self.assertEqual(err.decode().splitlines()[-1],
                         "quenlo: cannot read standard input: more than 1 GiB, "
                         "the most quenlo converts at once")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", default="")
    parser.add_argument("--zemblo", required=True)
    parser.add_argument("--explorer", required=True)
    parser.add_argument("--setclip", required=True)
    parser.add_argument("--http-probe", required=True)
    parser.add_argument("--quenlo", default="")
    ARGS, rest = parser.parse_known_args()
    ARGS.quenlo = ARGS.quenlo and os.path.abspath(ARGS.quenlo)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
