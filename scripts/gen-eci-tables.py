#!/usr/bin/python3
"""Generates the character-set tables of the library (encoder/eci_tables/)
from the C library's iconv converters (glibc, called through ctypes).

    scripts/gen-eci-tables.py            # rewrite the tables
    scripts/gen-eci-tables.py --check    # exit 1 when a committed table differs

The ECI numbers below were checked against the AIM ECI assignment list as
readers apply it: the ECI-to-character-set table of the zxing-cpp reader
(core/src/ECI.cpp and CharacterSet.cpp, version 3.1), which follows the
assignments published with the ECI standard (AIM ITS/04-001).

Every table holds, for each byte sequence of the set, the code point it
reads as, and each code point appears at one sequence only: the one that
iconv gives when converting that code point, when it reads back as it,
otherwise the first sequence that reads as it.  A few sequences are read
differently by readers than by glibc; READER_OVERRIDES lists them, and the
tables follow the readers there, since a symbol must read back as its text.
"""
import ctypes
import ctypes.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "encoder", "eci_tables")

# (ECI, canonical name, kind, iconv name, table name, most bytes a code point takes)
# Kinds: "ascii", "latin1" and the Unicode forms are computed; "single",
# "double" and "gb18030" have generated tables.
SETS = [
    (3, "ISO-8859-1", "latin1", "ISO-8859-1", None, 1),
    (4, "ISO-8859-2", "single", "ISO-8859-2", "iso8859_2", 1),
    (5, "ISO-8859-3", "single", "ISO-8859-3", "iso8859_3", 1),
    (6, "ISO-8859-4", "single", "ISO-8859-4", "iso8859_4", 1),
    (7, "ISO-8859-5", "single", "ISO-8859-5", "iso8859_5", 1),
    (8, "ISO-8859-6", "single", "ISO-8859-6", "iso8859_6", 1),
    (9, "ISO-8859-7", "single", "ISO-8859-7", "iso8859_7", 1),
    (10, "ISO-8859-8", "single", "ISO-8859-8", "iso8859_8", 1),
    (11, "ISO-8859-9", "single", "ISO-8859-9", "iso8859_9", 1),
    (12, "ISO-8859-10", "single", "ISO-8859-10", "iso8859_10", 1),
    (13, "ISO-8859-11", "single", "ISO-8859-11", "iso8859_11", 1),
    (15, "ISO-8859-13", "single", "ISO-8859-13", "iso8859_13", 1),
    (16, "ISO-8859-14", "single", "ISO-8859-14", "iso8859_14", 1),
    (17, "ISO-8859-15", "single", "ISO-8859-15", "iso8859_15", 1),
    (18, "ISO-8859-16", "single", "ISO-8859-16", "iso8859_16", 1),
    (21, "windows-1250", "single", "CP1250", "cp1250", 1),
    (22, "windows-1251", "single", "CP1251", "cp1251", 1),
    (23, "windows-1252", "single", "CP1252", "cp1252", 1),
    (24, "windows-1256", "single", "CP1256", "cp1256", 1),
    (2, "IBM437", "single", "IBM437", "cp437", 1),
    (27, "US-ASCII", "ascii", "ASCII", None, 1),
    (170, "US-ASCII", "ascii", "ASCII", None, 1),
    (20, "Shift_JIS", "double", "SHIFT_JIS", "shift_jis", 2),
    (28, "Big5", "double", "BIG5", "big5", 2),
    (29, "GB2312", "double", "EUC-CN", "gb2312", 2),
    (30, "EUC-KR", "double", "EUC-KR", "euc_kr", 2),
    (32, "GB18030", "gb18030", "GB18030", "gb18030", 4),
    (26, "UTF-8", "utf8", "UTF-8", None, 4),
    (25, "UTF-16BE", "utf16be", "UTF-16BE", None, 4),
    (33, "UTF-16LE", "utf16le", "UTF-16LE", None, 4),
    (34, "UTF-32BE", "utf32be", "UTF-32BE", None, 4),
    (35, "UTF-32LE", "utf32le", "UTF-32LE", None, 4),
]

# Byte sequences that readers take otherwise than glibc: (table, bytes) ->
# code point, or None where readers take no code point.  glibc reads
# Shift JIS 0x5C and 0x7E as YEN SIGN and OVERLINE (JIS X 0201 Roman);
# readers take them as ASCII, as the ECI assignment of Shift JIS does.
READER_OVERRIDES = {
    ("shift_jis", b"\x5c"): 0x5C,
    ("shift_jis", b"\x7e"): 0x7E,
}

NONE = 0xFFFF  # a noncharacter: marks a sequence that reads as nothing


class Iconv:
    """glibc's iconv through ctypes: one converter from `charset` to UTF-32LE."""

    def __init__(self, tocode, fromcode):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        self.libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                                    ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                                    ctypes.POINTER(ctypes.c_size_t)]
        self.cd = self.libc.iconv_open(tocode.encode(), fromcode.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise SystemExit("iconv cannot convert from %s to %s" % (fromcode, tocode))
        self.out = ctypes.create_string_buffer(64)

    def convert(self, data):
        """The converted bytes, or None when iconv refuses or wants more."""
        self.libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        inptr = ctypes.c_char_p(ctypes.addressof(inbuf))
        inleft = ctypes.c_size_t(len(data))
        outptr = ctypes.c_char_p(ctypes.addressof(self.out))
        outleft = ctypes.c_size_t(len(self.out))
        r = self.libc.iconv(self.cd, ctypes.byref(inptr), ctypes.byref(inleft), ctypes.byref(outptr),
                            ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value or inleft.value != 0:
            return None
        # flush any shift state
        self.libc.iconv(self.cd, None, None, ctypes.byref(outptr), ctypes.byref(outleft))
        return self.out.raw[:len(self.out) - outleft.value]


def decoder(charset):
    conv = Iconv("UTF-32LE", charset)

    def decode(seq):
        out = conv.convert(seq)
        if out is None or len(out) != 4:
            return None
        return int.from_bytes(out, "little")

    return decode


def encoder(charset):
    conv = Iconv(charset, "UTF-32LE")
    return lambda cp: conv.convert(cp.to_bytes(4, "little"))


def read_set(table, charset, kind):
    """{bytes: code point} for every sequence of the set (1, 2 or 4 bytes)."""
    decode = decoder(charset)
    seqs = {}
    leads = []
    for b in range(256):
        cp = decode(bytes([b]))
        if cp is not None:
            seqs[bytes([b])] = cp
        elif kind != "single":
            leads.append(b)
    if kind != "single":
        for lead in leads:
            for trail in range(256):
                seq = bytes([lead, trail])
                cp = decode(seq)
                if cp is not None:
                    seqs[seq] = cp
    if kind == "gb18030":
        # The four-byte codes of the Basic Multilingual Plane: 81 30 81 30 to 84 31 A4 39.
        for b1 in range(0x81, 0x85):
            for b2 in range(0x30, 0x3A):
                for b3 in range(0x81, 0xFF):
                    for b4 in range(0x30, 0x3A):
                        seq = bytes([b1, b2, b3, b4])
                        cp = decode(seq)
                        if cp is not None and cp < 0x10000:
                            seqs[seq] = cp
    if kind == "gb18030":
        # Six two-byte codes read as code points beyond the BMP (FE51 as
        # U+20087, ...); those code points take their four-byte codes, which
        # every reader computes alike.
        for seq in [s for s, cp in seqs.items() if cp >= 0x10000]:
            del seqs[seq]
    for (name, seq), cp in READER_OVERRIDES.items():
        if name == table:
            if cp is None:
                seqs.pop(seq, None)
            else:
                seqs[seq] = cp
    return seqs


def choose(table, charset, seqs):
    """{code point: bytes}: one sequence for each code point."""
    encode = encoder(charset)
    by_cp = {}
    for seq in sorted(seqs, key=lambda s: (len(s), s)):
        by_cp.setdefault(seqs[seq], []).append(seq)
    chosen = {}
    for cp, options in by_cp.items():
        if cp >= 0x10000:
            raise SystemExit("%s: %r reads as U+%X beyond the BMP; the tables hold the BMP only"
                             % (table, options, cp))
        preferred = encode(cp)
        chosen[cp] = preferred if preferred in options else options[0]
    return chosen


def c_array(name, ctype, values, per_line=12, fmt="0x%04X"):
    lines = ["inline constexpr %s %s[%d] = {" % (ctype, name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt % v for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


HEADER = ("// Generated by scripts/gen-eci-tables.py from glibc's iconv (%s); do not edit.\n"
          "// The code point of each byte sequence of %s; 0xFFFF where a sequence\n"
          "// reads as nothing or as a code point given elsewhere.\n")


def single_table(table, charset, chosen):
    grid = [NONE] * 256
    for cp, seq in chosen.items():
        grid[seq[0]] = cp
    return (HEADER % (charset, charset) + "#pragma once\n\nnamespace kestrin::eci_tables {\n\n"
            + c_array(table, "char16_t", grid) + "\n\n}  // namespace kestrin::eci_tables\n")


def double_table(table, charset, chosen, kind):
    single = [NONE] * 256
    pairs = {}
    quads = []
    for cp, seq in chosen.items():
        if len(seq) == 1:
            single[seq[0]] = cp
        elif len(seq) == 2:
            pairs[seq] = cp
        else:
            b1, b2, b3, b4 = seq
            index = (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30)
            quads.append((cp, index))
    lead_first = min(s[0] for s in pairs)
    lead_last = max(s[0] for s in pairs)
    trail_first = min(s[1] for s in pairs)
    trail_last = max(s[1] for s in pairs)
    width = trail_last - trail_first + 1
    grid = [NONE] * ((lead_last - lead_first + 1) * width)
    for seq, cp in pairs.items():
        grid[(seq[0] - lead_first) * width + seq[1] - trail_first] = cp
    text = [HEADER % (charset, charset), "#pragma once\n\n#include <cstdint>\n\nnamespace kestrin::eci_tables {\n\n"]
    text.append(c_array(table + "_single", "char16_t", single) + "\n\n")
    text.append("// Two-byte codes: lead 0x%02X..0x%02X, trail 0x%02X..0x%02X, row by row.\n"
                % (lead_first, lead_last, trail_first, trail_last))
    text.append("inline constexpr uint8_t %s_lead_first = 0x%02X, %s_lead_last = 0x%02X;\n"
                % (table, lead_first, table, lead_last))
    text.append("inline constexpr uint8_t %s_trail_first = 0x%02X, %s_trail_last = 0x%02X;\n"
                % (table, trail_first, table, trail_last))
    text.append(c_array(table + "_pairs", "char16_t", grid) + "\n")
    if kind == "gb18030":
        quads.sort()
        ranges = []
        for cp, index in quads:
            if ranges and ranges[-1][1] + 1 == cp and ranges[-1][2] + (cp - ranges[-1][0]) == index:
                ranges[-1][1] = cp
            else:
                ranges.append([cp, cp, index])
        text.append("\n// Four-byte codes of the Basic Multilingual Plane as runs {first code point,\n"
                    "// last code point, index of the first}, where the index of 81 30 81 30 is 0 and\n"
                    "// each byte counts up from 0x81 (first and third) or 0x30 (second and fourth).\n")
        text.append("inline constexpr uint16_t %s_quad_runs[%d][3] = {\n" % (table, len(ranges)))
        for i in range(0, len(ranges), 4):
            text.append("    " + " ".join("{0x%04X, 0x%04X, %5d}," % tuple(r) for r in ranges[i:i + 4]) + "\n")
        text.append("};\n")
    text.append("\n}  // namespace kestrin::eci_tables\n")
    return "".join(text)


def sets_list():
    kinds = {"latin1": "Latin1", "ascii": "Ascii", "single": "Single", "double": "Double",
             "gb18030": "Gb18030", "utf8": "Utf8", "utf16be": "Utf16be", "utf16le": "Utf16le",
             "utf32be": "Utf32be", "utf32le": "Utf32le"}
    out = ["// Generated by scripts/gen-eci-tables.py; do not edit.\n",
           "// ECI, canonical name, most bytes a code point takes, kind, tables.\n"]
    for eci, name, kind, _, table, most in SETS:
        source = ("KESTRIN_SINGLE(%s)" % table if kind == "single" else
                  "KESTRIN_DOUBLE(%s)" % table if table else "KESTRIN_COMPUTED()")
        out.append("KESTRIN_ECI_SET(%d, \"%s\", %d, %s, %s)\n" % (eci, name, most, kinds[kind], source))
    return "".join(out)


def main():
    check = "--check" in sys.argv[1:]
    files = {"sets.inc": sets_list()}
    for eci, name, kind, charset, table, most in SETS:
        if table is None:
            continue
        seqs = read_set(table, charset, kind)
        chosen = choose(table, charset, seqs)
        if kind == "single":
            files[table + ".inc"] = single_table(table, charset, chosen)
        else:
            files[table + ".inc"] = double_table(table, charset, chosen, kind)
    differ = []
    os.makedirs(OUT, exist_ok=True)
    for name, text in sorted(files.items()):
        path = os.path.join(OUT, name)
        if check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        differ.append(name)
            except FileNotFoundError:
                differ.append(name)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if differ:
        print("tables that differ from iconv: " + ", ".join(differ), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
