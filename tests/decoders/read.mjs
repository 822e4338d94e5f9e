// Reads Aztec symbols from image files with zxing-wasm and prints one JSON
// object per file on stdout, as a JSON array:
//
//   node read.mjs [--not-pure] image.pgm [image2.png ...]
//
// PGM (P5, 8-bit) files are read here; other formats (PNG, ...) are handed to
// the reader as they are.  The .wasm binary is loaded from node_modules and
// given to the module directly: there is no network when the tests run.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { prepareZXingModule, readBarcodes, ZXING_WASM_VERSION } from "zxing-wasm/reader";

const require = createRequire(import.meta.url);
const wasmPath = require.resolve("zxing-wasm/reader/zxing_reader.wasm");
prepareZXingModule({
  overrides: {
    wasmBinary: readFileSync(wasmPath),
    locateFile: (path, prefix) => (path.endsWith(".wasm") ? wasmPath : prefix + path),
  },
});

// Binary PGM to the RGBA pixmap the reader takes.
function readPgm(buf) {
  let pos = 0;
  const fields = [];
  while (fields.length < 4) {
    while (pos < buf.length && /\s/.test(String.fromCharCode(buf[pos]))) pos++;
    if (buf[pos] === 0x23) { // comment
      while (pos < buf.length && buf[pos] !== 0x0a) pos++;
      continue;
    }
    const start = pos;
    while (pos < buf.length && !/\s/.test(String.fromCharCode(buf[pos]))) pos++;
    fields.push(buf.subarray(start, pos).toString("latin1"));
  }
  pos++; // the single white-space character before the raster
  const [magic, w, h, maxval] = fields;
  const width = Number(w), height = Number(h);
  if (magic !== "P5" || Number(maxval) !== 255 || buf.length - pos < width * height) {
    throw new Error("not an 8-bit binary PGM");
  }
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    const v = buf[pos + i];
    data[4 * i] = data[4 * i + 1] = data[4 * i + 2] = v;
    data[4 * i + 3] = 255;
  }
  return { width, height, data, colorSpace: "srgb" };
}

const args = process.argv.slice(2);
const pure = !args.includes("--not-pure");
const files = args.filter((a) => !a.startsWith("--"));
if (files.length === 0) {
  console.error("usage: node read.mjs [--not-pure] image...");
  process.exit(2);
}

const options = {
  formats: ["Aztec", "AztecRune"],
  tryHarder: true,
  isPure: pure,
  characterSet: "ISO8859_1",
  maxNumberOfSymbols: 1,
};

const out = [];
for (const file of files) {
  const entry = { file, results: [] };
  try {
    const buf = readFileSync(file);
    const input = file.endsWith(".pgm") ? readPgm(buf) : new Uint8Array(buf);
    for (const r of await readBarcodes(input, options)) {
      entry.results.push({
        valid: r.isValid,
        error: r.error,
        format: r.format,
        bytes: Buffer.from(r.bytes).toString("hex"),
        bytesECI: Buffer.from(r.bytesECI).toString("hex"),
        text: r.text,
        symbologyIdentifier: r.symbologyIdentifier,
        hasECI: r.hasECI,
        readerInit: r.readerInit,
        sequenceIndex: r.sequenceIndex,
        sequenceSize: r.sequenceSize,
        sequenceId: r.sequenceId,
        version: r.version,
      });
    }
  } catch (e) {
    entry.error = String(e && e.message ? e.message : e);
  }
  out.push(entry);
}
process.stdout.write(JSON.stringify({ reader: `zxing-wasm ${ZXING_WASM_VERSION}`, images: out }) + "\n");
