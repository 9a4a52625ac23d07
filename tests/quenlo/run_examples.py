#!/usr/bin/env python3
"""Runs the worked conversions of examples.txt through the quenlo binary.

usage: run_examples.py QUENLO_BINARY [EXAMPLES_FILE]

Each example's input goes to the binary on standard input; its standard
output must equal the expected bytes exactly and it must exit with 0. A
cross-built binary runs under the command in QUENLO_EMULATOR (e.g. "wine").
"""

import os
import shlex
import subprocess
import sys

LABEL_WIDTH = 5
SIMPLE_ESCAPES = {ord("n"): b"\n", ord("r"): b"\r", ord("t"): b"\t",
                  ord("\\"): b"\\"}
HEX = set(b"0123456789abcdefABCDEF")


class FormatError(Exception):
    pass


def unescape(value, where):
    out = bytearray()
    i = 0
    while i < len(value):
        c = value[i]
        if c != ord("\\"):
            out.append(c)
            i += 1
            continue
        e = value[i + 1] if i + 1 < len(value) else None
        if e in SIMPLE_ESCAPES:
            out += SIMPLE_ESCAPES[e]
            i += 2
        elif e == ord("x") and len(value) >= i + 4 and set(value[i + 2:i + 4]) <= HEX:
            out.append(int(value[i + 2:i + 4], 16))
            i += 4
        else:
            raise FormatError(f"{where}: bad escape at column {LABEL_WIDTH + i + 1}")
    return bytes(out)


def field(line, label, where):
    bare = label.rstrip()
    if line.rstrip(b"\n") == bare.encode():
        return b""
    prefix = label.ljust(LABEL_WIDTH).encode()
    if not line.startswith(prefix):
        raise FormatError(f"{where}: expected a line starting with {prefix!r}")
    return unescape(line[LABEL_WIDTH:].rstrip(b"\n"), where)


def parse(path):
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    examples = []
    names = set()
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip() or line.startswith(b"#"):
            i += 1
            continue
        where = f"{path}:{i + 1}"
        if not line.startswith(b"example "):
            raise FormatError(f"{where}: expected 'example NAME'")
        name = line[len(b"example "):].strip().decode()
        if not name or name in names:
            raise FormatError(f"{where}: missing or repeated name {name!r}")
        names.add(name)
        if i + 2 >= len(lines):
            raise FormatError(f"{where}: example {name} is cut short")
        given = field(lines[i + 1], "in:", f"{path}:{i + 2}")
        expected = field(lines[i + 2], "out:", f"{path}:{i + 3}")
        examples.append((name, given, expected))
        i += 3
    return examples


def show(data):
    return data.decode("utf-8", errors="backslashreplace").encode(
        "unicode_escape").decode("ascii")


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    binary = argv[1]
    path = argv[2] if len(argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "examples.txt")
    try:
        examples = parse(path)
    except (OSError, FormatError) as e:
        print(f"cannot read examples: {e}", file=sys.stderr)
        return 2
    # A Windows build tested on Linux runs under wine: QUENLO_EMULATOR=wine.
    emulator = shlex.split(os.environ.get("QUENLO_EMULATOR", ""))
    passed = failed = 0
    for name, given, expected in examples:
        run = subprocess.run(emulator + [binary], input=given, capture_output=True,
                             timeout=60)
        if run.returncode == 0 and run.stdout == expected:
            passed += 1
            continue
        failed += 1
        print(f"FAIL {name}")
        print(f"  input:    {show(given)}")
        print(f"  expected: {show(expected)}")
        print(f"  got:      {show(run.stdout)}")
        if run.returncode != 0:
            print(f"  exit {run.returncode}: {show(run.stderr)}")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
