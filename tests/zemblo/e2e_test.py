#!/usr/bin/env python3
"""The zemblo tool end to end, against loopback HTTP(S) servers.

Part "loop" drives the real binary through the real X clipboard (xclip),
on an X server of its own (Xvfb), and is skipped without Xvfb or xclip.
Part "capture" runs capture_driver, the same capture with HTTP options the
tool cannot be given (a CA to trust, short time-outs); it needs no display.

Exit status: 0 all passed, 1 something failed, 77 skipped.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # leave the source tree as it is
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import loopback
from tool_tables import (DONE, LIST_SEPARATOR, NOTICE, NOTICE_SHOWN, PLAIN_TEXT, PROMPT, SITES,
                         USER_AGENT, failed, failed_kind, failure, in_milliseconds, kind_of,
                         notice_cut, progress_pattern, selected, site_page, site_path)
import terminal
import x_display
from zemblo_session import Clipboard, Tool

WAIT = 30  # seconds for anything the tool should do at once
# The line of a download still under way after two seconds.
PROGRESS = progress_pattern("127.0.0.1")
# The site of the pages made here.
SITE = SITES[0]
IDN_HOST = "例子.测试"
IDN_ASCII = "xn--fsqu00a.xn--0zwm56d"  # its form for a resolver

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


# ---- Pages -------------------------------------------------------------------

def console_of(row):
    """What a capture of the row prints: PLAIN_TEXT where it says so, then
    DONE."""
    return "".join(line + "\n" for line in [PLAIN_TEXT] * bool(row.get("plain_text")) + [DONE])


def site_rows():
    """A page of each site the tool knows, made from its selectors, in the
    form of the worked examples."""
    return [{"name": f"the site of {site.marker}", "address": f"https://www.{site.marker}article",
             "html": site_page(site, f"站点{k}", "<h2>小节</h2><p>正文</p>"),
             "file": f"站点{k}.md", "content": f"#站点{k}\n## 小节\n\n正文\n"}
            for k, site in enumerate(SITES)]


def table_routes(pages):
    """The worked examples: path -> response, and the URL path of each row
    (a path of the row's address, the site the tool tells by it)."""
    routes, paths = {}, []
    for n, row in enumerate(pages):
        path = f"/{100 + n}/" + row["address"].split("://", 1)[1]
        charset = row.get("charset", "utf-8")
        data = row["html"].encode(charset)
        content_type = "text/html; charset=" + charset
        if row.get("declare") == "meta":
            content_type = "text/html"
        routes[path] = loopback.page(data, content_type=content_type)
        paths.append(path)
    return routes, paths


# ---- Folders, stub file browser ----------------------------------------------------

def snapshot(folder):
    out = {}
    for name in os.listdir(folder):
        p = os.path.join(folder, name)
        out[name] = open(p, "rb").read() if os.path.isfile(p) else None
    return out


def make_stub_browser(folder):
    """An xdg-open that records its arguments, one call per line."""
    record = os.path.join(folder, "xdg-open.calls")
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s|" "$@" >> "%s"\necho >> "%s"\n' % (record, record))
    os.chmod(script, 0o755)
    return record


def browser_calls(record):
    try:
        return open(record, encoding="utf-8").read().splitlines()
    except FileNotFoundError:
        return []


def wait_browser_calls(record, count):
    deadline = time.time() + WAIT
    while time.time() < deadline and len(browser_calls(record)) < count:
        time.sleep(0.02)
    return browser_calls(record)


def tool_env(stub_folder):
    env = dict(os.environ)
    env.pop("WAYLAND_DISPLAY", None)
    env["PATH"] = stub_folder + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    return env


# ---- Part "loop": the real binary and clipboard ---------------------------------------

def run_table(args, server, pages, paths, work):
    """Every worked example in one run of the tool: the clipboard changes
    between passes, so each pass must read it again."""
    folder = os.path.join(work, "table")
    os.mkdir(folder)
    record = make_stub_browser(work)
    clipboard = Clipboard()
    try:
        clipboard.set(server.url(paths[0]))
        tool = Tool(args.zemblo, folder, tool_env(work))
        expected_files = {}
        for n, row in enumerate(pages):
            name = row["name"]
            if n > 0:
                clipboard.set(server.url(paths[n]))
                tool.enter()
            text = tool.next_pass()
            check(text == console_of(row) + PROMPT, "%s: console %r" % (name, text))
            expected_files[row["file"]] = row["content"].encode("utf-8")
            got = snapshot(folder)
            check(got.get(row["file"]) == expected_files[row["file"]],
                  "%s: file %r holds %r" % (name, row["file"], got.get(row["file"])))
            check(set(got) == set(expected_files),
                  "%s: files %s" % (name, sorted(got)))
            calls = wait_browser_calls(record, n + 1)
            check(len(calls) == n + 1 and calls[-1] == os.path.realpath(folder) + "|",
                  "%s: file browser calls %r" % (name, calls[-3:]))
        status, rest, err = tool.finish()
        check(status == 0 and rest == "", "table: end of input gives %r, %r" % (status, rest))
        check(err == "", "table: standard error %r" % err)
    finally:
        clipboard.close()
    agents = {headers.get("User-Agent") for path, headers in server.requests if path in paths}
    check(agents == {USER_AGENT}, "User-Agent sent: %r" % agents)


def run_loop_and_faults(args, server, https_self_signed, work):
    folder = os.path.join(work, "loop")
    os.mkdir(folder)
    record = os.path.join(work, "xdg-open.calls")
    old_calls = len(browser_calls(record))
    at = lambda name: site_path(SITE, "loop", name)
    article = lambda title, text: (
        "<html><body>%s%s</body></html>" % (selected(SITE.head, title),
                                            selected(SITE.body, "<p>%s</p>" % text)))
    server.routes.update({
        at("a1"): loopback.page(article("同名", "第一版")),
        at("a2"): loopback.page(article("同名", "第二版")),
        at("moved"): loopback.redirect_to(at("a1")),
        at("to-file"): loopback.redirect_to("file:///etc/hostname"),
        at("missing"): loopback.page(article("旧文", "不存在"), status=404),
        # An error page is known by its status: the rest of it is never waited for.
        at("missing-slow"): loopback.stall(100000, b"<html><body>", status=404),
        # An error page that holds both selectors is still no article.
        at("error"): loopback.page(article("旧文", "服务器错误页"), status=500),
        at("empty"): loopback.page(""),
        at("no-title"): loopback.page("<html><body>%s</body></html>" % selected(SITE.body, "<p>x</p>")),
        at("no-body"): loopback.page("<html><body>%s<p>x</p></body></html>" % selected(SITE.head, "旧文")),
    })
    with open(os.path.join(folder, "旧文.md"), "wb") as f:
        f.write(b"old file")
    closed_port = loopback.closed_port()
    dead_port = closed_port.getsockname()[1]
    dead = "http://127.0.0.1:%d%s" % (dead_port, at("x"))
    words_around = "看这个 " + server.url(at("a2"))

    def success(text):
        return text == DONE + "\n" + PROMPT

    def fails(kind, *details):
        """A pass that fails as `kind`, with `details` where given."""
        def ok(text):
            lines = text[:-len(PROMPT)].split("\n") if text.endswith(PROMPT) else []
            got = failed_kind(lines[0]) if len(lines) == 2 and lines[1] == "" else (None, [])
            return got[0] == kind and (not details or got[1] == list(details))
        return ok

    def notice(clip):
        return lambda text: text == NOTICE + "\n" + clip + "\n" + PROMPT

    def file_is(content):
        return lambda files: files.get("同名.md") == content.encode("utf-8")

    unchanged = lambda before: (lambda files: files == before)
    # A clipboard of megabytes: the notice shows its first characters.
    flood = "x" * 2100125
    flood_notice = (NOTICE + "\n" + "x" * NOTICE_SHOWN + "\n" + notice_cut(len(flood)) + "\n"
                    + PROMPT)
    # Not the site's address: its marker cut short, and in capitals.
    short = "https://blog." + SITE.marker[:-1]
    capitals = ("https://blog." + SITE.marker + "a/1").upper()
    untrusted = failure("CERTIFICATE_UNTRUSTED_ISSUER")
    # (clipboard text, console check, files check given the files before the pass)
    steps = [
        (server.url(at("a1")), success, lambda b: file_is("#同名\n第一版\n")),
        ("hello 世界", notice("hello 世界"), unchanged),
        ("", notice(""), unchanged),
        (short, notice(short), unchanged),
        (capitals, notice(capitals), unchanged),
        (flood, lambda text: text == flood_notice, unchanged),
        # Same title, other article: the second replaces the first.
        (server.url(at("a2")), success, lambda b: file_is("#同名\n第二版\n")),
        # Redirects are followed.
        (server.url(at("moved")), success, lambda b: file_is("#同名\n第一版\n")),
        (server.url(at("missing")), fails("STATUS_NOT_OK", "404"), unchanged),
        (server.url(at("missing-slow")), fails("STATUS_NOT_OK", "404"), unchanged),
        (server.url(at("error")), fails("STATUS_NOT_OK", "500"), unchanged),
        (server.url(at("empty")), fails("TITLE_NOT_FOUND", SITE.head), unchanged),
        (server.url(at("no-title")), fails("TITLE_NOT_FOUND", SITE.head), unchanged),
        (server.url(at("no-body")), fails("BODY_NOT_FOUND", SITE.body), unchanged),
        (server.url(at("to-file")), fails("REDIRECT_UNSUPPORTED", "file:///etc/hostname"),
         unchanged),
        (https_self_signed.url(at("a1")), fails("CERTIFICATE_REFUSED", untrusted, "127.0.0.1"),
         unchanged),
        (dead, fails("CANNOT_CONNECT", "127.0.0.1", str(dead_port)), unchanged),
        # The whole clipboard text is the address: words around it spoil it.
        (words_around, fails("ADDRESS_INVALID", words_around), unchanged),
        # Terminal controls are shown, never sent to the console to act on
        # (set its title, clear the screen), in the notice and in a failure.
        ("\x1b]0;标题\x07\x1b[2J\x9b1m", notice("\\x1b]0;标题\\x07\\x1b[2J\\x9b1m"), unchanged),
        ("看这个\x1b[2J " + server.url(at("a2")),
         lambda text: (fails("ADDRESS_INVALID")(text) and "看这个\\x1b[2J http" in text
                       and "\x1b" not in text), unchanged),
        # The same address again is captured again.
        (server.url(at("a2")), success, lambda b: file_is("#同名\n第二版\n")),
    ]
    clipboard = Clipboard()
    try:
        clipboard.set(steps[0][0])
        tool = Tool(args.zemblo, folder, tool_env(work))
        successes = 0
        for n, (clip, console_ok, files_ok) in enumerate(steps):
            before = snapshot(folder)
            if n > 0:
                if n == len(steps) - 1:
                    os.remove(os.path.join(folder, "同名.md"))
                    before = snapshot(folder)
                clipboard.set(clip)
                tool.enter()
            text = tool.next_pass()
            check(console_ok(text), "pass %d (%r): console %r" % (n, clip[:100], text[:1000]))
            after = snapshot(folder)
            check(files_ok(before)(after), "pass %d (%r): files %r" % (n, clip[:100], after))
            check(after.get("旧文.md") == b"old file", "pass %d: existing file touched" % n)
            successes += console_ok is success
            check(len(wait_browser_calls(record, old_calls + successes)) == old_calls + successes,
                  "pass %d: file browser calls" % n)
        status, rest, err = tool.finish()
        check(status == 0 and rest == "", "loop: end of input gives %r, %r" % (status, rest))
        check(not any(n.endswith(".tmp") for n in os.listdir(folder)), "temporary file left")
    finally:
        clipboard.close()
        closed_port.close()


def run_no_clipboard_program(args, server, work):
    """Without any clipboard program: one line naming what to install, then
    on each pass the line saying why the clipboard was not read and the
    notice for an empty clipboard."""
    folder = os.path.join(work, "bare")
    os.mkdir(folder)
    env = dict(os.environ)
    env.pop("WAYLAND_DISPLAY", None)
    env["PATH"] = os.path.join(work, "nothing-here")
    tool = Tool(args.zemblo, folder, env)
    text = tool.next_pass()
    lines = text.split("\n")
    check(lines == [failure("CLIPBOARD_NO_PROGRAM"),
                    failure("CLIPBOARD_NOT_FOUND", "xclip" + LIST_SEPARATOR + "xsel"),
                    NOTICE, "", PROMPT],
          "no clipboard program: console %r" % text)
    status, rest, _ = tool.finish()
    check(status == 0 and rest == "", "no clipboard program: end gives %r, %r" % (status, rest))


def part_loop(args, pages, work):
    if not x_display.available():
        print("SKIP: Xvfb is not installed")
        return 77
    if shutil.which("xclip") is None:
        print("SKIP: xclip is not installed")
        return 77
    self_signed = loopback.make_certificates(work).self_signed
    routes, paths = table_routes(pages)
    server = loopback.serve(routes)
    https_self_signed = loopback.serve(server.routes, self_signed)
    # The tool, its xclip and the clipboard's owners all take the display
    # from the environment.
    with x_display.own_display() as display:
        os.environ["DISPLAY"] = display
        run_table(args, server, pages, paths, work)
        run_loop_and_faults(args, server, https_self_signed, work)
        run_no_clipboard_program(args, server, work)
    return 0


# ---- Part "capture": through capture_driver -------------------------------------------

def drive(args, folder, url, *options, env=None):
    """capture_driver on `url`, with the selectors of the site it is of."""
    start = time.time()
    try:
        r = subprocess.run([args.driver, url, *options], cwd=folder, env=env,
                           capture_output=True, timeout=WAIT)
    except subprocess.TimeoutExpired:
        return None, "", time.time() - start
    return r.returncode, r.stdout.decode("utf-8", "replace"), time.time() - start


def drive_in_terminal(args, folder, url, env):
    """drive() with a terminal as standard output: (exit status, what
    the terminal received), None for the status on time-out."""
    return terminal.run_on_terminal([args.driver, url], folder, env, WAIT)


def check_slow_page(args, server, work, env):
    """A page that takes about six seconds: its progress shows, a line at a
    time into a pipe and in place on a terminal, and the article is saved."""
    html = site_page(SITE, "慢文", "<p>%s</p>" % ("慢" * 2000))
    server.routes[site_path(SITE, "slow")] = loopback.slow_page(html, 6)
    url = server.url(site_path(SITE, "slow"))
    content = ("#慢文\n%s\n" % ("慢" * 2000)).encode("utf-8")

    folder = tempfile.mkdtemp(dir=work)
    status, out, took = drive(args, folder, url, env=env)
    lines = out.split("\n")
    check(status == 0 and lines[-2:] == [DONE, ""] and len(lines) >= 3
          and all(re.fullmatch(PROGRESS, line) for line in lines[:-2]),
          "slow page into a pipe: %r %r after %.1fs" % (status, out, took))
    check(snapshot(folder) == {"慢文.md": content}, "slow page into a pipe: files")

    folder = tempfile.mkdtemp(dir=work)
    status, out = drive_in_terminal(args, folder, url, env)
    # The line rewritten in place, then blanks over it, then the console
    # as without it (the terminal ends lines with CR LF). GBK takes two
    # bytes where a terminal takes two columns.
    shown = re.fullmatch(r"((?:\r%s *)+)\r( +)\r%s\r\n" % (PROGRESS, DONE), out)
    check(status == 0 and shown is not None and shown.group(1).count("\r") >= 2
          and len(shown.group(2)) >= max(len(line.encode("gbk")) for line in
                                         shown.group(1).split("\r")[1:]),
          "slow page on a terminal: %r %r" % (status, out))
    check(snapshot(folder) == {"慢文.md": content}, "slow page on a terminal: files")


def check_international_name(args, server, path, row, work, env):
    """An address whose host name is not ASCII is looked up by its ASCII
    form; a name no resolver knows is said to be one."""
    url = "http://%s:%d%s" % (IDN_HOST, server.port, path)
    folder = tempfile.mkdtemp(dir=work)
    status, out, _ = drive(args, folder, url, "--resolve",
                           "%s:%d:127.0.0.1" % (IDN_ASCII, server.port), env=env)
    check(status == 0 and out == console_of(row), "international name: %r %r" % (status, out))
    check(snapshot(folder) == {row["file"]: row["content"].encode("utf-8")},
          "international name: files %r" % snapshot(folder))
    hosts = [headers.get("Host") for p, headers in server.requests if p == path]
    check(hosts[-1:] == ["%s:%d" % (IDN_ASCII, server.port)], "international name: Host %r" % hosts)

    folder = tempfile.mkdtemp(dir=work)
    status, out, _ = drive(args, folder, url, env=env)
    check(status == 1 and out == failed("NAME_NOT_RESOLVED", IDN_HOST) + "\n",
          "unknown international name: %r %r" % (status, out))


def part_capture(args, pages, work):
    ca, ca_signed, self_signed = loopback.make_certificates(work)
    routes, paths = table_routes(pages)
    stalls = (site_path(SITE, "stall-body"), site_path(SITE, "stall-headers"))
    routes[stalls[0]] = loopback.stall(100000, b"<html><body>")
    routes[stalls[1]] = loopback.stall()
    server = loopback.serve(routes)
    https_ca = loopback.serve(routes, ca_signed)
    https_self = loopback.serve(routes, self_signed)
    record = make_stub_browser(work)
    env = tool_env(work)
    row = pages[0]

    # Every worked example, each into a folder of its own; the loop part
    # runs them too, but only where there is a display.
    folders = []
    for path, page in zip(paths, pages):
        folder = tempfile.mkdtemp(dir=work)
        folders.append(os.path.realpath(folder) + "|")
        status, out, _ = drive(args, folder, server.url(path), env=env)
        check(status == 0 and out == console_of(page),
              "%s: %r %r" % (page["name"], status, out))
        files = snapshot(folder)
        check(files == {page["file"]: page["content"].encode("utf-8")},
              "%s: files %r" % (page["name"], files))
    calls = wait_browser_calls(record, len(folders))
    check(sorted(calls) == sorted(folders), "table: file browser calls %r" % calls)

    # A server that goes quiet: the idle time-out ends the capture.
    for path in stalls:
        folder = tempfile.mkdtemp(dir=work)
        status, out, took = drive(args, folder, server.url(path), "--idle-timeout-ms", "500",
                                  env=env)
        check(status == 1 and out == failed("IDLE_TIMEOUT", in_milliseconds(500), "127.0.0.1")
              + "\n", "%s: %r %r after %.1fs" % (path, status, out, took))
        check(os.listdir(folder) == [], "%s: files %r" % (path, os.listdir(folder)))

    # HTTPS: a certificate from the CA the test trusts is accepted, the same
    # server without that CA and a self-signed one are refused.
    for n, (base, options, accepted) in enumerate([
            (https_ca, ["--ca", ca], True),
            (https_ca, [], False),
            (https_self, ["--ca", ca], False)]):
        folder = tempfile.mkdtemp(dir=work)
        status, out, _ = drive(args, folder, base.url(paths[0]), *options, env=env)
        files = snapshot(folder)
        if accepted:
            check(status == 0 and out == DONE + "\n", "https %d: %r %r" % (n, status, out))
            check(files == {row["file"]: row["content"].encode("utf-8")},
                  "https %d: files %r" % (n, files))
            calls = wait_browser_calls(record, len(folders) + 1)
            check(calls[-1:] == [os.path.realpath(folder) + "|"], "https %d: browser %r" % (n, calls))
        else:
            check(status == 1 and out.endswith("\n") and out.count("\n") == 1
                  and failed_kind(out[:-1])[0] == "CERTIFICATE_REFUSED",
                  "https %d: %r %r" % (n, status, out))
            check(files == {}, "https %d: files %r" % (n, files))

    check_slow_page(args, server, work, env)
    check_international_name(args, server, paths[0], row, work, env)

    # No file browser to start: one warning line, the capture still counts.
    folder = tempfile.mkdtemp(dir=work)
    bare = dict(env, PATH=os.path.join(work, "nothing-here"))
    status, out, _ = drive(args, folder, server.url(paths[0]), env=bare)
    lines = out.split("\n")
    check(status == 0 and len(lines) == 3 and lines[0] == DONE and lines[2] == ""
          and kind_of(lines[1])[0] in ("BROWSER_MISSING", "BROWSER_PACKAGE_MISSING"),
          "no file browser: %r %r" % (status, out))
    check(row["file"] in os.listdir(folder), "no file browser: file missing")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--part", choices=["loop", "capture"], required=True)
    parser.add_argument("--zemblo")
    parser.add_argument("--driver")
    parser.add_argument("--pages", required=True)
    args = parser.parse_args()
    args.zemblo = args.zemblo and os.path.abspath(args.zemblo)
    args.driver = args.driver and os.path.abspath(args.driver)
    with open(args.pages, encoding="utf-8") as f:
        pages = json.load(f) + site_rows()
    work = tempfile.mkdtemp(prefix="zemblo_e2e_")
    try:
        result = (part_loop if args.part == "loop" else part_capture)(args, pages, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if result == 77:
        return 77
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
