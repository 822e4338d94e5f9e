// The package as npm ships it: `npm pack` makes a tarball of the files the
// package lists and no others but fflate, which it bundles; a new project
// installs it offline and encodes with it in Node, and the symbol reads
// back (zxing-wasm from tests/decoders).
//
//   node pack.test.mjs --package DIR
//
// Exit status 0 when every check holds; each failed check is printed.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const i = argv.indexOf("--package");
const packageDir = i >= 0 ? resolve(argv[i + 1]) : null;
if (!packageDir) {
  console.error("usage: node pack.test.mjs --package DIR");
  process.exit(2);
}
const failures = [];
function check(ok, what) {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures.push(what);
}

const scratch = mkdtempSync(join(tmpdir(), "kestrin-pack-"));
// npm's own cache and settings stay in the scratch folder.
const env = { ...process.env, npm_config_cache: join(scratch, "npm-cache"), npm_config_userconfig: join(scratch, "npmrc"),
              npm_config_update_notifier: "false", npm_config_audit: "false", npm_config_fund: "false" };
const npm = (args, cwd) => execFileSync("npm", args, { cwd, env, encoding: "utf8" });
try {
  const packed = JSON.parse(npm(["pack", "--json", "--offline", "--pack-destination", scratch], packageDir))[0];
  const all = packed.files.map((f) => f.path).sort();
  const files = all.filter((f) => !f.startsWith("node_modules/"));
  const expected = ["README.md", "index.d.ts", "index.js", "kestrin_wasm.mjs", "kestrin_wasm.wasm", "package.json",
                    "preview.html", "src/api.js"];
  check(JSON.stringify(files) === JSON.stringify(expected), `the tarball holds the listed files only (${files.join(", ")})`);
  const bundled = all.filter((f) => f.startsWith("node_modules/"));
  check(bundled.includes("node_modules/fflate/package.json") && bundled.every((f) => f.startsWith("node_modules/fflate/")),
        `and fflate, bundled (${bundled.length} files)`);

  const project = join(scratch, "project");
  mkdirSync(project);
  writeFileSync(join(project, "package.json"), JSON.stringify({ name: "project", private: true, type: "module" }));
  npm(["install", "--offline", "--no-package-lock", join(scratch, packed.filename)], project);
  const installed = readdirSync(join(project, "node_modules")).filter((n) => !n.startsWith("."));
  check(installed.join(",") === "kestrin", `npm installs it offline, with nothing else (${installed.join(", ")})`);
  check(existsSync(join(project, "node_modules", "kestrin", "node_modules", "fflate", "package.json")),
        "fflate comes from the tarball, inside the package");
  writeFileSync(join(project, "use.mjs"), `
import { writeFileSync } from "node:fs";
import { encode, KestrinError } from "kestrin";
const symbol = encode("INSTALLED FROM THE TARBALL", { ecc: 33 });
writeFileSync("symbol.png", symbol.toPNG({ module: 3 }));
let kind = null;
try { encode(""); } catch (e) { kind = e instanceof KestrinError ? e.kind : "other"; }
console.log(JSON.stringify({ size: symbol.size, kind }));
`);
  const out = JSON.parse(execFileSync(process.execPath, ["use.mjs"], { cwd: project, encoding: "utf8" }));
  check(out.size > 0 && out.kind === "empty message", `the project encodes with it (${JSON.stringify(out)})`);
  const read = JSON.parse(execFileSync(process.execPath, [join(here, "..", "..", "tests", "decoders", "read.mjs"),
                                                         join(project, "symbol.png")], { encoding: "utf8" }));
  const r = read.images[0].results[0];
  check(r && r.valid && r.text === "INSTALLED FROM THE TARBALL", `its PNG reads back (${r && JSON.stringify(r.text)})`);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
if (failures.length) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
console.log("all checks passed");
