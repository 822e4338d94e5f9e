// The npm package in Node: symbols read back (PNG and SVG, with the
// zxing-cpp 3.1 reader of tests/decoders), module matrices, SVG text and PNG
// pixels equal to the command line's for a table of messages and settings,
// and the errors with their kinds.
//
//   node package.test.mjs --package DIR --kestrin path/to/kestrin
//
// Exit status 0 when every check holds; each failed check is printed.
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { readFileSync } from "node:fs";
import { inflateSync } from "node:zlib";

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const option = (name) => {
  const i = argv.indexOf(name);
  return i >= 0 && i + 1 < argv.length ? argv[i + 1] : null;
};
const packageDir = option("--package");
const cli = option("--kestrin");
if (!packageDir || !cli) {
  console.error("usage: node package.test.mjs --package DIR --kestrin path/to/kestrin");
  process.exit(2);
}
const { encode, rune, defaults, KestrinError } = await import(pathToFileURL(join(resolve(packageDir), "index.js")).href);

const failures = [];
function check(ok, what) {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures.push(what);
}

// ---- the reader ------------------------------------------------------------
const decoders = join(here, "..", "..", "tests", "decoders");
const requireDecoders = createRequire(join(decoders, "package.json"));
const readerPath = requireDecoders.resolve("zxing-wasm/reader");
const { prepareZXingModule, readBarcodes } = await import(pathToFileURL(readerPath).href);
const readerWasm = requireDecoders.resolve("zxing-wasm/reader/zxing_reader.wasm");
prepareZXingModule({ overrides: { wasmBinary: readFileSync(readerWasm) }, fireImmediately: true });
const readOptions = { formats: ["Aztec", "AztecRune"], tryHarder: true, tryInvert: false, maxNumberOfSymbols: 1,
                      textMode: "Plain", characterSet: "Unknown" };

async function readPng(png) {
  const [r] = await readBarcodes(new Blob([png], { type: "image/png" }), readOptions);
  return r && r.isValid ? r : null;
}
// The SVG's dark runs drawn into grey pixels, `scale` to a module.
async function readSvg(svg) {
  const box = svg.match(/viewBox="(-?[0-9.]+) (-?[0-9.]+) ([0-9.]+) ([0-9.]+)"/);
  const margin = -Number(box[1]), side = Number(box[3]), scale = 3;
  const px = Math.round(side * scale);
  const data = new Uint8ClampedArray(px * px * 4).fill(255);
  for (const m of svg.matchAll(/M([0-9]+) ([0-9]+)h([0-9]+)v1h-[0-9]+z/g)) {
    const [x, y, n] = [Number(m[1]) + margin, Number(m[2]) + margin, Number(m[3])];
    for (let py = y * scale; py < (y + 1) * scale; py++) {
      for (let pxi = x * scale; pxi < (x + n) * scale; pxi++) data.fill(0, (py * px + pxi) * 4, (py * px + pxi) * 4 + 3);
    }
  }
  const [r] = await readBarcodes({ data, width: px, height: px, colorSpace: "srgb" }, readOptions);
  return r && r.isValid ? r : null;
}

// ---- the command line --------------------------------------------------------
function run(args, input) {
  return execFileSync(cli, args, { input, maxBuffer: 64 << 20 });
}
// The matrix of `kestrin --dump matrix` as rows of 0 and 1.
function cliMatrix(args, input) {
  const text = run(["--dump", "matrix", ...args, ...(input === null ? [] : ["-i", "-"])], input ?? "").toString("latin1");
  return text.split("\n").filter((l) => /^[01]+$/.test(l)).join("\n");
}
function packageMatrix(symbol) {
  const rows = [];
  for (let y = 0; y < symbol.size; y++) {
    let row = "";
    for (let x = 0; x < symbol.size; x++) row += symbol.modules(x, y) ? "1" : "0";
    rows.push(row);
  }
  return rows.join("\n");
}
// A PNG's header chunk and its rows (the inflated IDAT data).
function pngParts(png) {
  const b = Buffer.from(png);
  let at = 8, header = null;
  const idat = [];
  const chunks = [];
  while (at < b.length) {
    const length = b.readUInt32BE(at), type = b.toString("latin1", at + 4, at + 8);
    const data = b.subarray(at + 8, at + 8 + length);
    chunks.push(type);
    if (type === "IHDR") header = data.toString("hex");
    if (type === "IDAT") idat.push(data);
    at += 12 + length;
  }
  return { header, chunks: chunks.join(","), rows: inflateSync(Buffer.concat(idat)), compressed: Buffer.concat(idat).length };
}

const shown = (read) => {
  const t = JSON.stringify(read && read.text);
  return t.length > 40 ? t.slice(0, 37) + "..." : t;
};

// ---- messages: the package's symbol is the command line's --------------------
// Each row: the message, the package's options, the command line's
// arguments for the same, the picture options and their arguments.
const utf8 = (s) => Buffer.from(s, "utf8");
const cases = [
  ["AZTEC TEST", {}, [], {}, []],
  ["https://example.com/t/8F3K2Q9XZ7", { ecc: 50 }, ["--ecc", "50"], { module: 3, quietZone: 0 },
   ["-m", "3", "--quiet-zone", "0"]],
  ["Grüße aus Köln", { compact: false }, ["--full"], { fg: "#003366", bg: [255, 250, 240] },
   ["--fg", "#003366", "--bg", "#FFFAF0"]],
  ["日本語のテキスト、Ελληνικά και Русский", {}, [], { module: 2 }, ["-m", "2"]],
  ["€ 12,50 · Größe M", { charset: "utf-8" }, ["--charset", "utf-8"], {}, []],
  ["1234567890".repeat(30), { size: "45x45" }, ["--size", "45x45"], { quietZone: 5 }, ["--quiet-zone", "5"]],
  ["PART ONE", { structuredAppend: [1, 3, "TICKET"] }, ["--structapp", "1,3,TICKET"], {}, []],
  ["(01)04012345678901(17)251231(10)AB12", { gs1: true }, ["--gs1"], {}, []],
  ["A~d065~~B", { tilde: true }, ["--tilde"], {}, []],
  ["READER INIT", { readerInit: true, compact: true }, ["--reader-init", "--compact"], {}, []],
  ["Ωmega", { eci: 9 }, ["--eci", "9"], {}, []],
  [new Uint8Array([0, 1, 2, 250, 255, 13, 10]), {}, ["--bytes"], {}, []],
  ["x".repeat(1500), { ecc: 10 }, ["--ecc", "10"], { module: 1, quietZone: 1 }, ["-m", "1", "--quiet-zone", "1"]],
  ["LARGE PRINT", {}, [], { module: 40 }, ["-m", "40"]],
  [null, { segments: [[3, "Grüße "], [9, "Ωmega"], [26, new Uint8Array([0xe2, 0x82, 0xac])]] },
   ["--seg", "3,Grüße ", "--seg", "9,Ωmega", "--seg", "26,€"], {}, []],
];
for (const [message, options, args, picture, pictureArgs] of cases) {
  const input = message === null ? null : typeof message === "string" ? utf8(message) : Buffer.from(message);
  const label = message === null ? "segments"
    : typeof message === "string" ? JSON.stringify(message.length > 40 ? message.slice(0, 37) + "..." : message)
    : `bytes [${[...message].join(" ")}]`;
  let symbol;
  try {
    symbol = encode(message, options);
  } catch (e) {
    check(false, `${label} ${JSON.stringify(options)}: encodes (${e.message})`);
    continue;
  }
  check(packageMatrix(symbol) === cliMatrix(args, input),
        `${label} ${JSON.stringify(options)}: the ${symbol.size}x${symbol.size} matrix is the command line's`);
  const svg = symbol.toSVG(picture);
  const stdin = input === null ? [] : ["-i", "-"];
  const cliSvg = run([...args, ...pictureArgs, "-f", "svg", "-o", "-", ...stdin], input ?? "").toString("utf8");
  check(svg === cliSvg, `${label}: the SVG is the command line's, byte for byte`);
  const png = symbol.toPNG(picture);
  const ours = pngParts(png), theirs = pngParts(run([...args, ...pictureArgs, "-f", "png", "-o", "-", ...stdin], input ?? ""));
  check(ours.header === theirs.header && ours.chunks === theirs.chunks && ours.rows.equals(theirs.rows),
        `${label}: the PNG has the command line's header, chunks and rows`);
  check(ours.compressed <= theirs.compressed * 1.1,
        `${label}: the PNG's data is within a tenth of zlib's (${ours.compressed} bytes, zlib ${theirs.compressed})`);
  const expected = message === null ? "Grüße Ωmega€"
    : typeof message === "string" && !options.gs1 && !options.tilde && !options.eci ? message : null;
  const fromPng = await readPng(png), fromSvg = await readSvg(svg);
  check(fromPng !== null && fromSvg !== null && (expected === null || (fromPng.text === expected && fromSvg.text === expected)),
        `${label}: the PNG and the SVG read back${expected === null ? "" : " as the message"} ` +
        `(${shown(fromPng)}, ${shown(fromSvg)})`);
}
// Where the reader gives the bytes: the tilde escapes, the ECI and the bytes
// come back as written.
{
  const read = await readPng(encode("A~d065~~B", { tilde: true }).toPNG());
  check(read && Buffer.from(read.bytes).toString("latin1") === "AAB~B" || read && read.text === "AA~B",
        `tilde escapes are read (${JSON.stringify(read && read.text)})`);
  const bytes = await readPng(encode(new Uint8Array([0, 1, 2, 250, 255])).toPNG());
  check(bytes && Buffer.from(bytes.bytes).equals(Buffer.from([0, 1, 2, 250, 255])), "bytes read back as given");
}

// ---- the symbol's figures ------------------------------------------------------
{
  const s = encode("AZTEC TEST");
  check(s.size === 15 && s.compact === true && s.layers === 1 && s.config.name === "15x15 compact" &&
        s.config.ecc === defaults.ecc && s.rune === null && s.matrix.length === 225,
        `figures of "AZTEC TEST" (${JSON.stringify(s.config)})`);
  check(Object.isFrozen(s) && s.matrix !== s.matrix, "a symbol cannot be changed; matrix is a copy");
  const r = rune(42);
  check(r.rune === 42 && r.config.rune === 42 && packageMatrix(r) === cliMatrix(["--rune", "42"], null),
        "rune(42) is the command line's --rune 42");
  check(defaults.module === 4 && defaults.quietZone === 2 && defaults.tilde === false && defaults.ecc === 23,
        `defaults as Python's (${JSON.stringify(defaults)})`);
}

// ---- errors: KestrinError with its kind, TypeError for a wrong type -----------
const errorCases = [
  [() => encode(""), "empty message", /nothing to encode/],
  [() => encode("x".repeat(5000)), "message too long", /data bits need more than .* of 151x151 .*; the first \d+ of the 5000 characters fit/],
  [() => encode("x".repeat(200), { size: 15, fixedSize: true }), "message too long", /\(fixedSize: true\)/],
  [() => encode("a", { ecc: 150 }), "invalid argument", /150/],
  [() => encode("a", { ecc: 40000 }), "overflow", /ecc 40000 is outside the 16-bit range/],
  [() => encode("a", { size: "19" }), "invalid argument", /compact: true or false/],
  [() => encode("a", { size: "20x20" }), "invalid argument", /names no symbol size/],
  [() => encode("a", { size: "19x19c", compact: false }), "invalid argument", /compact: false asks for full-range/],
  [() => encode("a", { fixedSize: true }), "invalid argument", /fixedSize needs size/],
  [() => encode("~q", { tilde: true }), "invalid argument", /give tilde: false/],
  [() => encode("a", { eci: 1000000 }), "invalid argument", /outside 0 to 999999/],
  [() => encode("a", { eci: 3, charset: "utf-8" }), "invalid argument", /cannot be combined/],
  [() => encode("a", { charset: "klingon" }), "invalid argument", /klingon/],
  [() => encode("日本", { eci: 3 }), "type mismatch", /ECI 3|ISO-8859-1|character/],
  [() => encode("(01)123", { gs1: true }), "invalid argument", /./],
  [() => encode("a", { gs1: "yes" }), "invalid argument", /none of false, true/],
  [() => encode("a", { compaction: "best" }), "invalid argument", /neither 'optimal' nor 'exact'/],
  [() => encode("a", { structuredAppend: [5, 3] }), "invalid argument", /./],
  [() => rune(256), "invalid argument", /rune 256 is outside 0 to 255/],
  [() => encode(null, { segments: [] }), "invalid argument", /no segments/],
  [() => encode(null, { segments: [[3, "A"]], gs1: true }), "invalid argument", /gs1 and segments/],
  [() => encode(null, { segments: [[3, "A"], [1000000, "B"]] }), "invalid argument", /segment 2: ECI 1000000 is outside/],
  [() => encode(null, { segments: [[3, "A"], [7, "日本"]] }), "type mismatch", /^segment 2: /],
  [() => encode(null, { segments: [[899, "A"]] }), "type mismatch", /does not know the character set of ECI 899/],
  [() => encode("a").modules(15, 0), "subscript out of range", /\(15, 0\) is outside the 15x15/],
  [() => encode("a").toPNG({ module: 0 }), "invalid argument", /module 0 is outside 1 to 200 pixels/],
  [() => encode("a").toSVG({ quietZone: 1001 }), "invalid argument", /quietZone 1001 is outside 0 to 1000 modules/],
  [() => encode("a").toPNG({ module: 200, quietZone: 1000 }), "invalid argument", /too large/],
  [() => encode("a").toPNG({ fg: "blue" }), "invalid argument", /fg 'blue' is not a colour/],
  [() => encode("a").toPNG({ bg: [0, 0, 256] }), "invalid argument", /three values 0 to 255/],
];
for (const [fn, kind, pattern] of errorCases) {
  const source = fn.toString().replace(/^\(\) => /, "");
  try {
    fn();
    check(false, `${source}: throws ${kind}`);
  } catch (e) {
    check(e instanceof KestrinError && e.kind === kind && pattern.test(e.message),
          `${source}: KestrinError "${e.kind}": ${e.message}`);
  }
}
const typeCases = [
  () => encode(42),
  () => encode("a", { ecc: "high" }),
  () => encode("a", { ecc: 2.5 }),
  () => encode("a", { quiet_zone: 3 }),
  () => encode("a", { compact: "yes" }),
  () => encode("a", { size: true }),
  () => encode("a", { structuredAppend: 3 }),
  () => encode("a").toPNG({ module: "4" }),
  () => encode("a").toSVG({ fg: 0x003366 }),
  () => encode("a").modules(1.5, 0),
  () => encode(null),
  () => encode("a", { segments: [[3, "B"]] }),
  () => encode(null, { segments: [[3, 4]] }),
  () => encode(null, { segments: [[3, "A", "B"]] }),
];
for (const fn of typeCases) {
  const source = fn.toString().replace(/^\(\) => /, "");
  try {
    fn();
    check(false, `${source}: throws TypeError`);
  } catch (e) {
    check(e instanceof TypeError && !(e instanceof KestrinError), `${source}: TypeError: ${e.message}`);
  }
}
// The module is usable after every error, and memory does not run away over
// many encodes.
{
  for (let i = 0; i < 2000; i++) {
    try { encode("x".repeat(3000)); } catch {}
    encode("MESSAGE " + i).toPNG();
  }
  const read = await readPng(encode("AFTER ERRORS").toPNG());
  check(read && read.text === "AFTER ERRORS", "after 2000 errors and pictures the module still encodes");
}

if (failures.length) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
console.log("all checks passed");
