#!/usr/bin/env python3
"""Writes the Windows release zip from a cross build.

usage: package.py --build BUILD --out ZIP [--deps PREFIX] [--strip PROGRAM]

The zip holds, at its top level:

  zemblo.exe, quenlo.exe     from BUILD, stripped of their symbols
  使用说明.txt               the usage text beside this script
  LICENSE.txt                the project's LICENSE
  THIRD-PARTY-NOTICES.txt    made here from the Debian copyright files of
                             what is linked into the programs

The texts are for Notepad: CRLF line breaks, UTF-8 with a byte-order mark
(without one, WordPad and older Notepads may take UTF-8 for the ANSI code
page).
Non-ASCII names are stored as UTF-8 with the zip's UTF-8 flag, which
Explorer honours.

Two packagings of one commit give the same zip, byte for byte: every
entry, and the programs' headers, carry the time of the last commit (or
SOURCE_DATE_EPOCH), and nothing else in it depends on when or where it
was made.
"""

import argparse
import calendar
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent

PROGRAMS = ("src/zemblo/zemblo.exe", "src/quenlo_cli/quenlo.exe")
USAGE = "使用说明.txt"

# What the static link puts into the programs (checked against the
# linker's trace: `-Wl,--trace` lists every object and archive it opens),
# and the Debian package whose copyright file covers it. The
# notices are made from the installed packages at packaging time, so they
# are those of the very libraries linked, and follow Debian's updates.
#   (heading, what of it is in the programs, Debian package,
#    pkg-config name of the Windows build that says its version)
NOTICES = (
    ("libxml2",
     "zemblo.exe: HTML parser and document tree. Built statically "
     "from Debian's libxml2 source package.",
     "libxml2", "libxml-2.0"),
    ("libcurl",
     "zemblo.exe: the HTTP and HTTPS client, TLS through Windows' own "
     "Schannel. Built statically from Debian's curl source package, with "
     "one change by the zemblo authors: a kept connection with bytes "
     "waiting in its TLS layer is not used again.",
     "libcurl4", "libcurl"),
    ("brotli",
     "zemblo.exe: the brotli decoder, for pages sent compressed. Built "
     "statically from Debian's brotli source package.",
     "libbrotli1", None),
    ("zlib",
     "zemblo.exe: the gzip decoder, for pages sent compressed. Debian's "
     "static mingw-w64 build.",
     "libz-mingw-w64-dev", None),
    ("GCC runtime libraries",
     "zemblo.exe and quenlo.exe: libstdc++, libgcc, libgcc_eh and the "
     "crtbegin/crtend start-up objects, under the GNU GPL version 3 with the "
     "GCC Runtime Library Exception 3.1 (the exception is in the copyright "
     "file below, the GPL at the end).",
     "g++-mingw-w64-x86-64-posix", None),
    ("mingw-w64 runtime and winpthreads",
     "zemblo.exe and quenlo.exe: the mingw-w64 C runtime (crt2.o, libmingw32, "
     "libmingwex, libmoldname, libmsvcrt), the Windows import libraries and "
     "winpthreads (libpthread).",
     "mingw-w64-x86-64-dev", None),
)

NOTICES_HEAD = """\
THIRD-PARTY NOTICES

zemblo.exe and quenlo.exe are linked statically. Besides the zemblo
authors' own code (see LICENSE.txt) they contain parts of the software
listed here. Each section reproduces, unchanged, the copyright file of the
Debian package the part was built from; each part keeps its own licence.
These files cover the whole of each package, of which the programs hold
only the parts named. The GCC runtime's licence, the GNU GPL version 3, is
reproduced at the end: the copyright files refer to it by its place on a
Debian system.
"""

# base-files: on every Debian system.
GPL3 = Path("/usr/share/common-licenses/GPL-3")

RULE = "=" * 76


def dpkg_version(package):
    run = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                         capture_output=True, text=True)
    return run.stdout.strip() if run.returncode == 0 else ""


def pc_version(deps, name):
    """The upstream version in a pkg-config file of the Windows libraries."""
    if not deps:
        return ""
    pc = Path(deps) / "lib" / "pkgconfig" / f"{name}.pc"
    if not pc.is_file():
        return ""
    for line in pc.read_text(encoding="utf-8", errors="replace").splitlines():
        if line.startswith("Version:"):
            return line.split(":", 1)[1].strip()
    return ""


def third_party_notices(deps):
    contents = []
    sections = []
    for heading, what, package, pc_name in NOTICES:
        copyright_file = Path("/usr/share/doc") / package / "copyright"
        if not copyright_file.is_file():
            sys.exit(f"package.py: {copyright_file} is missing; "
                     f"install the Debian package {package}")
        if pc_name and pc_version(deps, pc_name):
            heading += " " + pc_version(deps, pc_name)
        source = f"Debian package {package} {dpkg_version(package)}".strip()
        contents.append(f"  - {heading} ({source})\n")
        sections.append(f"\n\n{RULE}\n{heading}\n{RULE}\n\n"
                        + textwrap.fill(what, 76) + "\n\n"
                        + f"The copyright file of the {source}:\n\n"
                        + copyright_file.read_text(encoding="utf-8"))
    contents.append("  - GNU General Public License, version 3\n")
    sections.append(f"\n\n{RULE}\nGNU General Public License, version 3\n{RULE}\n\n"
                    + GPL3.read_text(encoding="utf-8"))
    return NOTICES_HEAD + "\n" + "".join(contents) + "".join(sections)


def notepad_text(text):
    """CRLF line breaks and a byte-order mark, for Notepad."""
    text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    return "\ufeff".encode("utf-8") + text.encode("utf-8")


def source_date_epoch():
    """The time the release is stamped with, so that two packagings of
    one commit give the same zip: SOURCE_DATE_EPOCH if set, else the
    last commit's time, else the date of the newest changelog entry."""
    if os.environ.get("SOURCE_DATE_EPOCH", "").isdigit():
        return int(os.environ["SOURCE_DATE_EPOCH"])
    run = subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"],
                         capture_output=True, text=True, check=False)
    if run.returncode == 0 and run.stdout.strip().isdigit():
        return int(run.stdout.strip())
    found = re.search(r"^## \S+ \((\d{4})-(\d\d)-(\d\d)\)$",
                      (ROOT / "CHANGELOG.md").read_text(encoding="utf-8"), re.M)
    if not found:
        sys.exit("package.py: no release date: set SOURCE_DATE_EPOCH")
    return calendar.timegm(tuple(int(n) for n in found.groups()) + (0, 0, 0))


def zip_time(epoch):
    # The zip format starts in 1980.
    return time.gmtime(max(epoch, 315532800))[:6]


def write_zip(out, entries, epoch):
    """entries: (name in the zip, bytes), every entry stamped with `epoch`.
    Written beside `out`, then renamed over it, so a failed run leaves no
    half zip."""
    out.parent.mkdir(parents=True, exist_ok=True)
    partial = out.with_name(out.name + ".partial")
    stamp = zip_time(epoch)
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            # Unix mode bits and the DOS "archive" attribute, as Info-ZIP
            # writes them: Windows reads the latter; Info-ZIP's unzip
            # takes the UTF-8 flag only from an entry made on Unix.
            info.create_system = 3
            mode = 0o100755 if name.endswith(".exe") else 0o100644
            info.external_attr = (mode << 16) | 0x20
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    os.replace(partial, out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--deps", default="")
    parser.add_argument("--strip", default="x86_64-w64-mingw32-strip")
    args = parser.parse_args()

    epoch = source_date_epoch()
    # strip writes the time into the programs' headers: this one.
    strip_env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
    entries = []
    with tempfile.TemporaryDirectory(prefix="zemblo-package-") as stage:
        for program in PROGRAMS:
            built = args.build / program
            if not built.is_file():
                sys.exit(f"package.py: {built} is missing; build first")
            staged = Path(stage) / built.name
            shutil.copyfile(built, staged)
            # The symbols only help a debugger; the version resource stays.
            subprocess.run([args.strip, "--strip-all", str(staged)], check=True,
                           env=strip_env)
            entries.append((built.name, staged.read_bytes()))

    entries.append((USAGE, notepad_text((HERE / USAGE).read_text(encoding="utf-8"))))
    entries.append(("LICENSE.txt", notepad_text((ROOT / "LICENSE").read_text(encoding="utf-8"))))
    entries.append(("THIRD-PARTY-NOTICES.txt", notepad_text(third_party_notices(args.deps))))

    write_zip(args.out, entries, epoch)
    print(f"   {args.out} ({args.out.stat().st_size} bytes)")


if __name__ == "__main__":
    main()
