#!/usr/bin/python3
"""Reads every byte sequence of the character-set tables back with the
zxing-cpp reader (zxing-wasm in tests/decoders) and writes the sequences it
reads otherwise than glibc to encoder/eci_tables/reader-exclusions.txt, which
scripts/gen-eci-tables.py then leaves out of the tables.

    scripts/eci-reader-check.py BUILD/apps/kestrin [TABLE ...]

It needs the command-line program (to make the symbols, from raw bytes),
Node.js and tests/decoders/node_modules (npm ci there).  Controls and '|'
are not checked: the reader shows controls by name, and '|' parts the
sequences in each symbol.
"""
import importlib.util
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DECODERS = os.path.join(HERE, "..", "tests", "decoders")
spec = importlib.util.spec_from_file_location("gen", os.path.join(HERE, "gen-eci-tables.py"))
gen = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gen)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    program, wanted = sys.argv[1], sys.argv[2:]
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for eci, name, kind, charset, table, _ in gen.SETS:
            if table is None or (wanted and table not in wanted):
                continue
            chosen = gen.choose(table, charset, gen.read_set(table, charset, kind, exclude=False))
            items = sorted((seq, cp) for cp, seq in chosen.items()
                           if cp >= 0x20 and not 0x7F <= cp < 0xA0 and cp != 0x7C)
            files, groups = [], []
            for i in range(0, len(items), 300):
                group = items[i:i + 300]
                data = os.path.join(tmp, "%s_%d.bin" % (table, i))
                with open(data, "wb") as f:
                    f.write(b"|".join(seq for seq, _ in group))
                picture = data[:-4] + ".png"
                subprocess.run([program, "--bytes", "--no-tilde", "--eci", str(eci), "--ecc", "10", "-i", data,
                                "-o", picture], check=True)
                files.append(picture)
                groups.append(group)
            bad = 0
            for first in range(0, len(files), 40):
                run = subprocess.run(["node", "read.mjs"] + files[first:first + 40], cwd=DECODERS,
                                     capture_output=True, text=True, check=True)
                for group, image in zip(groups[first:first + 40], json.loads(run.stdout)["images"]):
                    parts = image["results"][0]["text"].split("|")
                    if len(parts) != len(group):
                        raise SystemExit("%s: the reader gave %d parts for %d sequences"
                                         % (table, len(parts), len(group)))
                    for (seq, cp), part in zip(group, parts):
                        if part != chr(cp):
                            bad += 1
                            lines.append("%s %s U+%04X %s\n" % (name, seq.hex(), cp,
                                                                " ".join("U+%04X" % ord(c) for c in part)))
            print("%s: %d sequences, %d read otherwise" % (table, len(items), bad))
    with open(gen.EXCLUSIONS, "w", encoding="utf-8") as f:
        f.write("# Written by scripts/eci-reader-check.py: byte sequences that the zxing-cpp reader\n"
                "# (zxing-wasm 3.1) reads otherwise than glibc's iconv.  The tables leave them out.\n"
                "# set  bytes  glibc  reader (U+FFFD: no character)\n")
        f.writelines(lines)


if __name__ == "__main__":
    main()
