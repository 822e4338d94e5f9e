// The package's static preview page in the system's Chromium (playwright-core
// from tests/browser), opened from file:// and from a plain static host: it
// draws the symbol with no request beyond the page itself; type a message
// and read the symbol back from a screenshot; a bad value is shown beside
// its field; the PNG and SVG downloads read back.  The reader is zxing-wasm
// from tests/decoders.
//
//   node preview.test.mjs --package DIR [--chromium /usr/bin/chromium]
//
// Exit status 0 when every check holds; each failed check is printed.
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 && i + 1 < argv.length ? argv[i + 1] : fallback;
};
const packageDir = option("--package", null);
const chromiumPath = option("--chromium", process.env.KESTRIN_CHROMIUM || "/usr/bin/chromium");
if (!packageDir) {
  console.error("usage: node preview.test.mjs --package DIR");
  process.exit(2);
}
const browserTests = join(here, "..", "..", "tests", "browser");
const { chromium } = createRequire(join(browserTests, "package.json"))("playwright-core");

const scratch = mkdtempSync(join(tmpdir(), "kestrin-preview-"));
const failures = [];
function check(ok, what) {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures.push(what);
}
function decodeFile(file) {
  const out = execFileSync(process.execPath, [join(here, "..", "..", "tests", "decoders", "read.mjs"), "--not-pure", file],
                           { encoding: "utf8" });
  const result = JSON.parse(out).images[0].results[0];
  return result && result.valid ? result.text : null;
}
// The SVG's dark runs as a PGM with a quiet zone, for the reader.
function svgToPgm(svg, file) {
  const box = svg.match(/viewBox="(-?[0-9.]+) (-?[0-9.]+) ([0-9.]+) ([0-9.]+)"/);
  const margin = -Number(box[1]), size = Math.round(Number(box[3]) - 2 * margin);
  const scale = 4, quiet = 4, side = (size + 2 * quiet) * scale;
  const pixels = Buffer.alloc(side * side, 255);
  for (const m of svg.matchAll(/M([0-9]+) ([0-9]+)h([0-9]+)v1h-[0-9]+z/g)) {
    const [x, y, n] = [Number(m[1]), Number(m[2]), Number(m[3])];
    for (let py = (y + quiet) * scale; py < (y + quiet + 1) * scale; py++) {
      pixels.fill(0, py * side + (x + quiet) * scale, py * side + (x + quiet + n) * scale);
    }
  }
  writeFileSync(file, Buffer.concat([Buffer.from(`P5\n${side} ${side}\n255\n`), pixels]));
}

// A static host: the package's files as they are, nothing computed; and a
// page of its own that imports the package's ES module.
const pageFile = resolve(packageDir, "preview.html");
const types = { html: "text/html; charset=utf-8", js: "text/javascript", mjs: "text/javascript",
                wasm: "application/wasm" };
// The module page finds fflate by an import map, as a page without a
// bundler would.
const fflateModule = "/node_modules/fflate/esm/browser.js";
const served = ["/preview.html", "/index.js", "/src/api.js", "/kestrin_wasm.mjs", "/kestrin_wasm.wasm", fflateModule];
const modulePage = `<!doctype html><meta charset="utf-8"><title>module</title>
<script type="importmap">{ "imports": { "fflate": "${fflateModule}" } }</script><script type="module">
import { encode, KestrinError } from "./index.js";
const symbol = encode("FROM THE ES MODULE", { ecc: 40 });
let kind = null;
try { encode(""); } catch (e) { kind = e instanceof KestrinError ? e.kind : "other"; }
document.body.dataset.result = JSON.stringify({ size: symbol.size, png: symbol.toPNG().length, kind });
</script><body></body>`;
const server = createServer((req, res) => {
  if (req.url === "/module.html") {
    res.writeHead(200, { "Content-Type": types.html }).end(modulePage);
    return;
  }
  if (!served.includes(req.url)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "Content-Type": types[req.url.split(".").pop()] }).end(readFileSync(join(packageDir, req.url)));
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const hosted = `http://127.0.0.1:${server.address().port}/preview.html`;

const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
});
try {
  for (const [where, url] of [["file://", pathToFileURL(pageFile).href], ["static host", hosted]]) {
    const context = await browser.newContext({ viewport: { width: 900, height: 900 }, acceptDownloads: true });
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    page.on("request", (r) => {
      if (r.url() !== url && !r.url().startsWith("blob:")) problems.push("outside request " + r.url());
    });
    const started = Date.now();
    await page.goto(url);
    await page.waitForSelector("body[data-drawn]");
    const firstMs = Date.now() - started;
    const shot = async (name) => {
      const file = join(scratch, `${where.replace(/\W/g, "")}-${name}.png`);
      await page.locator("#symbol").screenshot({ path: file });
      return decodeFile(file);
    };
    check((await shot("arrival")) === "AZTEC TEST", `${where}: the first symbol is drawn and reads back (${firstMs} ms to it)`);
    const facts = await page.textContent("#facts");
    check(/^15x15 compact · \d+% of its capacity used$/.test(facts), `${where}: the facts under it (${facts})`);

    // Typing redraws; wait for the last keystroke's picture.
    const redrawn = async (action) => {
      const before = await page.evaluate(() => Number(document.body.dataset.requested || 0));
      await action();
      await page.waitForFunction((n) => {
        const drawn = Number(document.body.dataset.drawn || 0), asked = Number(document.body.dataset.requested || 0);
        return asked > n && drawn === asked;
      }, before);
    };
    await page.click("#data");
    await page.keyboard.press("Control+A");
    await redrawn(() => page.keyboard.type("Grüße aus dem Browser 42", { delay: 5 }));
    check((await shot("typed")) === "Grüße aus dem Browser 42", `${where}: a typed message reads back`);

    // A bad value: its message beside its field, the symbol stale.
    const before = await page.evaluate(() => Number(document.body.dataset.requested));
    await page.fill("#ecc", "150");
    await page.waitForFunction((n) => Number(document.body.dataset.failed || 0) > n, before);
    const eccError = await page.textContent("#ecc-error");
    const stale = await page.evaluate(() => document.querySelector("section").hasAttribute("data-stale"));
    check(eccError.includes("150") && stale, `${where}: ecc 150 is refused beside its field (${eccError})`);
    await redrawn(() => page.fill("#ecc", "40"));
    check(!(await page.textContent("#ecc-error")) && (await shot("mended")) === "Grüße aus dem Browser 42",
          `${where}: mending the value redraws the symbol`);

    // The downloads.
    for (const format of ["png", "svg"]) {
      const [download] = await Promise.all([page.waitForEvent("download"), page.click(`#${format}`)]);
      const file = join(scratch, `${where.replace(/\W/g, "")}-download.${format}`);
      await download.saveAs(file);
      let read;
      if (format === "svg") {
        svgToPgm(readFileSync(file, "utf8"), file + ".pgm");
        read = decodeFile(file + ".pgm");
      } else {
        read = decodeFile(file);
      }
      check(download.suggestedFilename() === `aztec.${format}` && read === "Grüße aus dem Browser 42",
            `${where}: the ${format.toUpperCase()} download (${download.suggestedFilename()}) reads back`);
    }
    check(problems.length === 0, `${where}: no script error and no request beyond the page (${problems.join("; ")})`);
    await context.close();
  }
  // The package's ES module in the browser: it fetches its .wasm beside it.
  {
    const page = await browser.newPage();
    const problems = [];
    page.on("pageerror", (e) => problems.push(String(e)));
    await page.goto(hosted.replace("preview.html", "module.html"));
    await page.waitForSelector("body[data-result]", { state: "attached" });
    const result = JSON.parse(await page.getAttribute("body", "data-result"));
    check(result.size > 0 && result.png > 0 && result.kind === "empty message" && problems.length === 0,
          `the ES module encodes in the browser (${JSON.stringify(result)}${problems.join("; ")})`);
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
if (failures.length) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
console.log("all checks passed");
