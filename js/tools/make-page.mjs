// Writes the package's static preview page: the service's page
// (apps/serve/page.html, its markup, style and script) with its fields
// filled from the module's defaults, download buttons for the two formats
// the package writes, and the WebAssembly build inlined (glue, API, fflate's
// browser script and the module's bytes), so that the one file works from
// file:// or any static host, with no request at all.
//
//   node make-page.mjs page.html kestrin_wasm.mjs kestrin_wasm.wasm api.js fflate.js out.html
import { readFileSync, writeFileSync, renameSync } from "node:fs";
import { pathToFileURL } from "node:url";

const [pagePath, gluePath, wasmPath, apiPath, fflatePath, outPath] = process.argv.slice(2);
if (!outPath) {
  console.error("usage: node make-page.mjs page.html glue.mjs module.wasm api.js fflate.js out.html");
  process.exit(2);
}
const page = readFileSync(pagePath, "utf8");
const glue = readFileSync(gluePath, "utf8");
const wasm = readFileSync(wasmPath);
const api = readFileSync(apiPath, "utf8");
// fflate's script for browsers (its UMD build): a plain script that sets
// the global fflate.
const fflate = readFileSync(fflatePath, "utf8");

// The defaults, from the module itself (picture_defaults.h).
const { bindModule } = await import(pathToFileURL(apiPath).href);
const { default: create } = await import(pathToFileURL(gluePath).href);
const { defaults } = bindModule(await create({ wasmBinary: wasm }), await import("fflate"));
const fields = {
  module_min: defaults.moduleMin, module_max: defaults.moduleMax, module_default: defaults.module,
  quiet_zone_min: defaults.quietZoneMin, quiet_zone_max: defaults.quietZoneMax,
  quiet_zone_default: defaults.quietZone, tilde_checked: defaults.tilde ? "checked" : "",
};
let html = page.replace(/\{\{([a-z_]+)\}\}/g, (all, name) => (name in fields ? String(fields[name]) : all));
html = html.replace("<!-- download buttons -->",
                    '<button type="button" id="png" data-format="png">Download PNG</button>\n      ' +
                    '<button type="button" id="svg" data-format="svg">Download SVG</button>');

// The glue without its export, the API without its exports: one module script.
const inline = (code) => code.replace(/<\/script/gi, "<\\/script");
const glueCode = glue.replace(/^export default createKestrinModule;?\s*$/m, "");
const apiCode = api.replace(/^export (class|function|const) /gm, "$1 ");
if (glueCode === glue || apiCode === api) throw new Error("make-page: the glue or the API is not as expected");
const local = `<script>window.kestrinLocal = { ready: false };</script>
<script>${inline(fflate)}</script>
<script type="module">
${inline(glueCode)}
${inline(apiCode)}
const wasmBinary = Uint8Array.from(atob("${wasm.toString("base64")}"), (c) => c.charCodeAt(0));
const kestrin = bindModule(await createKestrinModule({ wasmBinary }), window.fflate);

// The form's text as the package's options; an error names its field.
function whole(text, field) {
  if (!/^-?[0-9]+$/.test(text.trim())) throw Object.assign(new Error(field + ": '" + text + "' is not a whole number"), { field });
  return Number(text);
}
function fieldOf(e, step) {
  if (e.field) return e.field;
  const m = e.message;
  if (step === "render") {
    const which = (m.match(/^invalid argument: (module|quietZone|fg|bg)\\b/) || [])[1];
    return which === "quietZone" ? "quiet-zone" : which || "data";
  }
  if (/ErrorCorrectionLevel|\\becc\\b/.test(m)) return "ecc";
  if (/compact|full-range/.test(m) && !/\\bsize '/.test(m)) return "type";
  if (/\\bsize\\b/.test(m) && !/message too long/.test(m)) return "size";
  return "data";
}
window.kestrinLocal.draw = (s, format) => {
  let step = "encode";
  try {
    const options = { tilde: s.tilde };
    if (s.ecc !== "") options.ecc = whole(s.ecc, "ecc");
    if (s.size !== "") options.size = s.size;
    if (s.type) options.compact = s.type === "compact";
    const picture = {};
    if (s.module !== "") picture.module = whole(s.module, "module");
    if (s["quiet-zone"] !== "") picture.quietZone = whole(s["quiet-zone"], "quiet-zone");
    if (s.fg !== "") picture.fg = s.fg;
    if (s.bg !== "") picture.bg = s.bg;
    const symbol = kestrin.encode(s.data, options);
    step = "render";
    const blob = format === "png" ? new Blob([symbol.toPNG(picture)], { type: "image/png" })
                                  : new Blob([symbol.toSVG(picture)], { type: "image/svg+xml" });
    const side = symbol.size + "x" + symbol.size;
    return { ok: true, blob, size: symbol.compact ? side + " compact" : side, share: symbol.config.capacityUsed };
  } catch (e) {
    return { ok: false, message: e.message, field: fieldOf(e, step) };
  }
};
window.kestrinLocal.ready = true;
dispatchEvent(new Event("kestrin-ready"));
</script>
`;
const at = html.indexOf('<script>\n"use strict";');
if (at < 0) throw new Error("make-page: the page's script is not where it was");
html = html.slice(0, at) + local + html.slice(at);
html = html.replace("<title>Kestrin – Aztec Code preview</title>", "<title>Kestrin – Aztec Code preview (in the browser)</title>");
writeFileSync(outPath + ".tmp", html);
renameSync(outPath + ".tmp", outPath);
