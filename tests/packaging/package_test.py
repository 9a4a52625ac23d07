#!/usr/bin/env python3
"""The release zip as a user gets it: its listing and texts, the version
resources, manifests and icon of its programs, and the unzipped programs
run under wine.

usage: package_test.py --emulator "wine" --zip ZIP --version VERSION
                       --build BUILD

BUILD is the cross build whose setclip.exe sets the clipboard for the
unzipped zemblo.exe. ZEMBLO_TEXTS names the tool's texts and sites as the
build wrote them (tests/fixtures/tool_tables.py).
"""

import argparse
import calendar
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "fixtures"))
from tool_tables import DONE, FAILED, NOTICE, PROMPT, windows_path as wine_path  # noqa: E402

PROGRAMS = ("zemblo.exe", "quenlo.exe")
TEXTS = ("使用说明.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt")
UTF8_NAMES = 0x800  # general-purpose flag bit 11: the name is UTF-8
BOM = "\ufeff".encode("utf-8")

ARGS = None

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"  # also Windows 11
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


def windows_path(path):
    return wine_path(path, ARGS.emulator)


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


def pe_header(data):
    """(time stamp, sections as (rva, size, file offset), resource rva)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
    count, stamp = struct.unpack_from("<HI", data, pe + 6)
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x20B, "not PE32+"
    resource_rva = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]
    sections = []
    for n in range(count):
        at = optional + optional_size + 40 * n
        size, rva, _, offset = struct.unpack_from("<IIII", data, at + 8)
        sections.append((rva, size, offset))
    return stamp, sections, resource_rva


def resources(exe):
    """{(type, id): bytes} of a program's resources (first language)."""
    data = exe.read_bytes()
    _, sections, root_rva = pe_header(data)

    def at(rva):
        for start, size, offset in sections:
            if start <= rva < start + size:
                return offset + rva - start
        raise ValueError(f"rva {rva:#x} outside every section")

    root = at(root_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, directory + 12)
        for n in range(named + ids):
            name, target = struct.unpack_from("<II", data, directory + 16 + 8 * n)
            yield name, target

    found = {}
    for kind, kind_dir in entries(root):
        for name, name_dir in entries(root + (kind_dir & 0x7FFFFFFF)):
            _, leaf = next(entries(root + (name_dir & 0x7FFFFFFF)))
            rva, size = struct.unpack_from("<II", data, root + leaf)
            found[(kind, name)] = data[at(rva):at(rva) + size]
    return found


def icon_sizes(group):
    """The pixel sizes of an RT_GROUP_ICON (0 in a byte means 256)."""
    count = struct.unpack_from("<H", group, 4)[0]
    return sorted(group[6 + 14 * n] or 256 for n in range(count))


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
        # The tool's words it explains, as the tool says them (the notice
        # names the sites).
        for needed in (DONE, FAILED, PROMPT.strip(), NOTICE, "quenlo [FILE|-] [-o OUT]",
                       "SmartScreen", "仍要运行"):
            self.assertIn(needed, usage)
        notices = (self.folder / "THIRD-PARTY-NOTICES.txt").read_text(encoding="utf-8-sig")
        for needed in ("libxml2", "Daniel Veillard", "libcurl", "Daniel Stenberg",
                       "Brotli Authors", "Jean-loup Gailly", "GCC RUNTIME LIBRARY EXCEPTION",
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

    def test_manifests(self):
        for name in PROGRAMS:
            with self.subTest(name=name):
                manifest = resources(self.folder / name).get((RT_MANIFEST, 1))
                self.assertIsNotNone(manifest, "no application manifest")
                root = ElementTree.fromstring(manifest)
                level = root.find(f".//{ASM_V3}requestedExecutionLevel")
                self.assertEqual(level.get("level"), "asInvoker")
                self.assertIn(WINDOWS_10, [e.get("Id") for e in root.iter()
                                           if e.tag.endswith("}supportedOS")])
                settings = {e.tag.split("}")[1]: e.text for e in root.iter()
                            if e.tag.split("}")[0].endswith("WindowsSettings")}
                self.assertEqual(settings, {"longPathAware": "true",
                                            "activeCodePage": "UTF-8"})

    def test_zemblo_has_an_icon_of_every_size(self):
        found = resources(self.folder / "zemblo.exe")
        groups = [data for (kind, _), data in found.items() if kind == RT_GROUP_ICON]
        self.assertEqual(len(groups), 1)
        self.assertEqual(icon_sizes(groups[0]), [16, 24, 32, 48, 256])
        count = struct.unpack_from("<H", groups[0], 4)[0]
        for n in range(count):
            icon_id = struct.unpack_from("<H", groups[0], 6 + 14 * n + 12)[0]
            self.assertIn((RT_ICON, icon_id), found)

    def test_programs_carry_the_entries_time(self):
        # Not the time of packaging: the one every zip entry has, so that
        # two packagings of one commit are the same bytes.
        for name in PROGRAMS:
            with self.subTest(name=name):
                stamp = pe_header((self.folder / name).read_bytes())[0]
                entry = calendar.timegm(self.infos[name].date_time)
                self.assertLess(abs(stamp - entry), 2)  # zip times: 2 s steps

    def test_quenlo_prints_its_version(self):
        run = self.run_exe(str(self.folder / "quenlo.exe"), "--version")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.decode().strip(), "quenlo " + ARGS.version)

    def test_zemblo_runs_its_loop(self):
        # One pass on a clipboard that is no article's address, then end of
        # input. A capture would start the real explorer.exe, which never
        # ends under wine: captures are zemblo_windows_test.py's, on the
        # test build of the same program.
        setclip = Path(ARGS.build) / "tests" / "platform" / "setclip.exe"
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
