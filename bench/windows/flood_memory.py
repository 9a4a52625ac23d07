#!/usr/bin/env python3
"""The peak memory of a capture by zemblo.exe under wine, for the two
element floods of bench/capture/capture_cost_bench (the same page bytes):
five million "<p id=a></p>" before a 16 KB article, and as the article
itself. Linux only: it reads /proc.

usage: flood_memory.py --zemblo ZEMBLO.EXE --setclip SETCLIP.EXE
                       [--emulator "wine"]

    bash scripts/windows.sh bench   builds the two programs and runs this
                                    in a wine prefix of its own

ZEMBLO_TEXTS names the tool's texts as the build wrote them
(tests/fixtures/tool_tables.py).

A loopback HTTP server on this side sends the pages. Each capture is one
zemblo.exe, started by cmd after setclip.exe put the page's address on
the clipboard, in a fresh folder, with standard input held open: after the
capture the tool waits at its prompt, and its peak resident set (VmHWM of
the Linux process that runs it) is read then; end of input without an
Enter ends it. The idle figure is the same program with a clipboard that
is no address, read while it waits after its notice: wine's own libraries
and heap are in it, as the idle program's are in the Linux figure.
Targets, as on Linux: past idle <= 10x the page for the flood around the
article, <= 3x for the flood in it. Prints figures, asserts nothing; the
load average is printed, as the figures vary on a busy machine.
"""

import argparse
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import uuid
from pathlib import Path

sys.dont_write_bytecode = True  # leave the source tree as it is
sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "tests" / "fixtures"))
from tool_tables import DONE, PROMPT, windows_path as wine_path  # noqa: E402
import loopback  # noqa: E402

ARTICLE_PATH = "/blog.csdn.net/u/article/details/1"
# A capture of the 60 MB flood under wine takes seconds; the tool itself
# gives up after 120.
PROMPT_WAIT = 300
ARGS = None


# ---- The pages, byte for byte as bench/capture/pages.h makes them ------------

def article_content(size):
    parts, length, n = [], 0, 0
    while length < size:
        k = str(n)
        block = (
            f"<h2><a name=\"t{k}\"></a><a id=\"s{k}\"></a>第{k}节 标题 Section</h2>\n"
            f"<p>这是一段正文，包含 <a href=\"https://example.com/{k}\">链接文字</a>、"
            f"<strong>粗体</strong>、<em>斜体</em> 和 <code>code_{k}()</code>。"
            "<br>第二行文字，继续说明问题的细节与背景，以及参考资料。</p>\n"
            "<p>Plain English text with a <a href=\"/x\">link</a> and some more words "
            "to fill the line so that paragraphs look like real ones do.</p>\n"
            "<ul>\n<li>要点一</li>\n<li>要点二 <b>重要</b></li>\n<li>要点三</li>\n</ul>\n"
            f"<pre><code class=\"language-cpp\">int main() {{\n  return {k};\n}}\n</code></pre>\n"
            f"<blockquote><p>引用的文字 {k}</p></blockquote>\n"
            "<table><thead><tr><th>列一</th><th>列二</th></tr></thead><tbody><tr><td>"
            f"{k}</td><td>值</td></tr></tbody></table>\n").encode()
        # The C++ loop checks the size only after a whole block.
        parts.append(block)
        length += len(block)
        n += 1
    return b"".join(parts)


def csdn_page(article, before=b""):
    return (b"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>bench</title>"
            b"</head><body>" + before +
            "<div class=\"article-header\"><h1 class=\"title-article\">"
            "性能测试：一篇很长的文章 (1 MB)</h1></div>\n<article class=\"baidu_pl\">"
            "<div id=\"content_views\">\n".encode() +
            article + "</div></article><div class=\"footer\"><p>页脚</p></div>"
            "</body></html>\n".encode())


def flood_page(count):
    return csdn_page(article_content(16 << 10),
                     b"<div class=\"flood\">" + b"<p id=a></p>" * count + b"</div>")


def article_flood_page(count, item):
    return csdn_page(item * count)


PAGES = [
    ("flood: 5 M \"<p id=a></p>\"", lambda: flood_page(5_000_000)),
    ("article of 5 M \"<p id=a></p>\"",
     lambda: article_flood_page(5_000_000, b"<p id=a></p>")),
]


# ---- One run of the tool -----------------------------------------------------

def windows_path(path):
    return wine_path(path, ARGS.emulator)


def tagged_processes(tag):
    """{pid: argv} of the processes whose environment holds `tag`: wine
    hands the environment on to the programs it starts."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if tag not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                found[int(entry)] = f.read().split(b"\0")
        except OSError:
            continue  # ended meanwhile, or not ours
    return found


def tool_pid(tag):
    """The Linux process that runs zemblo.exe itself (cmd's command line
    names it too, but not as its program)."""
    for pid, argv in tagged_processes(tag).items():
        if argv and argv[0].lower().endswith(b"zemblo.exe"):
            return pid
    return None


def peak_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Run:
    """zemblo.exe in `folder` with `clipboard`, standard input held open;
    peak() once it waits at its prompt, then end()."""

    def __init__(self, clipboard, folder):
        self.folder = windows_path(folder).encode()
        self.tag_value = uuid.uuid4().hex
        self.tag = b"ZEMBLO_BENCH_RUN=" + self.tag_value.encode()
        line = f"{windows_path(ARGS.setclip)} {clipboard} & {windows_path(ARGS.zemblo)}"
        self.process = subprocess.Popen(
            shlex.split(ARGS.emulator) + ["cmd", "/c", line], cwd=folder,
            env=dict(os.environ, ZEMBLO_BENCH_RUN=self.tag_value),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.output = bytearray()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while chunk := self.process.stdout.read1(65536):
            self.output += chunk

    def text(self):
        return self.output.decode("utf-8", "replace")

    def peak(self):
        """The tool's peak in KiB once it waits at its prompt; None when it
        ended or did not get there in time."""
        prompt = PROMPT.encode()
        pid = None
        deadline = time.monotonic() + PROMPT_WAIT
        while time.monotonic() < deadline and self.process.poll() is None:
            pid = pid or tool_pid(self.tag)
            if pid is not None and prompt in self.output:
                return peak_kb(pid)
            time.sleep(0.05)
        return None

    def end(self):
        """End of input ends the tool. The file browser it opened on the
        folder after a capture never ends under wine, and a tool still
        busy past the wait would not end either: both are ended by their
        id. (The wine services a session's first program starts carry the
        tag too, but are neither.)"""
        self.process.stdin.close()
        try:
            self.process.wait(60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(5)
        for pid, argv in tagged_processes(self.tag).items():
            if (self.folder not in b" ".join(argv)
                    and not argv[0].lower().endswith(b"zemblo.exe")):
                continue
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def measure(clipboard, folder):
    """(peak KiB or None, console text) of one run."""
    folder.mkdir()
    run = Run(clipboard, folder)
    try:
        kb = run.peak()
    finally:
        run.end()
    return kb, run.text()


# ---- The benchmark -----------------------------------------------------------

def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", default="wine")
    parser.add_argument("--zemblo", required=True)
    parser.add_argument("--setclip", required=True)
    ARGS = parser.parse_args()
    ARGS.zemblo = os.path.abspath(ARGS.zemblo)
    ARGS.setclip = os.path.abspath(ARGS.setclip)
    root = Path(tempfile.mkdtemp(prefix="zemblo-flood-bench-"))
    routes = {}
    server = loopback.serve(routes)
    try:
        report(root, routes, server)
    finally:
        server.close()
        shutil.rmtree(root, ignore_errors=True)


def report(root, routes, server):
    idle, said = measure("not-an-address", root / "idle")
    if idle is None:
        print("the idle zemblo.exe never reached its prompt:\n" + said)
        return
    load = " ".join(Path("/proc/loadavg").read_text().split()[:3])
    print(f"zemblo.exe under wine: capture peak memory past the idle program "
          f"({idle * 1024 / 1e6:.1f} MB) / page (targets: <= 10 flood around the article, "
          f"<= 3 flood in the article); load average {load}:")
    for n, (name, build) in enumerate(PAGES):
        html = build()
        routes[ARTICLE_PATH] = loopback.page(html)
        folder = root / f"page {n}"
        kb, said = measure(server.url(ARTICLE_PATH), folder)
        written = any(p.suffix == ".md" for p in folder.iterdir())
        if kb is None or DONE not in said or not written:
            print(f"  {name:<36} capture failed")
            continue
        print(f"  {name:<36} {len(html) / 1e6:7.1f} MB  peak {kb * 1024 / 1e6:7.1f} MB, "
              f"past idle {(kb - idle) * 1024 / 1e6:7.1f} MB  "
              f"{(kb - idle) * 1024 / len(html):6.2f}x", flush=True)


if __name__ == "__main__":
    main()
