#!/usr/bin/env python3
"""The decoding of every charset of src/page/charset.cc, read from this
machine's glibc iconv, as the POSIX program decodes with it: at each byte
the character iconv reads there, else U+FFFD and on from the next byte.

  python3 scripts/charset_tables.py tables src/page/charset.cc OUT.cc
      C++ tables of every charset for the decoder that carries its own
      (charset_windows.cc); the build runs this.
  python3 scripts/charset_tables.py reference src/page/charset.cc OUT.txt
      every one- and two-byte sequence of every charset with its text,
      for tests/page/charset_reference_test.cc. Run once on Linux when the
      table of charsets changes:
        python3 scripts/charset_tables.py reference src/page/charset.cc \\
            tests/page/charset_reference.txt
"""

import ctypes
import ctypes.util
import errno
import random
import re
import struct
import sys

LIBC = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
LIBC.iconv_open.restype = ctypes.c_void_p
LIBC.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
LIBC.iconv.restype = ctypes.c_size_t
LIBC.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
FAILED = ctypes.c_size_t(-1).value
FFFD = 0xFFFD
LF = 0x0A


class Iconv:
    """One charset to UCS-4 through glibc."""

    def __init__(self, name):
        self.cd = LIBC.iconv_open(b"UCS-4LE", name.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            sys.exit(f"iconv does not know {name}")
        self.inp = ctypes.c_void_p()
        self.in_left = ctypes.c_size_t()
        self.outp = ctypes.c_void_p()
        self.out_left = ctypes.c_size_t()

    def _call(self, data_address, size, out, flush=False):
        """One iconv call; returns (bytes read, code points written, errno)."""
        self.inp.value = data_address
        self.in_left.value = size
        self.outp.value = ctypes.addressof(out)
        self.out_left.value = len(out)
        if flush:
            done = LIBC.iconv(self.cd, None, None, ctypes.byref(self.outp),
                              ctypes.byref(self.out_left))
        else:
            done = LIBC.iconv(self.cd, ctypes.byref(self.inp), ctypes.byref(self.in_left),
                              ctypes.byref(self.outp), ctypes.byref(self.out_left))
        error = ctypes.get_errno() if done == FAILED else 0
        written = (len(out) - self.out_left.value) // 4
        return size - self.in_left.value, list(struct.unpack_from(f"<{written}I", out)), error

    def _clean(self, address, size, out):
        """The text of `size` bytes when they decode without a failure."""
        LIBC.iconv(self.cd, None, None, None, None)
        read, points, error = self._call(address, size, out)
        points += self._call(0, 0, out, flush=True)[1]
        return None if error or read != size else points

    def decode(self, data):
        """The text of `data` as charset_posix.cc gives it: where iconv
        fails, one U+FFFD for the first byte of the character it could not
        read, then on from the byte after that one. glibc's CP949 reports
        the bad pair A2 E8 only after reading past it: the start of the bad
        character is the end of the longest start of the bytes read that
        decodes cleanly to the text iconv gave."""
        buffer = ctypes.create_string_buffer(bytes(data), max(len(data), 1))
        out = ctypes.create_string_buffer(4 * len(data) + 64)
        base = ctypes.addressof(buffer)
        LIBC.iconv(self.cd, None, None, None, None)
        text, at = [], 0
        while at < len(data):
            read, points, error = self._call(base + at, len(data) - at, out)
            if not error:
                text += points
                break
            if error not in (errno.EILSEQ, errno.EINVAL):
                sys.exit(f"iconv failed: errno {error}")
            points += self._call(0, 0, out, flush=True)[1]
            bad = at + read
            # Right after a line feed that came out as one, iconv stopped
            # where the bad character starts (a line feed is no trail byte
            # in any of these charsets, checked below): no search.
            after_lf = read > 0 and data[at + read - 1] == LF and points[-1:] == [LF]
            for back in range(0, 0 if after_lf else min(read, 4) + 1):
                if self._clean(base + at, read - back, out) == points:
                    bad = at + read - back
                    break
            text += points
            text.append(FFFD)
            at = bad + 1
            LIBC.iconv(self.cd, None, None, None, None)
        text += self._call(0, 0, out, flush=True)[1]
        return text

    def decode_each(self, sequences):
        """The text of each sequence alone. Decoded in one call, each
        followed by a line feed, which stands alone in every charset of the
        table (checked), so one sequence cannot reach into the next."""
        joined = bytearray()
        alone = []
        for i, sequence in enumerate(sequences):
            if LF in sequence:
                alone.append(i)
            else:
                joined += bytes(sequence) + b"\n"
        texts = iter(split_lines(self.decode(joined)))
        results = []
        for i, sequence in enumerate(sequences):
            results.append(self.decode(sequence) if i in alone else next(texts))
        return results


def split_lines(text):
    lines, line = [], []
    for point in text:
        if point == LF:
            lines.append(line)
            line = []
        else:
            line.append(point)
    return lines


def charsets_of(charset_cc):
    """The iconv names of src/page/charset.cc's table, UTF-8 left out
    (decoded by the program's own UTF-8 reader)."""
    with open(charset_cc, encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("CHARSETS[] = {"):]
    table = table[:table.index("};")]
    names = re.findall(r'\{\{"([^"]+)"', table)
    return [name for name in names if name != "UTF-8"]


def check(condition, message):
    if not condition:
        sys.exit(f"charset_tables.py: {message}")


# Sequences longer than two bytes, by the charsets that have them: EUC-JP's
# JIS X 0212 (8F, then two bytes A1-FE) and GB18030's four-byte form
# (81-FE, 30-39, 81-FE, 30-39).
JIS_X_0212_BYTES = range(0xA1, 0xFF)
GB18030_FIRST = range(0x81, 0xFF)
GB18030_DIGIT = range(0x30, 0x3A)


def gb18030_sequence(pointer):
    b4 = pointer % 10
    b3 = pointer // 10 % 126
    b2 = pointer // 1260 % 10
    b1 = pointer // 12600
    return bytes([0x81 + b1, 0x30 + b2, 0x81 + b3, 0x30 + b4])


GB18030_POINTERS = 126 * 10 * 126 * 10


def gb18030_four_bytes(iconv):
    """The code point of each four-byte sequence by its pointer (its index
    in the order above), None where it names none. Valid sequences are
    whole characters, so they are read in long runs; only a failure costs
    a call of its own."""
    # Byte by byte position: the fourth counts fastest, the first slowest.
    data = bytearray(4 * GB18030_POINTERS)
    data[0::4] = bytes(b for b in GB18030_FIRST for _ in range(12600))
    data[1::4] = bytes(b for b in GB18030_DIGIT for _ in range(1260)) * 126
    data[2::4] = bytes(b for b in GB18030_FIRST for _ in range(10)) * 1260
    data[3::4] = bytes(GB18030_DIGIT) * (GB18030_POINTERS // 10)
    data = bytes(data)
    buffer = ctypes.create_string_buffer(data, len(data))
    out = ctypes.create_string_buffer(4 * len(data))
    base = ctypes.addressof(buffer)
    points = []
    at = 0
    LIBC.iconv(iconv.cd, None, None, None, None)
    while at < len(data):
        read, decoded, error = iconv._call(base + at, len(data) - at, out)
        check(read % 4 == 0 and len(decoded) == read // 4, "GB18030 four-byte forms misread")
        points += decoded
        at += read
        if error:
            # GB18030 keeps no state between characters: no reset needed,
            # and about half a million of these.
            points.append(None)
            at += 4
    return points


class Decoding:
    """One charset read from iconv: what each byte and pair of bytes
    decodes to, and its longer forms."""

    def __init__(self, name):
        self.name = name
        iconv = Iconv(name)
        self.single = iconv.decode_each([[b] for b in range(256)])
        self.pairs = [iconv.decode_each([[b, t] for t in range(256)]) for b in range(256)]
        check(self.single[LF] == [LF], f"{name}: LF is not itself")
        for b in range(256):
            check(len(self.single[b]) == 1, f"{name}: byte {b:02X} is not one character")
            check(self.pairs[b][LF] == self.single[b] + [LF], f"{name}: LF after {b:02X}")
        self.triples = {}
        if name == "EUC-JP":
            for x in JIS_X_0212_BYTES:
                self.triples[x] = iconv.decode_each([[0x8F, x, y] for y in range(256)])
        self.four = gb18030_four_bytes(iconv) if name == "GB18030" else None
        self.joins = self._joins(iconv)

    def _joins(self, iconv):
        """Characters iconv joins with the byte after them into one (the
        letters of WINDOWS-1258 and WINDOWS-1255 and their marks), by how
        many joins gave the first character (0: one byte alone), that
        character and the byte; WINDOWS-1255 joins a joined character again,
        WINDOWS-1258 does not. Each probed sequence's row is kept."""
        outcomes = {}  # (joins so far, character, next byte): joined character or None
        self.join_rows = {}
        found = [(bytes([b]), 0, self.single[b][0]) for b in range(256)
                 if self.single[b] != [FFFD]]
        while found:
            sequence, depth, first = found.pop()
            if len(sequence) == 1:
                texts = self.pairs[sequence[0]]
            else:
                texts = iconv.decode_each([sequence + bytes([t]) for t in range(256)])
                self.join_rows[sequence] = (first, texts)
            for t, text in enumerate(texts):
                alone = self.single[t][0]
                if alone == FFFD:
                    continue
                joined = None
                if len(text) != 2 or text[0] != first or text[1] != alone:
                    check(len(text) == 1, f"{self.name}: {sequence.hex()} {t:02X} gives {text}")
                    joined = text[0]
                key = (depth, first, t)
                check(outcomes.get(key, joined) == joined, f"{self.name}: {sequence.hex()} {t:02X}")
                if key not in outcomes and joined is not None:
                    found.append((sequence + bytes([t]), depth + 1, joined))
                outcomes[key] = joined
        return {key: joined for key, joined in outcomes.items() if joined is not None}

    def is_lead(self, b):
        return any(len(text) == 1 and text != [FFFD] for text in self.pairs[b]) and \
            self.single[b] == [FFFD]

    def pair_point(self, b, t):
        """The one character of the pair, else None (the lead byte fails
        alone: U+FFFD, then the trail as a byte of its own)."""
        text = self.pairs[b][t]
        if text == self.single[b] + self.single[t]:
            return None
        check(len(text) == 1 and text[0] != FFFD, f"{self.name}: {b:02X} {t:02X} gives {text}")
        return text[0]


# ---- C++ tables for the decoder without iconv -----------------------------

NO_CHARACTER = 0xFFFF  # in a table: the bytes form no character
MORE_BYTES = 0xFFFE    # the start of a longer sequence
ABOVE_BMP = 0xDFFF     # a character past U+FFFF, in the list of those
NO_CODE_POINT = 0xFFFFFFFF  # a run of GB18030's four-byte form that is no character


def cpp_array(name, values, kind="char16_t"):
    rows = []
    for i in range(0, len(values), 12):
        rows.append("    " + ", ".join(f"0x{v:04X}" for v in values[i:i + 12]) + ",")
    return f"constexpr {kind} {name}[] = {{\n" + "\n".join(rows) + "\n};\n"


def table_value(point, above_bmp=None, key=None):
    if point >= 0x10000 and above_bmp is not None:
        above_bmp.append((key, point))
        return ABOVE_BMP
    check(point < 0x10000 and point not in (NO_CHARACTER, MORE_BYTES) and
          not 0xD800 <= point < 0xE000, f"code point {point:X} does not fit a table")
    return point


def cpp_struct_array(kind, name, rows):
    return f"constexpr {kind} {name}[] = {{\n" + "\n".join(f"    {{{row}}}," for row in rows) + \
        "\n};\n"


def leads_of(d):
    return [b for b in range(256) if d.is_lead(b) or (d.triples and b == 0x8F)]


def single_values(d, leads):
    return [MORE_BYTES if b in leads else NO_CHARACTER if d.single[b] == [FFFD] else
            table_value(d.single[b][0]) for b in range(256)]


def pair_value(d, b, t, leads, above_bmp):
    point = d.pair_point(b, t) if b in leads else None
    longer = (d.triples and b == 0x8F and t in JIS_X_0212_BYTES) or \
        (d.four and b in GB18030_FIRST and t in GB18030_DIGIT)
    if longer:
        check(point is None, f"{d.name}: {b:02X} {t:02X} is a character")
        return MORE_BYTES
    return NO_CHARACTER if point is None else table_value(point, above_bmp, b << 8 | t)


def cpp_pairs(d, ident, leads, out):
    """The pairs of lead and trail bytes, over the smallest square that
    holds them all; returns the fields of CharsetTable they fill."""
    if not leads:
        return ["nullptr", "0x01", "0x00", "0x01", "0x00", "nullptr", "0"]
    trails = [t for b in leads for t in range(256) if d.pair_point(b, t) is not None]
    trails += list(JIS_X_0212_BYTES) if d.triples else []
    trails += list(GB18030_DIGIT) if d.four else []
    first_trail, last_trail = min(trails), max(trails)
    above_bmp = []
    pairs = [pair_value(d, b, t, leads, above_bmp) for b in range(leads[0], leads[-1] + 1)
             for t in range(first_trail, last_trail + 1)]
    out.append(cpp_array(f"{ident}_PAIRS", pairs))
    above_name = "nullptr"
    if above_bmp:
        above_name = f"{ident}_PAIRS_ABOVE_BMP"
        out.append(cpp_struct_array("CharsetWide", above_name,
                                    [f"0x{k:04X}, 0x{p:05X}" for k, p in above_bmp]))
    return [f"{ident}_PAIRS", f"0x{leads[0]:02X}", f"0x{leads[-1]:02X}",
            f"0x{first_trail:02X}", f"0x{last_trail:02X}", above_name, str(len(above_bmp))]


def cpp_joins(d, ident, out):
    joins = sorted((n, first, t, table_value(joined)) for (n, first, t), joined in d.joins.items())
    if not joins:
        return ["nullptr", "0"]
    out.append(cpp_struct_array("CharsetJoin", f"{ident}_JOINS", [
        f"{n}, 0x{table_value(b):04X}, 0x{t:02X}, 0x{p:04X}" for n, b, t, p in joins]))
    return [f"{ident}_JOINS", str(len(joins))]


def jis_x_0212_value(d, x, y):
    text = d.triples[x][y]
    if text == [FFFD] + d.pairs[x][y]:
        return NO_CHARACTER
    check(len(text) == 1 and y in JIS_X_0212_BYTES, f"{d.name}: 8F {x:02X} {y:02X} gives {text}")
    return table_value(text[0])


def cpp_jis_x_0212(d, ident, out):
    if not d.triples:
        return ["nullptr"]
    values = [[jis_x_0212_value(d, x, y) for y in range(256)] for x in JIS_X_0212_BYTES]
    out.append(cpp_array(f"{ident}_JIS_X_0212",
                         [row[y] for row in values for y in JIS_X_0212_BYTES]))
    return [f"{ident}_JIS_X_0212"]


def cpp_four_byte_runs(d, ident, out):
    if not d.four:
        return ["nullptr", "0"]
    runs = []
    for pointer, point in enumerate(d.four):
        previous = d.four[pointer - 1] if pointer else None
        continues = (point is None and previous is None and pointer) or \
            (point is not None and previous is not None and point == previous + 1)
        if not continues:
            runs.append((pointer, NO_CODE_POINT if point is None else point))
    out.append(cpp_struct_array("FourByteRun", f"{ident}_FOUR_BYTE_RUNS",
                                [f"{p}, 0x{c:04X}" for p, c in runs]))
    return [f"{ident}_FOUR_BYTE_RUNS", str(len(runs))]


def cpp_tables(d, ident):
    """The C++ arrays of one charset and its CharsetTable initialiser."""
    leads = leads_of(d)
    out = [cpp_array(f"{ident}_SINGLE", single_values(d, leads))]
    fields = [f'"{d.name}"', f"{ident}_SINGLE"] + cpp_pairs(d, ident, leads, out) + \
        cpp_joins(d, ident, out) + cpp_jis_x_0212(d, ident, out) + \
        cpp_four_byte_runs(d, ident, out)
    return "".join(out), "    {" + ", ".join(fields) + "},"


def write_tables(names, path):
    parts, entries = [], []
    for name in names:
        ident = re.sub(r"[^A-Z0-9]", "_", name.upper())
        arrays, entry = cpp_tables(Decoding(name), ident)
        parts.append(arrays)
        entries.append(entry)
    text = (
        "// Generated by scripts/charset_tables.py from the build machine's iconv:\n"
        "// every charset of charset.cc as iconv decodes it. Not to be edited.\n\n"
        '#include "page/charset_table.h"\n\n'
        "namespace page {\nnamespace {\n\n" + "\n".join(parts) +
        "\n}  // namespace\n\n"
        "const CharsetTable CHARSET_TABLES[] = {\n" + "\n".join(entries) + "\n};\n"
        f"const std::size_t CHARSET_TABLE_COUNT = {len(entries)};\n\n"
        "}  // namespace page\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# ---- The reference of the tests -------------------------------------------

def points_token(text):
    return ".".join(f"{p:X}" for p in text) if text else "-"


def run_tokens(texts, default):
    """`texts` as tokens: "=N" for N texts that are default(i), "X+N" for
    N single code points counting up from X, "T" for one text."""
    tokens = []
    i = 0
    while i < len(texts):
        j = i
        while j < len(texts) and texts[j] == default(j):
            j += 1
        if j > i:
            tokens.append(f"={j - i}")
            i = j
            continue
        if len(texts[i]) == 1:
            while j + 1 < len(texts) and len(texts[j + 1]) == 1 and \
                    texts[j + 1][0] == texts[i][0] + (j + 1 - i) and texts[j + 1] != default(j + 1):
                j += 1
            if j > i:
                tokens.append(f"{texts[i][0]:X}+{j - i + 1}")
                i = j + 1
                continue
        tokens.append(points_token(texts[i]))
        i += 1
    return " ".join(tokens)


def reference_lines(d, samples):
    lines = [f"charset {d.name}"]
    lines.append("1 " + run_tokens(d.single, lambda i: None))
    for b in range(256):
        lines.append(f"2 {b:02X} " + run_tokens(d.pairs[b], lambda t: d.single[b] + d.single[t]))
    for x, texts in d.triples.items():
        lines.append(f"3 {x:02X} " + run_tokens(texts, lambda y: [FFFD] + d.pairs[x][y]))
    if d.four:
        def failed(pointer):
            s = gb18030_sequence(pointer)
            return [FFFD] + d.single[s[1]] + d.pairs[s[2]][s[3]]
        lines.append("4 " + run_tokens(
            [failed(i) if p is None else [p] for i, p in enumerate(d.four)], failed))
    for sequence, (first, texts) in sorted(d.join_rows.items()):
        lines.append(f"j {sequence.hex().upper()} {first:X} " +
                     run_tokens(texts, lambda t: [first] + d.single[t]))
    for sequence, text in samples:
        lines.append(f"s {sequence.hex().upper()} {points_token(text)}")
    return lines


def samples_of(d, iconv, generator):
    """Longer sequences the rows above do not hold: three and four bytes
    starting with a lead byte, trails of every kind."""
    leads = [b for b in range(256) if d.is_lead(b)] or [0x80, 0xC3, 0xE9, 0xFF]
    picks = []
    for _ in range(48):
        size = generator.choice([3, 4])
        sequence = [generator.choice(leads)]
        for _ in range(size - 1):
            sequence.append(generator.choice([generator.randrange(256), generator.choice(leads),
                                              generator.randrange(0x30, 0x3A)]))
        picks.append(bytes(sequence))
    return [(s, iconv.decode(s)) for s in picks]


def write_reference(names, path):
    generator = random.Random(20261217)
    lines = [
        "# Every one- and two-byte sequence of every charset of src/page/charset.cc",
        "# as glibc's iconv decodes it (U+FFFD and on from the next byte where it",
        "# fails), EUC-JP's JIS X 0212 three-byte and GB18030's four-byte forms,",
        "# and some longer sequences; read by tests/page/charset_reference_test.cc,",
        "# which says how to read it. Written on Linux, when the table of charsets",
        "# changes, by",
        "#   python3 scripts/charset_tables.py reference src/page/charset.cc \\",
        "#       tests/page/charset_reference.txt",
    ]
    for name in names:
        d = Decoding(name)
        lines += reference_lines(d, samples_of(d, Iconv(name), generator))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("tables", "reference"):
        sys.exit(__doc__)
    names = charsets_of(sys.argv[2])
    check(names, f"no charsets in {sys.argv[2]}")
    (write_tables if sys.argv[1] == "tables" else write_reference)(names, sys.argv[3])


if __name__ == "__main__":
    main()
