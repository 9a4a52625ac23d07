#!/usr/bin/env python3
"""The release zip as a user gets it: its listing and texts, the version
resources of its programs, and the unzipped programs run under wine.

usage: package_test.py --emulator "wine" --zip ZIP --version VERSION
                       --build BUILD

BUILD is the cross build whose setclip.exe sets the clipboard for the
unzipped zemblo.exe.
"""

import argparse
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

NOTICE = "你的剪切板不是文章的url，目前支持csdn,bbsmax,博客园,:下面是你的剪切板的内容"
PROMPT = "按任意键继续 "
PROGRAMS = ("zemblo.exe", "quenlo.exe")
TEXTS = ("使用说明.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt")
UTF8_NAMES = 0x800  # general-purpose flag bit 11: the name is UTF-8
BOM = "\ufeff".encode("utf-8")

ARGS = None


def windows_path(path):
    if not ARGS.emulator:
        return str(path)
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def utf16(text):
    return text.encode("utf-16-le")


def version_strings(exe):
    """The StringFileInfo values and the fixed file version of a program's
    version resource (read from its bytes, as Explorer shows them)."""
    data = exe.read_bytes()
    start = data.find(utf16("VS_VERSION_INFO"))
    if start < 0:
        return None, {}
    # VS_FIXEDFILEINFO: signature, struct version, then the file version
    # as major<<16|minor, patch<<16|build.
    fixed = data.find(struct.pack("<I", 0xFEEF04BD), start)
    ms, ls = struct.unpack_from("<II", data, fixed + 8)
    file_version = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for key in ("FileVersion", "ProductVersion", "ProductName",
                "FileDescription", "LegalCopyright"):
        at = data.find(utf16(key) + b"\0\0", start)
        if at < 0:
            continue
        at += len(utf16(key)) + 2
        at = (at + 3) & ~3  # the value starts on a 32-bit boundary
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        strings[key] = data[at:end].decode("utf-16-le")
    return file_version, strings


class ReleaseZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="zemblo-release-")
        cls.folder = Path(cls.temp.name) / "解压 后"
        with zipfile.ZipFile(ARGS.zip) as archive:
            cls.infos = {info.filename: info for info in archive.infolist()}
            archive.extractall(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def run_exe(self, *args):
        command = shlex.split(ARGS.emulator) + list(args)
        return subprocess.run(command, cwd=self.folder, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)

    def test_listing(self):
        self.assertEqual(sorted(self.infos), sorted(PROGRAMS + TEXTS))
        for name, info in self.infos.items():
            with self.subTest(name=name):
                self.assertEqual(bool(info.flag_bits & UTF8_NAMES), not name.isascii())
                self.assertTrue((self.folder / name).is_file())

    def test_texts_are_for_notepad(self):
        for name in TEXTS:
            with self.subTest(name=name):
                data = (self.folder / name).read_bytes()
                self.assertTrue(data.startswith(BOM))
                self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "bare line feed")
                data.decode("utf-8")
        usage = (self.folder / "使用说明.txt").read_text(encoding="utf-8-sig")
        for needed in ("获取文章完成", "获取文章失败", "按任意键继续",
                       "csdn", "bbsmax", "博客园", "quenlo [FILE|-] [-o OUT]"):
            self.assertIn(needed, usage)
        notices = (self.folder / "THIRD-PARTY-NOTICES.txt").read_text(encoding="utf-8-sig")
        for needed in ("libxml2", "Daniel Veillard", "GCC RUNTIME LIBRARY EXCEPTION",
                       "GNU GENERAL PUBLIC LICENSE", "mingw-w64-libraries/winpthreads",
                       "the mingw-w64 project"):
            self.assertIn(needed, notices)

    def test_version_resources(self):
        expected = tuple(int(n) for n in ARGS.version.split(".")) + (0,)
        for name in PROGRAMS:
            with self.subTest(name=name):
                file_version, strings = version_strings(self.folder / name)
                self.assertEqual(file_version, expected[:4])
                self.assertEqual(strings.get("FileVersion"), ARGS.version)
                self.assertEqual(strings.get("ProductVersion"), ARGS.version)
                self.assertEqual(strings.get("ProductName"), "zemblo")
                self.assertTrue(strings.get("FileDescription", "").startswith(name[:-4]),
                                strings)
                self.assertIn("the zemblo authors", strings.get("LegalCopyright", ""))

    def test_quenlo_prints_its_version(self):
        run = self.run_exe(str(self.folder / "quenlo.exe"), "--version")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.decode().strip(), "quenlo " + ARGS.version)

    def test_zemblo_runs_its_loop(self):
        # One pass on a clipboard that is no article's address, then end of
        # input. A capture would start the real explorer.exe, which never
        # ends under wine: captures are zemblo_windows_test.py's, on the
        # test build of the same program.
        setclip = Path(ARGS.build) / "tests" / "adapters" / "system" / "setclip.exe"
        (self.folder / "enter.txt").write_bytes(b"\r\n")
        run = self.run_exe("cmd", "/c", f"{windows_path(setclip)} 你好 & zemblo.exe < enter.txt")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.decode("utf-8", "replace"),
                         2 * (NOTICE + "\r\n你好\r\n" + PROMPT))
        (self.folder / "enter.txt").unlink()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", default="")
    parser.add_argument("--zip", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--build", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
