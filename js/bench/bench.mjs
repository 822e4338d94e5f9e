// Encoding rates of the WebAssembly package beside bwip-js in Node, on the
// same messages and the same picture (4 pixels a module, no quiet zone, 23%
// error correction), PNG and SVG, in one run; and the first use of each in
// a fresh process (loading, instantiating and the first PNG).
//
//   node js/bench/bench.mjs [--package DIR] [--seconds S]
//
// DIR is the built package (default build/wasm/js/package); bwip-js comes
// from bench/serve/node_modules (npm ci there).
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");
const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 && i + 1 < argv.length ? argv[i + 1] : fallback;
};
const packageDir = resolve(option("--package", join(root, "build", "wasm", "js", "package")));
const seconds = Number(option("--seconds", "2"));
const bwipPath = createRequire(join(root, "bench", "serve", "package.json")).resolve("bwip-js");
const kestrinUrl = pathToFileURL(join(packageDir, "index.js")).href;

// Tickets, labels and links: what such symbols carry.
const messages = [
  "AZTEC TEST",
  "https://example.com/t/8F3K2Q9XZ7",
  "M1DOE/JOHN            EABC123 LHRJFKBA 0117 123Y012A0001 100",
  "0104012345678901211234567890ABCD\u001d17251231101234AB",
  "Order 2026-0042 · 3 items · total 57.80 EUR",
  "A".repeat(120) + "0123456789".repeat(12),
  "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris.",
];

// Calls per second of fn over the messages, for about `seconds`.
async function rate(fn) {
  for (const m of messages) await fn(m); // warm up
  let calls = 0;
  const start = performance.now();
  let now = start;
  while (now - start < seconds * 1000) {
    for (const m of messages) await fn(m);
    calls += messages.length;
    now = performance.now();
  }
  return (calls * 1000) / (now - start);
}

// Milliseconds from a fresh process's start to its first PNG.
function firstUse(script) {
  const out = execFileSync(process.execPath, ["--input-type=module", "-e", script], { encoding: "utf8" });
  return Number(out.trim());
}

const { encode } = await import(kestrinUrl);
const bwipjs = (await import(pathToFileURL(bwipPath).href)).default;
const bwipOptions = (text) => ({ bcid: "azteccode", text, scale: 4, eclevel: 23 });

const results = {
  kestrinPng: await rate((m) => encode(m).toPNG({ module: 4, quietZone: 0 })),
  bwipPng: await rate((m) => bwipjs.toBuffer(bwipOptions(m))),
  kestrinSvg: await rate((m) => encode(m).toSVG({ module: 4, quietZone: 0 })),
  bwipSvg: await rate((m) => bwipjs.toSVG(bwipOptions(m))),
};
const firstKestrin = firstUse(
  `const t = performance.now(); const k = await import(${JSON.stringify(kestrinUrl)});` +
    `k.encode("AZTEC TEST").toPNG(); console.log(performance.now() - t);`);
const firstBwip = firstUse(
  `const t = performance.now(); const b = (await import(${JSON.stringify(pathToFileURL(bwipPath).href)})).default;` +
    `await b.toBuffer({ bcid: "azteccode", text: "AZTEC TEST", scale: 4 }); console.log(performance.now() - t);`);

const f = (v) => v.toFixed(0).padStart(8);
console.log(`node ${process.version}, ${messages.length} messages, bwip-js ${bwipjs.BWIPJS_VERSION}`);
console.log(`PNG  kestrin ${f(results.kestrinPng)}/s  bwip-js ${f(results.bwipPng)}/s  ` +
            `ratio ${(results.kestrinPng / results.bwipPng).toFixed(1)}x`);
console.log(`SVG  kestrin ${f(results.kestrinSvg)}/s  bwip-js ${f(results.bwipSvg)}/s  ` +
            `ratio ${(results.kestrinSvg / results.bwipSvg).toFixed(1)}x`);
console.log(`first use (import, instantiate, first PNG): kestrin ${firstKestrin.toFixed(1)} ms, ` +
            `bwip-js ${firstBwip.toFixed(1)} ms`);
