// The preview page of kestrin serve in the system's Chromium, driven from the
// keyboard on a phone-sized screen: type a message and read the symbol back
// from a screenshot, change a setting and see the symbol change, enter a bad
// value and see the service's message beside the field and the last symbol
// faded with its downloads off until the value is mended, download the SVG,
// turn the tilde switch on and off. On the phone the symbol is on the first
// screen, above the form; on a wide screen it is beside the form.
//
//   node preview.test.mjs --kestrin path/to/kestrin [--chromium /usr/bin/chromium] [--shots DIR]
//
// Exit status 0 when every check holds; each failed check is printed.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 && i + 1 < argv.length ? argv[i + 1] : fallback;
};
const kestrin = option("--kestrin", null);
const chromiumPath = option("--chromium", process.env.KESTRIN_CHROMIUM || "/usr/bin/chromium");
const shots = option("--shots", null);
if (!kestrin) {
  console.error("usage: node preview.test.mjs --kestrin path/to/kestrin");
  process.exit(2);
}

const scratch = mkdtempSync(join(tmpdir(), "kestrin-browser-"));
const failures = [];
function check(ok, what) {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures.push(what);
}

// Reads the symbol in an image file with zxing-wasm (tests/decoders).
function decodeFile(file) {
  const out = execFileSync(process.execPath, [join(here, "..", "decoders", "read.mjs"), "--not-pure", file], {
    encoding: "utf8",
  });
  const result = JSON.parse(out).images[0].results[0];
  return result && result.valid ? Buffer.from(result.bytes, "hex").toString("latin1") : null;
}

// The module matrix of the service's SVG (one path of dark runs), as a PGM
// with a quiet zone, for the reader.
function svgToPgm(svg, file) {
  const box = svg.match(/viewBox="(-?[0-9.]+) (-?[0-9.]+) ([0-9.]+) ([0-9.]+)"/);
  const size = Math.round(Number(box[3]) + 2 * Number(box[1]));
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

function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(kestrin, ["serve", "--listen", "127.0.0.1:0", "--threads", "2"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const m = text.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) resolve({ child, url: `http://127.0.0.1:${m[1]}/` });
    });
    child.on("exit", (code) => reject(new Error(`kestrin serve exited with ${code}`)));
    setTimeout(() => reject(new Error("kestrin serve did not start")), 10000);
  });
}

const server = await startServer();
// The service goes with this script, however it ends.
process.on("exit", () => server.child.kill("SIGTERM"));
for (const sig of ["SIGINT", "SIGTERM"]) process.on(sig, () => process.exit(1));
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  // Chromium's sandbox cannot start as root (as in CI).
  args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
});
try {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
    acceptDownloads: true,
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  page.on("request", (r) => {
    if (!r.url().startsWith(server.url) && !r.url().startsWith("blob:")) problems.push("outside request " + r.url());
  });

  await page.goto(server.url);
  await page.waitForSelector("body[data-drawn]");
  const fits = await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
  check(fits, "the page fits a 390-pixel-wide phone screen without sideways scrolling");

  // On arrival the whole symbol is on the first screen, above the form, and
  // reads back from a picture of that screen as it stands.
  const arrival = await page.evaluate(() => {
    const symbol = document.querySelector("#symbol").getBoundingClientRect();
    const form = document.querySelector("#settings").getBoundingClientRect();
    return { scrollY: window.scrollY, height: window.innerHeight, top: symbol.top, bottom: symbol.bottom,
             formTop: form.top };
  });
  check(arrival.scrollY === 0 && arrival.top >= 0 && arrival.bottom <= arrival.height,
        `the symbol is on the first phone screen (${Math.round(arrival.top)} to ${Math.round(arrival.bottom)} ` +
        `of ${arrival.height} px, scrolled ${arrival.scrollY})`);
  check(arrival.formTop >= arrival.bottom, `the form follows the symbol (form at ${Math.round(arrival.formTop)} px)`);
  const firstScreen = join(shots || scratch, "first-screen.png");
  await page.screenshot({ path: firstScreen });
  const readFirst = decodeFile(firstScreen);
  check(readFirst === "AZTEC TEST", `the first screen's symbol reads back (${JSON.stringify(readFirst)})`);

  // Waits for the redraw after `action` and returns its figures.
  async function redrawAfter(action) {
    const before = await page.evaluate(() => Number(document.body.dataset.drawn || 0));
    const start = Date.now();
    await action();
    // Wait for the latest request's picture, not for an earlier one that
    // was still on its way when the action began.
    await page.waitForFunction((n) => {
      const drawn = Number(document.body.dataset.drawn || 0);
      return drawn > n && drawn === Number(document.body.dataset.requested || 0);
    }, before);
    await page.waitForFunction(() => {
      const serial = Number(document.body.dataset.drawn || 0);
      return !document.querySelector("#data-error").textContent && serial > 0;
    });
    return {
      wall: Date.now() - start,
      ms: await page.evaluate(() => Number(document.body.dataset.ms)),
      facts: await page.textContent("#facts"),
      src: await page.getAttribute("#symbol", "src"),
    };
  }
  // What the page shows of the symbol: how faded it is, its note, and which
  // download buttons are off.
  const previewState = () => page.evaluate(() => {
    const note = document.querySelector("#stale-note");
    const buttons = [...document.querySelectorAll("button[data-format]")];
    return {
      shown: !document.querySelector("#symbol").hidden,
      opacity: Number(getComputedStyle(document.querySelector("#symbol")).opacity),
      // The note counts only where it is seen: displayed, and on top at its middle.
      note: note && note.checkVisibility() && (() => {
        note.scrollIntoView({ block: "nearest" });
        const r = note.getBoundingClientRect();
        return note.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
      })() ? note.textContent : "",
      described: !!note && document.querySelector("#symbol").getAttribute("aria-describedby") === note.id,
      disabled: buttons.filter((b) => b.disabled).map((b) => b.id),
      buttons: buttons.length,
    };
  });
  // After a failed request: the last symbol stays, faded, with a note, and
  // every download button is off; after a good one, all of it is undone.
  async function checkPreview(stale, when) {
    const s = await previewState();
    if (stale) {
      check(s.shown && s.opacity <= 0.5, `${when}: the last symbol is faded (opacity ${s.opacity})`);
      check(s.note.includes("Out of date") && s.described,
            `${when}: a note over the symbol says it is out of date (${JSON.stringify(s.note)})`);
      check(s.buttons > 0 && s.disabled.length === s.buttons,
            `${when}: the downloads are off (${s.disabled.join(", ")} of ${s.buttons})`);
    } else {
      check(s.shown && s.opacity === 1 && s.note === "" && s.disabled.length === 0,
            `${when}: the symbol is shown as current, unfaded, no note, downloads on ` +
            `(opacity ${s.opacity}, note ${JSON.stringify(s.note)}, off: ${s.disabled.join(", ") || "none"})`);
    }
  }
  await checkPreview(false, "on arrival");

  async function symbolText(name) {
    const file = join(shots || scratch, name);
    await page.locator("#symbol").screenshot({ path: file });
    return decodeFile(file);
  }

  // Type a message, from the keyboard (the message box has the focus).
  const focused = await page.evaluate(() => document.activeElement.id);
  check(focused === "data", "the message box has the focus on arrival");
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  const typed = await redrawAfter(() => page.keyboard.type("HELLO BROWSER 42", { delay: 15 }));
  const firstFacts = typed.facts;
  // A keystroke's redraw, from the request to the picture shown: the median
  // of six, so that one slow moment of a busy machine does not decide.
  const times = [];
  for (let i = 0; i < 3; i++) {
    times.push((await redrawAfter(() => page.keyboard.type("X"))).ms);
    times.push((await redrawAfter(() => page.keyboard.press("Backspace"))).ms);
  }
  times.sort((a, b) => a - b);
  const median = (times[2] + times[3]) / 2;
  check(median < 100, `a keystroke is drawn within 100 ms (median ${median} ms of ${times.join(", ")})`);
  const read = await symbolText("typed.png");
  check(read === "HELLO BROWSER 42", `the screenshot reads back as typed (${JSON.stringify(read)})`);
  check(/^\d+x\d+( compact)? · \d+% of its capacity used$/.test(firstFacts),
        `the size and the share of capacity are shown (${firstFacts})`);

  // Change a setting from the keyboard: full-range symbols only.
  await page.focus("input[name=type][value=full]");
  const changed = await redrawAfter(() => page.keyboard.press("Space"));
  check(changed.src !== typed.src && changed.facts !== firstFacts && !changed.facts.includes("compact"),
        `a full-range symbol replaces the compact one (${firstFacts} -> ${changed.facts})`);
  const readFull = await symbolText("full.png");
  check(readFull === "HELLO BROWSER 42", `the changed symbol reads back (${JSON.stringify(readFull)})`);

  // A bad value: its message appears beside its field, and nowhere else.
  await page.focus("#ecc");
  await page.keyboard.press("Control+A");
  await page.keyboard.type("100");
  await page.waitForFunction(() => document.querySelector("#ecc-error").textContent !== "");
  const message = await page.textContent("#ecc-error");
  const invalid = await page.getAttribute("#ecc", "aria-invalid");
  check(message.startsWith("ecc 100 is out of range 0..99"), `the error is shown beside the field (${message})`);
  check(invalid === "true", "the field is marked invalid");
  check((await page.textContent("#data-error")) === "", "no error beside the message box");
  await checkPreview(true, "with a bad setting");
  if (shots) await page.screenshot({ path: join(shots, "preview-error.png"), fullPage: true });
  await page.keyboard.press("Control+A");
  await redrawAfter(() => page.keyboard.type("40"));
  check((await page.textContent("#ecc-error")) === "", "the error goes when the value is mended");
  await checkPreview(false, "with the setting mended");

  // Download the SVG, from the keyboard.
  await page.focus("#svg");
  const [download] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
  const svgFile = join(scratch, "download.svg");
  await download.saveAs(svgFile);
  const svg = readFileSync(svgFile, "utf8");
  check(download.suggestedFilename() === "aztec.svg", `the download is named aztec.svg (${download.suggestedFilename()})`);
  svgToPgm(svg, join(scratch, "download.pgm"));
  const readSvg = decodeFile(join(scratch, "download.pgm"));
  check(readSvg === "HELLO BROWSER 42", `the downloaded SVG reads back (${JSON.stringify(readSvg)})`);

  // The tilde switch, from the keyboard: off, tildes are as typed; on, ~d066
  // is the byte B, and a bad escape is named beside the message box.
  await page.focus("#data");
  await page.keyboard.press("Control+A");
  await redrawAfter(() => page.keyboard.type("A~d066", { delay: 15 }));
  const literal = await symbolText("tilde-off.png");
  check(literal === "A~d066", `with the switch off the tilde is read as typed (${JSON.stringify(literal)})`);
  await page.focus("#tilde");
  await redrawAfter(() => page.keyboard.press("Space"));
  const escaped = await symbolText("tilde-on.png");
  check(escaped === "AB", `with the switch on ~d066 is a B (${JSON.stringify(escaped)})`);
  await page.focus("#data");
  await page.keyboard.press("End");
  await page.keyboard.type("~q");
  await page.waitForFunction(() => document.querySelector("#data-error").textContent !== "");
  const escapeError = await page.textContent("#data-error");
  check(escapeError.includes("'~q' at character 7"), `a bad escape is named beside the message (${escapeError})`);
  await checkPreview(true, "with a bad message");
  await page.focus("#tilde");
  await redrawAfter(() => page.keyboard.press("Space"));
  check((await page.textContent("#data-error")) === "", "the error goes when the switch is turned off");
  await checkPreview(false, "with the message valid again");

  if (shots) {
    await page.keyboard.press("Escape");
    await page.screenshot({ path: join(shots, "preview.png"), fullPage: true });
  }

  // On a wide screen the symbol stands beside the form, on its right.
  const wide = await browser.newPage({ viewport: { width: 960, height: 620 } });
  await wide.goto(server.url);
  await wide.fill("#data", "TICKET 42 ROW 7 SEAT 12");
  await wide.waitForFunction(() => document.querySelector("#facts").textContent.includes("capacity"));
  const beside = await wide.evaluate(() => {
    const form = document.querySelector("#settings").getBoundingClientRect();
    const symbol = document.querySelector("#picture").getBoundingClientRect();
    return { formRight: form.right, symbolLeft: symbol.left, formTop: form.top, symbolTop: symbol.top };
  });
  check(beside.symbolLeft >= beside.formRight && beside.symbolTop === beside.formTop,
        `on a wide screen the symbol is beside the form (form ends at ${beside.formRight} px, symbol starts at ` +
        `${beside.symbolLeft} px; tops ${beside.formTop} and ${beside.symbolTop} px)`);
  if (shots) await wide.screenshot({ path: join(shots, "preview-desktop.png") });
  await wide.close();
  check(problems.length === 0, "no script errors and no requests outside the service" +
        (problems.length ? ": " + problems.join("; ") : ""));
} catch (e) {
  failures.push(String(e && e.stack ? e.stack : e));
  console.log("FAIL " + e);
} finally {
  await browser.close();
  server.child.kill("SIGTERM");
  rmSync(scratch, { recursive: true, force: true });
}
if (failures.length) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
console.log("all checks passed");
