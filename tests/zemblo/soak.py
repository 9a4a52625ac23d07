#!/usr/bin/env python3
"""The capture soak: the real tool driven through many captures in one
run, against a loopback server that misbehaves at random from a seed.

usage: soak.py --zemblo ZEMBLO (--captures N | --seconds S) [--seed N] [--tls]
               [--emulator "wine" --setclip SETCLIP.EXE --explorer EXPLORER.EXE]

Each capture draws a behaviour (BEHAVIOURS: good pages of many shapes,
sizes and charsets, sent whole, chunked, without a length, after
redirects or a little at a time; error statuses; connections cut short or
reset; bytes past the body; answers and 408s sent unasked on the idle kept
connection; floods in the article; pages without title or body; and
clipboards that hold no address) and an article of its own, and is
checked for its own outcome: the lines it prints, its own file and no
other (no temporary one either), within the tool's deadline. The tool's
resident memory, threads and open files are read at each prompt, and must
end as they were once it had warmed up.

With --tls a TLS server of a test CA answers beside the plain one, and
each capture goes to one of the two at random, so that kept connections
of both kinds live side by side; ZEMBLO must then be the test build
(tests/zemblo/zemblo_test_build.cc), which is started with --ca and that
CA. Behaviours of TLS's own join the mix: bodies cut by close_notify,
certificates to refuse, handshakes never answered or answered with junk,
close_notify on an idle kept connection, and keys renewed in the middle
of a body (TLS 1.2 renegotiation, TLS 1.3 key update: with pyOpenSSL,
python3-openssl, else not drawn). Over TLS the cuts of the plain mix come
without close_notify, as when a connection is lost.

Natively the tool reads the X clipboard of an X server of the soak's own
(Xvfb, xclip); with --emulator, zemblo.exe (the test build, whose file
browser is a stand-in) reads the clipboard setclip.exe sets. The seed is
printed first: `--seed` replays a run. Exit status: 0 every capture as
expected, 1 not, 77 skipped (no Xvfb or xclip). ZEMBLO_TEXTS names the
tool's texts and sites as the build wrote them (tests/fixtures/
tool_tables.py); scripts/soak.sh sets it.
"""

import argparse
import collections
import os
import random
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # leave the source tree as it is
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "fixtures"))
import loopback
from tool_tables import (DONE, FAILED, NOTICE, PROMPT, SITES, failed, failed_kind, failure,
                         selected, site_path, windows_path)
import tls_layer
import x_display
from zemblo_session import Clipboard, Tool

# The tool gives up on a page after 120 s; a capture that takes longer
# than that and a little is lost.
DEADLINE = 125
HOST = "127.0.0.1"

# ---- Articles ----------------------------------------------------------------

# The articles are of the sites of the tool's table (SITES), their title
# and body where its selectors find them.


def sections(n, rng):
    """A heading, paragraphs, a list, code and a link, and its Markdown."""
    html = (f"<h2>小节</h2><p>第{n}篇的第一段。</p><ul><li>一</li><li>二</li></ul>"
            f"<pre><code>int x = {n};</code></pre>"
            f"<p>链接 <a href=\"https://example.com/{n}\">文档</a>。</p>")
    markdown = (f"## 小节\n\n第{n}篇的第一段。\n- 一- 二\n```\nint x = {n};\n```\n\n"
                f"链接 [文档](https://example.com/{n})。\n")
    return html, markdown


def paragraphs(n, rng, most=50):
    count = rng.randint(1, most)
    items = [f"第{n}篇第{k}段" for k in range(count)]
    return ("".join(f"<p>{item}</p>" for item in items), "\n\n".join(items) + "\n")


def flood(n, rng):
    """Thousands of paragraphs: a flood in the article."""
    return paragraphs(n, rng, most=20000)


BODIES = [sections, paragraphs, flood]


def padding(rng):
    """What a blog page holds around its article: nothing, a little, or
    megabytes of sidebar and script."""
    size = rng.choice([0, 0, 2000, 50000, 400000, 3000000])
    links = "".join(f"<li><a href=\"/x/{k}\">边栏{k}</a></li>" for k in range(size // 40))
    script = "<script>var s = '" + "s" * (size // 2) + "';</script>" if size else ""
    return f"<div class=\"sidebar\"><ul>{links}</ul></div>{script}"


def page_bytes(site, title, body, charset, declare, pad_before, pad_after):
    meta = f"<meta charset=\"{charset}\">" if declare == "meta" else ""
    html = (f"<!DOCTYPE html>\n<html><head>{meta}<title>博客</title></head><body>"
            f"{pad_before}{selected(site.head, title) if title is not None else ''}"
            f"{selected(site.body, body) if body is not None else ''}"
            f"{pad_after}<div class=\"footer\">页脚</div></body></html>\n")
    return html.encode(charset)


# ---- How pages are sent --------------------------------------------------------

def head(h, status, content_type, fields=()):
    h.send_response(status)
    h.send_header("Content-Type", content_type)
    for name, value in fields:
        h.send_header(name, value)
    h.end_headers()


def whole(data, content_type, status=200):
    return lambda h: h.reply(status, data, content_type)


def chunked(data, content_type, rng):
    sizes = []
    left = len(data)
    while left > 0:
        sizes.append(min(left, rng.choice([1, 7, 100, 4096, 65536])))
        left -= sizes[-1]

    def respond(h):
        head(h, 200, content_type, [("Transfer-Encoding", "chunked")])
        at = 0
        for size in sizes:
            h.wfile.write(b"%x\r\n%s\r\n" % (size, data[at:at + size]))
            at += size
        h.wfile.write(b"0\r\n\r\n")
    return respond


def until_close(data, content_type):
    def respond(h):
        head(h, 200, content_type, [("Connection", "close")])
        h.wfile.write(data)
        # The orderly end that tells the whole body from a cut one (over
        # TLS; over plain HTTP nothing can).
        h.close_notify()
    return respond


def trickle(data, content_type, rng):
    """The page in a few pieces a few milliseconds apart: a slow site, far
    from the tool's 30 s without a byte."""
    pieces = rng.randint(2, 12)

    def respond(h):
        head(h, 200, content_type, [("Content-Length", str(len(data)))])
        step = -(-len(data) // pieces)
        for at in range(0, len(data), step):
            h.wfile.write(data[at:at + step])
            h.wfile.flush()
            if h.pause(rng.uniform(0.001, 0.03)):
                return
    return respond


def cut(chunked, close_notify=False):
    """Half the body, then the end (loopback.cut_short)."""
    return lambda data, content_type: loopback.cut_short(data, chunked, close_notify, content_type)


def reset(data, content_type):
    return lambda h: h.reset(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s"
                             % (len(data), data[:len(data) // 2]))


# ---- Behaviours -------------------------------------------------------------------

# One capture's plan: the routes it adds, the clipboard text, the lines
# the tool must print (for a failure, the one line or any one of those
# given), and the file it must write (name, bytes) or None.
Plan = collections.namedtuple("Plan", "routes clipboard said file")

INCOMPLETE = failed("INCOMPLETE", HOST)
INTERRUPTED = failed("INTERRUPTED", HOST)


class OfKind(str):
    """A failure line known by its kind alone: its details are the TLS
    library's own words, which differ from library to library."""


TLS_FAILED = OfKind("TLS_FAILED")
CONNECT_TIMEOUT = failed("CONNECT_TIMEOUT", HOST)


def certificate_refused(problem):
    """The line of a certificate refused for `problem` (a CERTIFICATE_
    kind)."""
    return failed("CERTIFICATE_REFUSED", failure(problem), HOST)


def article_plan(n, rng, send=None, body_maker=None):
    """A good page of site, shape, size and charset drawn from `rng`, sent
    by `send(data, content_type, rng)` (at once by its length when None)."""
    site = rng.choice(SITES)
    title = f"浸泡第{n}篇"
    body, markdown = (body_maker or rng.choice(BODIES))(n, rng)
    charset, declare = rng.choice([("utf-8", "header"), ("gbk", "header"), ("gbk", "meta")])
    data = page_bytes(site, title, body, charset, declare, padding(rng), padding(rng))
    content_type = "text/html" if declare == "meta" else f"text/html; charset={charset}"
    path = site_path(site, n)
    route = (send or (lambda d, c, r: whole(d, c)))(data, content_type, rng)
    file = (f"{title}.md", f"#{title}\n{markdown}".encode())
    return Plan({path: route}, None, [DONE], file), path, site


def good(send=None, body_maker=None):
    def make(n, rng, url):
        plan, path, _ = article_plan(n, rng, send, body_maker)
        return plan._replace(clipboard=url(path))
    return make


def redirected(n, rng, url):
    plan, path, _ = article_plan(n, rng)
    routes = dict(plan.routes)
    hops = rng.randint(1, 3)
    for k in range(hops, 0, -1):
        here = f"/hop/{n}/{k}" + path
        there = path if k == hops else f"/hop/{n}/{k + 1}" + path
        # Relative or absolute, as sites send them.
        routes[here] = loopback.redirect_to(there if rng.random() < 0.5 else url(there))
    return plan._replace(routes=routes, clipboard=url(f"/hop/{n}/1" + path))


def then_unasked(unasked, close=False):
    """A good page, then on its kept connection what nobody asked for, sent
    once the capture is done (Server.send_unasked)."""
    def make(n, rng, url):
        plan, path, _ = article_plan(n, rng)
        route = loopback.then_unasked(plan.routes[path], unasked, close=close)
        return plan._replace(routes={path: route}, clipboard=url(path))
    return make


def failing(send, line):
    """An article sent by `send(data, content_type)`; the capture fails
    with `line` and writes nothing."""
    def make(n, rng, url):
        site = rng.choice(SITES)
        path = site_path(site, n)
        data = page_bytes(site, f"浸泡第{n}篇", "<p>正文</p>", "utf-8", "header", "", "")
        return Plan({path: send(data, "text/html; charset=utf-8")}, url(path), [line], None)
    return make


def error_status(n, rng, url):
    """An error page, with the article's marks or without a body."""
    site = rng.choice(SITES)
    path = site_path(site, n)
    status = rng.choice([403, 404, 410, 500, 502, 503])
    data = page_bytes(site, f"浸泡第{n}篇", "<p>错误页</p>", "utf-8", "header",
                      "", "") if rng.random() < 0.5 else b""
    return Plan({path: whole(data, "text/html; charset=utf-8", status)}, url(path),
                [failed("STATUS_NOT_OK", str(status))], None)


def missing(part):
    """A page without its title or without its body."""
    def make(n, rng, url):
        site = rng.choice(SITES)
        path = site_path(site, n)
        title = None if part == "title" else f"浸泡第{n}篇"
        body = None if part == "body" else f"<p>第{n}篇</p>"
        data = page_bytes(site, title, body, "utf-8", "header", padding(rng), "")
        line = (failed("TITLE_NOT_FOUND", site.head) if part == "title"
                else failed("BODY_NOT_FOUND", site.body))
        return Plan({path: whole(data, "text/html; charset=utf-8")}, url(path), [line], None)
    return make


def refused(problem):
    """A good page behind a certificate the tool must refuse for
    `problem`: served, it would be saved."""
    def make(n, rng, url):
        plan, path, _ = article_plan(n, rng)
        return plan._replace(clipboard=url(path), said=[certificate_refused(problem)], file=None)
    return make


def unanswered(line):
    """An address whose server fails below HTTP (it never sees the
    request): the capture fails with `line`."""
    def make(n, rng, url):
        return Plan({}, url(site_path(rng.choice(SITES), n)), [line], None)
    return make


def renewed(n, rng, url):
    """A good page whose keys are renewed in the middle of its body."""
    plan, path, _ = article_plan(
        n, rng, lambda d, c, r: tls_layer.renewed_midway(d, c, chunked=r.random() < 0.5))
    return plan._replace(clipboard=url(path))


def empty_page(n, rng, url):
    site = rng.choice(SITES)
    path = site_path(site, n)
    return Plan({path: whole(b"", "text/html")}, url(path),
                [failed("TITLE_NOT_FOUND", site.head)], None)


def no_address(n, rng, url):
    text = rng.choice([f"随便写点什么 {n}", f"https://example.com/{n}", f"blog{n}", ""])
    return Plan({}, text, [NOTICE, text], None)


# What zemblo.exe under wine does otherwise, where `wine` says so: its own
# words for a failure (the lines it may print, each right), a known fault
# of its own (KNOWN: counted apart), or one that costs the tool's idle
# limit of 30 s a capture (SKIPPED: not drawn). It runs on the same HTTP
# client as the native tool, so its answers are to be the same; what is
# marked is wine's own, beneath the client.
KNOWN = "known"
SKIPPED = "skipped"
# `server`: the one server a behaviour needs (a name of tls_servers), with
# --tls only; None: the plain or the TLS one, drawn. `then_same`: the next
# capture, if it may go to either, goes to the same server, over the kept
# connection whose state this behaviour is about.
Behaviour = collections.namedtuple("Behaviour", "name weight make wine server then_same",
                                   defaults=[None, None, False])
BEHAVIOURS = [
    Behaviour("page, by its length", 6, good()),
    Behaviour("page, chunked", 4, good(chunked)),
    Behaviour("page, until the connection closes", 3, good(lambda d, c, r: until_close(d, c))),
    Behaviour("page, a little at a time", 2, good(trickle)),
    Behaviour("page, after redirects", 2, redirected),
    Behaviour("page, a flood of paragraphs", 1, good(body_maker=flood)),
    Behaviour("page, bytes past its length", 2,
              good(lambda d, c, r: loopback.past_its_length(d, content_type=c)),
              then_same=True),
    Behaviour("page, then an unasked answer while idle", 2,
              then_unasked(loopback.answer(page_bytes(SITES[0], "串台", "<p>没人要的文章</p>",
                                                      "utf-8", "header", "", ""))),
              then_same=True),
    Behaviour("page, then a 408 and the end while idle", 2,
              then_unasked(loopback.REQUEST_TIMEOUT, close=True), then_same=True),
    Behaviour("error status", 2, error_status),
    Behaviour("closed before its length", 2, failing(cut(False), INCOMPLETE)),
    Behaviour("closed inside a chunk", 2, failing(cut(True), INCOMPLETE)),
    # Wine's sockets now and then tell a reset as the end of the stream.
    Behaviour("reset mid-body", 1, failing(reset, INTERRUPTED),
              wine=(INTERRUPTED, INCOMPLETE)),
    Behaviour("closed without a byte", 1,
              failing(lambda d, c: lambda h: h.raw(b""), failed("EMPTY_REPLY", HOST))),
    Behaviour("no title", 1, missing("title")),
    Behaviour("no body", 1, missing("body")),
    Behaviour("empty page", 1, empty_page),
    Behaviour("clipboard without an address", 2, no_address),
    # TLS's own, with --tls.
    Behaviour("close_notify before its length", 1, failing(cut(False, True), INCOMPLETE),
              server="tls"),
    Behaviour("close_notify inside a chunk", 1, failing(cut(True, True), INCOMPLETE),
              server="tls"),
    Behaviour("page, then close_notify while idle", 2,
              then_unasked(lambda h: h.close_notify(), close=True), server="tls",
              then_same=True),
    Behaviour("certificate for another name", 1, refused("CERTIFICATE_WRONG_HOST"),
              server="another name"),
    Behaviour("certificate of an unknown CA", 1, refused("CERTIFICATE_UNTRUSTED_ISSUER"),
              server="unknown CA"),
    Behaviour("expired certificate", 1, refused("CERTIFICATE_OUT_OF_DATE"), server="expired"),
    # Each costs the tool's connect limit, 15 s.
    Behaviour("handshake never answered", 0.5, unanswered(CONNECT_TIMEOUT), server="stalled"),
    Behaviour("junk for a handshake", 1, unanswered(TLS_FAILED), server="junk"),
    # Wine's Schannel follows neither (SEC_E_INTERNAL_ERROR from its
    # InitializeSecurityContext; WinHTTP under wine fails a renegotiation
    # too): counted apart there.
    Behaviour("page, renegotiated midway (TLS 1.2)", 1, renewed, server="renegotiating",
              wine=KNOWN),
    Behaviour("page, keys updated midway (TLS 1.3)", 1, renewed, server="key update",
              wine=KNOWN),
]


# ---- The tool's clipboard, its process and its resources ---------------------------

class WineClipboard:
    """The clipboard of the wine session the tool runs in, set by
    setclip.exe; it lives as long as the tool does."""

    def __init__(self, emulator, setclip, env):
        self.command = shlex.split(emulator) + [setclip]
        self.env = env

    def set(self, text):
        # An empty argument is an empty clipboard to setclip.exe.
        subprocess.run(self.command + [text], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def close(self):
        pass


def resources(pid):
    """(resident KiB, threads, open files) of a Linux process."""
    rss = threads = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, threads, len(os.listdir(f"/proc/{pid}/fd"))


def tool_process(tool, env, emulator):
    """The Linux process that runs the tool itself: under wine, the one
    whose program is the tool's and whose environment is the soak's."""
    if not emulator:
        return tool.process.pid
    # The tool's own file comes after the emulator's words, before options.
    program = Path(tool.process.args[len(shlex.split(emulator))]).name.lower().encode()
    tag = b"ZEMBLO_SOAK=" + env["ZEMBLO_SOAK"].encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and argv[0].lower().endswith(program) and has_tag(int(entry), tag):
            return int(entry)
    return None


def has_tag(pid, tag):
    """Whether `pid` carries `tag` in its environment (wine hands the
    environment on to the programs it starts)."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return tag in f.read().split(b"\0")
    except OSError:
        return False


# ---- The run -------------------------------------------------------------------------

def problems_of(plan, text, folder, files, emulator):
    """What is wrong with one capture: its lines, and the folder, which
    must hold `files` (the names written so far) and the capture's own
    file as it should be."""
    problems = []
    if plan.said and is_failure(plan.said[0]):
        expected = [line + "\n" + PROMPT for line in plan.said]
    else:
        expected = ["".join(line + "\n" for line in plan.said) + PROMPT]
    if not text:
        problems.append(f"no prompt within {DEADLINE} s")
    elif not said_as_planned(plan.said, text):
        problems.append(f"said {text[:300]!r}, not {' or '.join(e[:300] for e in expected)!r}")
    # The stand-in file browser of the Windows test build leaves a note.
    names = {p.name for p in folder.iterdir()} - {"explorer-called.txt"}
    if names != files:
        problems.append(f"files {sorted(names - files)[:5]} beyond, "
                        f"{sorted(files - names)[:5]} missing")
    elif plan.file is not None:
        data = (folder / plan.file[0]).read_bytes()
        if emulator:
            data = data.replace(b"\r\n", b"\n")
        if data != plan.file[1]:
            problems.append(f"{plan.file[0]} holds {data[:200]!r}")
    return problems, names


def is_failure(line):
    """Whether a planned line is a failure's."""
    return isinstance(line, OfKind) or line.startswith(FAILED)


def said_as_planned(said, text):
    """Whether `text`, up to the prompt, is the lines `said`: for a
    failure, one of them, each on a line of its own (an OfKind one, any
    line of its kind)."""
    if not (said and is_failure(said[0])):
        return text == "".join(line + "\n" for line in said) + PROMPT
    ending = "\n" + PROMPT
    if not text.endswith(ending) or "\n" in text[:-len(ending)]:
        return False
    line = text[:-len(ending)]
    return any(line == s or (isinstance(s, OfKind) and failed_kind(line)[0] == s) for s in said)


class Tally:
    """What the soak saw: captures by behaviour, the wrong ones, the time
    each took, and the tool's resources at each prompt."""

    def __init__(self):
        self.counts = collections.Counter()
        self.over_tls = collections.Counter()  # those of counts that went over TLS
        self.known = collections.Counter()  # KNOWN faults met under wine
        self.wrong = []
        self.times = []
        self.samples = []
        self.pid = None  # the Linux process running the tool, once found
        self.started = time.monotonic()

    def add_wrong(self, n, name, problems):
        self.wrong.append((n, name, problems))
        print(f"WRONG capture {n} ({name}): {'; '.join(problems)}", flush=True)


def tls_servers(routes, certificates):
    """The servers of --tls by name, all answering from `routes`: the
    TLS server of the test CA ("tls"), one for each certificate to refuse,
    and those that fail below HTTP; a renewing server is missing where
    tls_layer cannot make it."""
    folder = os.path.dirname(certificates.ca_file)
    refused = loopback.make_refused_certificates(folder)
    servers = {
        "tls": loopback.serve(routes, certificates.ca_signed),
        "another name": loopback.serve(routes, refused.another_name),
        "unknown CA": loopback.serve(routes, refused.unknown_ca),
        "expired": loopback.serve(routes, refused.expired),
        "stalled": tls_layer.Listener(tls_layer.stall),
        "junk": tls_layer.Listener(tls_layer.junk),
        "renegotiating": tls_layer.serve_renewing(routes, folder, "TLSv1.2"),
        "key update": tls_layer.serve_renewing(routes, folder, "TLSv1.3"),
    }
    return {name: server for name, server in servers.items() if server is not None}


def drawn(args, servers):
    """The behaviours this run draws from."""
    return [b for b in BEHAVIOURS
            if not (args.emulator and b.wine == SKIPPED)
            and (b.server is None or b.server in servers)]


def soak(args, folder, env, clipboard):
    rng = random.Random(args.seed)
    routes = {}
    servers = {"plain": loopback.serve(routes)}
    if args.tls:
        servers.update(tls_servers(routes, args.certificates))
    tally = Tally()
    files = set()  # the names written so far
    behaviours = drawn(args, servers)
    weights = [b.weight for b in behaviours]
    tool = None
    kept = None  # the server the next capture goes to, if it may go to either
    n = 0
    try:
        while not ((args.captures and n >= args.captures) or
                   (args.seconds and time.monotonic() - tally.started > args.seconds)):
            behaviour = rng.choices(behaviours, weights)[0]
            name = behaviour.server
            if name is None:
                name = kept or ("tls" if args.tls and rng.random() < 0.5 else "plain")
            kept = name if behaviour.then_same else None
            plan = behaviour.make(n, rng, servers[name].url)
            if args.emulator and behaviour.wine not in (None, KNOWN):
                plan = plan._replace(said=list(behaviour.wine))
            routes.update(plan.routes)
            clipboard.set(plan.clipboard)
            begun = time.monotonic()
            if tool is None:
                tool = Tool(args.command, str(folder), env)
            else:
                tool.enter()
            text = tool.next_pass(DEADLINE).replace("\r\n", "\n")
            tally.times.append(time.monotonic() - begun)
            tally.counts[behaviour.name] += 1
            tally.over_tls[behaviour.name] += name != "plain"
            if plan.file is not None:
                files.add(plan.file[0])
            problems, names = problems_of(plan, text, folder, files, args.emulator)
            if problems and args.emulator and behaviour.wine == KNOWN and text:
                tally.known[behaviour.name] += 1
                files = names
            elif problems:
                tally.add_wrong(n, behaviour.name, problems)
                files = names  # one wrong capture is counted once
                if not text:
                    break  # the tool is stuck: nothing after it can be told
            sample(tally, tool, env, args.emulator)
            # What the server holds back goes out while the user would copy
            # the next address; this capture's pages are no longer asked for.
            if isinstance(servers[name], loopback.Server):
                servers[name].send_unasked()
            for path in plan.routes:
                routes.pop(path, None)
            n += 1
            if n % 100 == 0:
                print(f"  {n} captures, {len(tally.wrong)} wrong, "
                      f"{time.monotonic() - tally.started:.0f} s", flush=True)
    finally:
        if tool is not None:
            status, rest, err = tool.finish()
            if args.emulator:
                # What wine's Schannel says of the renegotiations and key
                # updates it cannot follow (marked KNOWN above).
                err = "".join(line for line in err.splitlines(keepends=True)
                              if not line.startswith("GnuTLS error:"))
            if status != 0 or rest.strip() or err.strip():
                tally.add_wrong(n, "end of input", [f"status {status}, {rest!r}, {err[:300]!r}"])
        for server in servers.values():
            server.close()
        clipboard.close()
    return report(args, n, tally, behaviours)


def sample(tally, tool, env, emulator):
    # Looked for once: under wine that reads all of /proc.
    if tally.pid is None:
        tally.pid = tool_process(tool, env, emulator)
    if tally.pid is not None:
        try:
            tally.samples.append(resources(tally.pid))
        except OSError:
            tally.pid = None  # ended meanwhile: the next pass tells


def flat(samples):
    """Whether the resources at the end are those after warming up, against
    the second quarter (the first is warming up): the last quarter's most
    memory, with room for the heap's own growth in steps; its fewest
    threads and open files, since how many connections are kept (one to
    each server at most, and one more a capture may leave to close) and
    whether a given-up parse still runs vary from prompt to prompt, while
    a leak raises even the fewest."""
    if len(samples) < 8:
        return True, "too few captures to tell"
    quarter = len(samples) // 4
    warm = samples[quarter:2 * quarter]
    last = samples[-quarter:]
    rss_ok = max(s[0] for s in last) <= max(s[0] for s in warm) * 1.25 + 32 * 1024
    threads_ok = min(s[1] for s in last) <= max(s[1] for s in warm)
    files_ok = min(s[2] for s in last) <= max(s[2] for s in warm)
    return rss_ok and threads_ok and files_ok, (
        f"rss {rss_ok}, threads {threads_ok}, open files {files_ok}")


def report(args, n, tally, behaviours):
    wrong, samples, times = tally.wrong, tally.samples, tally.times
    print(f"soak: seed {args.seed}, {n} captures in {time.monotonic() - tally.started:.0f} s, "
          f"{len(wrong)} wrong" + (" (plain HTTP and TLS)" if args.tls else ""))
    for name, count in sorted(tally.counts.items(), key=lambda kv: -kv[1]):
        bad = sum(1 for w in wrong if w[1] == name)
        print(f"  {count:6d}  {name}" +
              (f"  ({tally.over_tls[name]} over TLS)" if args.tls else "") +
              (f"  ({bad} wrong)" if bad else "") +
              (f"  ({tally.known[name]} as its known fault)" if tally.known[name] else ""))
    for b in BEHAVIOURS:
        if b in behaviours:
            if not tally.counts[b.name]:
                print(f"  (not drawn in this run: {b.name})")
        elif args.emulator and b.wine == SKIPPED:
            print(f"  (not drawn under wine, where it waits the idle limit: {b.name})")
        elif args.tls:
            print(f"  (not drawn: {b.name}: no pyOpenSSL here (python3-openssl), "
                  "or no key update in its TLS library)")
    if times:
        print(f"time per capture: median {statistics.median(times) * 1000:.0f} ms, "
              f"max {max(times) * 1000:.0f} ms")
    if samples:
        first, end = samples[0], samples[-1]
        print(f"tool at the first prompt: {first[0] // 1024} MiB resident, {first[1]} threads, "
              f"{first[2]} open files; at the last: {end[0] // 1024} MiB, {end[1]} threads, "
              f"{end[2]} open files; most: {max(s[0] for s in samples) // 1024} MiB, "
              f"{max(s[1] for s in samples)} threads, {max(s[2] for s in samples)} open files")
    ok, why = flat(samples)
    print(f"resources flat: {why}")
    print(f"load average: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    if not ok:
        wrong.append((n, "resources", [why]))
    print(f"replay: soak.py --seed {args.seed} --captures {n}" + (" --tls" if args.tls else ""))
    return 0 if not wrong else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zemblo", required=True)
    parser.add_argument("--captures", type=int, default=0)
    parser.add_argument("--seconds", type=float, default=0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--setclip")
    parser.add_argument("--explorer", help="the stand-in explorer.exe, under wine")
    parser.add_argument("--tls", action="store_true",
                        help="TLS servers too; ZEMBLO is the test build, which takes --ca")
    args = parser.parse_args()
    if not args.captures and not args.seconds:
        parser.error("--captures or --seconds")
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1 << 32)
    print(f"soak: seed {args.seed}", flush=True)
    args.command = shlex.split(args.emulator) + [os.path.abspath(args.zemblo)]
    work = Path(tempfile.mkdtemp(prefix="zemblo_soak_"))
    folder = work / "浸泡 folder"
    folder.mkdir()
    if args.tls:
        (work / "certificates").mkdir()
        args.certificates = loopback.make_certificates(work / "certificates")
        args.command += ["--ca", windows_path(args.certificates.ca_file, args.emulator)]
    env = dict(os.environ, ZEMBLO_SOAK=str(os.getpid()))
    env.pop("WAYLAND_DISPLAY", None)
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                 "ALL_PROXY"):
        env.pop(name, None)
    try:
        if args.emulator:
            # The test build starts the explorer.exe of the folder this
            # names: the stand-in, which only notes that it was asked.
            windows = work / "windows"
            windows.mkdir()
            shutil.copy(args.explorer, windows / "explorer.exe")
            env["ZEMBLO_TEST_WINDOWS_FOLDER"] = windows_path(windows, args.emulator)
            return soak(args, folder, env, WineClipboard(args.emulator, args.setclip, env))
        if not x_display.available() or shutil.which("xclip") is None:
            print("SKIP: Xvfb or xclip is not installed")
            return 77
        # A file browser that does nothing.
        stub = work / "bin"
        stub.mkdir()
        (stub / "xdg-open").write_text("#!/bin/sh\nexit 0\n")
        (stub / "xdg-open").chmod(0o755)
        env["PATH"] = f"{stub}{os.pathsep}{env.get('PATH', '/usr/bin:/bin')}"
        with x_display.own_display() as display:
            os.environ["DISPLAY"] = env["DISPLAY"] = display
            return soak(args, folder, env, Clipboard())
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
