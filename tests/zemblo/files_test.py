#!/usr/bin/env python3
"""Writing files through the real programs: quenlo -o and a capture
(capture_driver, the tool's capture against a loopback server); and
quenlo's refusal of an input that never ends.

usage: files_test.py --quenlo QUENLO --driver CAPTURE_DRIVER

The read-only cases run the programs as the user nobody (setpriv), since
the owner of a read-only file, root, may write it anyway; they are skipped
with a message where that is impossible.
"""

import argparse
import os
import shutil
import socket
import stat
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
from tool_tables import DONE, FAILED, SITES, failed, kind_of, selected, site_path

ARGS = None
# What a capture says when no file browser starts.
BROWSER_FAILURES = ("BROWSER_MISSING", "BROWSER_PACKAGE_MISSING", "BROWSER_FAILED")
AS_NOBODY = ["--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def page(title):
    return ("<html><head><meta charset=\"utf-8\"></head><body>"
            f"{selected(SITES[0].head, title)}{selected(SITES[0].body, '<p>正文</p>')}"
            "</body></html>").encode()


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="files-test-"))
        self.dir.chmod(0o777)  # for the cases run as nobody

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def names(self):
        return sorted(p.name for p in self.dir.iterdir())

    def quenlo(self, *args, user=(), stdin=None):
        return subprocess.run(list(user) + [ARGS.quenlo, *args], cwd=self.dir,
                              input=stdin, capture_output=True, timeout=60)

    def nobody_or_skip(self):
        """The prefix that runs a program as a user who is not root."""
        if os.geteuid() != 0:
            return []
        setpriv = shutil.which("setpriv")
        if setpriv is None:
            self.skipTest("running as root without setpriv: cannot test a "
                          "read-only file as an ordinary user")
        probe = subprocess.run([setpriv, *AS_NOBODY, ARGS.quenlo, "--version"],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest("the user nobody cannot run the programs here "
                          "(a folder above them is closed): " +
                          probe.stderr.decode(errors="replace").strip())
        return [setpriv, *AS_NOBODY]

    def read_only_file(self, name):
        """A file `name` holding b"mine" that the user running the programs
        (see nobody_or_skip) may not write; returns that user's prefix."""
        user = self.nobody_or_skip()
        target = self.dir / name
        target.write_bytes(b"mine")
        if user:
            shutil.chown(target, "nobody", "nogroup")
        target.chmod(0o444)
        return user


def special_file(folder, name, kind):
    """Makes a FIFO, socket or device node (the machine's own null or full
    device, made anew in `folder`) called `name`; returns what must stay
    open meanwhile, or None when this machine does not let it be made."""
    path = folder / name
    if kind == "fifo":
        os.mkfifo(path)
        return ()
    if kind == "socket":
        s = socket.socket(socket.AF_UNIX)
        s.bind(str(path))
        return s
    try:
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, {"null": 3, "full": 7}[kind]))
    except OSError:
        return None
    return ()


# The file type each kind stays, asked by os.stat's mode.
STAYS = {"fifo": stat.S_ISFIFO, "socket": stat.S_ISSOCK, "null": stat.S_ISCHR,
         "full": stat.S_ISCHR}


class QuenloOutput(Folder):
    def test_names_up_to_255_bytes(self):
        for name in ["a" * 241 + ".md", "b" * 250 + ".md", "c" * 252 + ".md",
                     "字" * 84 + ".md", "x" * 255]:
            with self.subTest(bytes=len(name.encode())):
                run = self.quenlo("-o", name, stdin=b"<p>hi</p>")
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual((self.dir / name).read_bytes(), b"\nhi\n")
                self.assertEqual(self.names(), [name])
                (self.dir / name).unlink()
        run = self.quenlo("-o", "d" * 256, stdin=b"<p>hi</p>")
        self.assertEqual(run.returncode, 1)
        self.assertIn(b"too long", run.stderr)
        self.assertEqual(self.names(), [])

    def test_planted_link_at_the_old_temporary_name(self):
        victim = self.dir / "victim"
        victim.write_bytes(b"victim")
        (self.dir / "out.md.quenlo-tmp").symlink_to(victim)
        run = self.quenlo("-o", "out.md", stdin=b"<p>new</p>")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(victim.read_bytes(), b"victim")
        self.assertFalse((self.dir / "out.md").is_symlink())
        self.assertEqual((self.dir / "out.md").read_bytes(), b"\nnew\n")

    def test_replacing_keeps_what_the_user_set(self):
        # (name given to -o, its permission bits, where it is a link to)
        for name, mode, link in [("private.md", 0o600, None), ("shared.md", 0o664, None),
                                 ("link.md", 0o640, "notes/real.md")]:
            with self.subTest(name=name):
                real = self.dir / (link or name)
                real.parent.mkdir(exist_ok=True)
                real.write_bytes(b"old")
                real.chmod(mode)
                if link:
                    (self.dir / name).symlink_to(link)
                run = self.quenlo("-o", name, stdin=b"<p>new</p>")
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(real.read_bytes(), b"\nnew\n")
                self.assertEqual(real.stat().st_mode & 0o777, mode)
                self.assertEqual((self.dir / name).is_symlink(), link is not None)

    def test_concurrent_writers_of_one_target(self):
        # Large enough that the two writes overlap.
        inputs = [("<p>" + letter * (4 << 20) + "</p>").encode() for letter in "ab"]
        outputs = [b"\n" + letter.encode() * (4 << 20) + b"\n" for letter in "ab"]
        for path, data in zip(["a.html", "b.html"], inputs):
            (self.dir / path).write_bytes(data)
        for round_ in range(8):
            with self.subTest(round=round_):
                runs = [subprocess.Popen([ARGS.quenlo, name, "-o", "out.md"],
                                         cwd=self.dir, stderr=subprocess.PIPE)
                        for name in ("a.html", "b.html")]
                for run in runs:
                    _, err = run.communicate(timeout=60)
                    self.assertEqual(run.returncode, 0, err)
                self.assertIn((self.dir / "out.md").read_bytes(), outputs)
                self.assertEqual(self.names(), ["a.html", "b.html", "out.md"])

    def test_special_files_are_written_into_as_a_shell_redirection_does(self):
        # (kind, exit status, standard error, what a reader of a FIFO gets)
        cases = [
            ("fifo", 0, b"", b"\nx\n"),
            ("socket", 1, b"quenlo: cannot write out: No such device or address\n", None),
            ("null", 0, b"", None),
            ("full", 1, b"quenlo: cannot write out: No space left on device\n", None),
        ]
        for kind, status, stderr, read in cases:
            with self.subTest(kind=kind):
                kept = special_file(self.dir, "out", kind)
                if kept is None:
                    self.skipTest(f"cannot make a {kind} device node here")
                got = []
                reader = threading.Thread(
                    target=lambda: got.append((self.dir / "out").read_bytes()), daemon=True)
                if kind == "fifo":
                    reader.start()
                run = self.quenlo("-o", "out", stdin=b"<p>x</p>")
                if kind == "fifo":
                    reader.join(10)
                self.assertEqual((run.returncode, run.stderr), (status, stderr))
                self.assertEqual(got[:1], [read] if read is not None else [])
                self.assertTrue(STAYS[kind](os.lstat(self.dir / "out").st_mode))
                self.assertEqual(self.names(), ["out"])
                if kind == "socket":
                    kept.close()
                (self.dir / "out").unlink()
        os.mkdir(self.dir / "folder")
        run = self.quenlo("-o", "folder", stdin=b"<p>x</p>")
        self.assertEqual((run.returncode, run.stderr),
                         (1, b"quenlo: cannot write folder: Is a directory\n"))

    def test_read_only_target_is_refused_and_kept(self):
        user = self.read_only_file("ro.md")
        target = self.dir / "ro.md"
        run = self.quenlo("-o", "ro.md", user=user, stdin=b"<p>new</p>")
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, b"quenlo: cannot write ro.md: the file is read-only\n")
        self.assertEqual(target.read_bytes(), b"mine")
        self.assertEqual(target.stat().st_mode & 0o777, 0o444)
        self.assertEqual(self.names(), ["ro.md"])


class QuenloInput(Folder):
    def test_endless_standard_input_ends_at_the_limit(self):
        with open("/dev/zero", "rb") as zero:
            run = subprocess.run([ARGS.quenlo], cwd=self.dir, stdin=zero,
                                 capture_output=True, timeout=120)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, b"")
        self.assertEqual(run.stderr, b"quenlo: cannot read standard input: more than 1 GiB, "
                                     b"the most quenlo converts at once\n")


class Capture(Folder):
    @classmethod
    def setUpClass(cls):
        cls.server = loopback.serve({})

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def capture(self, title, user=()):
        path = site_path(SITES[0], len(self.server.routes))
        self.server.routes[path] = loopback.page(page(title))
        url = self.server.url(path)
        # No file browser: its absence is one warning line.
        env = dict(os.environ, PATH="/nonexistent")
        run = subprocess.run(list(user) + [ARGS.driver, url],
                             cwd=self.dir, env=env, capture_output=True, timeout=60)
        return run.returncode, run.stdout.decode()

    def test_name_rule(self):
        # (title on the page, file name, heading)
        cases = [
            ("字" * 200, "字" * 84 + ".md", "字" * 200),
            ("a" * 100, "a" * 100 + ".md", "a" * 100),
            ("第1篇：" + "长" * 120, "第1篇" + "长" * 81 + ".md", "第1篇" + "长" * 120),
        ]
        for title, name, heading in cases:
            with self.subTest(name=name):
                status, output = self.capture(title)
                self.assertEqual(status, 0, output)
                self.assertIn(DONE, output)
                self.assertEqual(self.names(), [name])
                self.assertLessEqual(len(name.encode()), 255)
                self.assertEqual((self.dir / name).read_text(), f"#{heading}\n正文\n")
                (self.dir / name).unlink()

    def test_special_file_under_the_name_is_neither_replaced_nor_written(self):
        # A FIFO nobody reads would hold an open for writing, and the loop.
        for kind in ["fifo", "socket", "null"]:
            with self.subTest(kind=kind):
                kept = special_file(self.dir, "标题.md", kind)
                if kept is None:
                    self.skipTest("cannot make a device node here")
                status, output = self.capture("标题")
                self.assertEqual((status, output),
                                 (1, failed("TARGET_NOT_REGULAR", "标题.md") + "\n"))
                self.assertTrue(STAYS[kind](os.lstat(self.dir / "标题.md").st_mode))
                self.assertEqual(self.names(), ["标题.md"])
                if kind == "socket":
                    kept.close()
                (self.dir / "标题.md").unlink()

    def test_read_only_file_is_refused_and_kept(self):
        user = self.read_only_file("标题.md")
        target = self.dir / "标题.md"
        status, output = self.capture("标题", user=user)
        self.assertEqual(status, 1)
        self.assertEqual(output, failed("TARGET_READ_ONLY", "标题.md") + "\n")
        self.assertEqual(target.read_bytes(), b"mine")
        self.assertEqual(target.stat().st_mode & 0o777, 0o444)
        self.assertEqual(self.names(), ["标题.md"])


class CaptureSafety(Folder):
    """The cases of tests/fixtures/capture_safety.py through capture_driver."""

    @classmethod
    def setUpClass(cls):
        routes = capture_safety.routes("posix")
        cls.certificates_folder = tempfile.mkdtemp(prefix="files-test-ca-")
        cls.certificates = loopback.make_certificates(cls.certificates_folder)
        cls.servers = {"http": loopback.serve(routes),
                       "https": loopback.serve(routes, cls.certificates.ca_signed)}

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.close()
        shutil.rmtree(cls.certificates_folder, ignore_errors=True)

    def deep_folder(self):
        folder = self.dir
        while len(str(folder)) < capture_safety.DEEP_UNITS:
            folder = folder / ("d" * min(100, capture_safety.DEEP_UNITS - len(str(folder)) - 1))
        folder.mkdir(parents=True)
        self.assertEqual(len(str(folder)), capture_safety.DEEP_UNITS)
        return folder

    def prepare(self, case, folder):
        """What the case sets up; the names it adds besides its files."""
        (name, _), = case.files.items() if case.setup else ((None, None),)
        if case.setup == "mode 600":
            (folder / name).write_bytes(b"old")
            (folder / name).chmod(0o600)
        elif case.setup == "link":
            (folder / "elsewhere").mkdir()
            (folder / "elsewhere" / "real.md").write_bytes(b"old")
            (folder / name).symlink_to(Path("elsewhere") / "real.md")
            return {"elsewhere"}
        return set()

    def check_setup(self, case, folder):
        if case.setup == "mode 600":
            (name, _), = case.files.items()
            self.assertEqual((folder / name).stat().st_mode & 0o777, 0o600)
        elif case.setup == "link":
            (name, text), = case.files.items()
            self.assertTrue((folder / name).is_symlink())
            self.assertEqual((folder / "elsewhere" / "real.md").read_text(), "#" + text[1:])

    def captures(self, folder, env, addresses, limits, server):
        """The addresses captured in one run of capture_driver, trusting
        the test CA: (its exit status, its lines without progress and file
        browser warnings). Between two captures `server` sends what it
        held back, as it would while the user copies the next address."""
        further = [a for url in addresses[1:] for a in ("--then", url)]
        run = subprocess.Popen(
            [ARGS.driver, addresses[0], "--ca", self.certificates.ca_file, *limits, *further],
            cwd=folder, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        lines, ended = [], 0

        def keep(line):
            # Without a file browser each capture adds a warning line.
            return (capture_safety.without_progress([line])
                    and kind_of(line)[0] not in BROWSER_FAILURES)
        try:
            for k in range(len(addresses)):
                if k > 0:
                    server.send_unasked()
                    run.stdin.write(b"\n")
                    run.stdin.flush()
                # A capture ends with its DONE or FAILED line.
                while ended <= k:
                    line = run.stdout.readline().decode()
                    if not line:
                        break
                    line = line.rstrip("\n")
                    if keep(line):
                        lines.append(line)
                        ended += line.startswith((DONE, FAILED))
            run.stdin.close()
            lines += [line for line in run.stdout.read().decode().split("\n") if line and keep(line)]
            status = run.wait(60)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            run.stdout.close()
        return status, lines

    def test_table(self):
        env = dict(os.environ, PATH="/nonexistent")  # no file browser: one warning line
        for n, case in enumerate(capture_safety.CASES):
            if "posix" not in case.where:
                continue
            with self.subTest(case=case.name):
                folder = self.deep_folder() if case.deep else self.dir / f"case {n}"
                folder.mkdir(exist_ok=True)
                extra = self.prepare(case, folder)
                server = self.servers[case.scheme]
                urls = [case.address(server.url(capture_safety.path(n, k)))
                        for k in range(len(case.pages))]
                # (the addresses of one run, the label of its pages)
                runs = ([(urls, "pages")] if case.together
                        else [([url], f"page {k}") for k, url in enumerate(urls)])
                for addresses, label in runs:
                    begun = time.monotonic()
                    status, lines = self.captures(folder, env, addresses, case.limits, server)
                    if case.at_once:
                        self.assertLess(time.monotonic() - begun, capture_safety.IDLE_LIMIT, label)
                    said = capture_safety.console(case) * len(addresses)
                    self.assertEqual(lines, said, label)
                    self.assertEqual(status, 1 if case.failed else 0, label)
                names = {p.name for p in folder.iterdir()} - extra
                self.assertEqual(names, set(case.files))
                for name, text in case.files.items():
                    self.assertEqual((folder / name).read_bytes(), text.encode())
                self.check_setup(case, folder)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--quenlo", required=True)
    parser.add_argument("--driver", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.quenlo = os.path.abspath(ARGS.quenlo)
    ARGS.driver = os.path.abspath(ARGS.driver)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
