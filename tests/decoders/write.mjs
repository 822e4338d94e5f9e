// Encodes texts as Aztec symbols with the zxing-wasm writer (zxing-cpp's
// writer, text input: it chooses the character set itself) and prints one
// line per text: the modules per side and the modules row by row as 0 and 1
// (dark = 1), or "error" and the writer's message.
//
//   node write.mjs texts.txt     (one text a line, as hexadecimal UTF-8)
//
// The .wasm binary is loaded from node_modules: no network.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { prepareZXingModule, writeBarcode } from "zxing-wasm/writer";

const require = createRequire(import.meta.url);
const wasmPath = require.resolve("zxing-wasm/writer/zxing_writer.wasm");
prepareZXingModule({
  overrides: {
    wasmBinary: readFileSync(wasmPath),
    locateFile: (path, prefix) => (path.endsWith(".wasm") ? wasmPath : prefix + path),
  },
});

const lines = readFileSync(process.argv[2], "latin1").split("\n").filter((l) => l.length > 0);
const out = [];
for (const hex of lines) {
  const text = Buffer.from(hex, "hex").toString("utf8");
  const r = await writeBarcode(text, { format: "Aztec", withQuietZones: false, scale: 1 });
  if (r.error || !r.symbol) {
    out.push("error " + (r.error || "no symbol"));
    continue;
  }
  const { width, height, data } = r.symbol;
  let bits = "";
  for (let i = 0; i < width * height; i++) bits += data[4 * i] < 128 ? "1" : "0";
  out.push(width + " " + bits);
}
console.log(out.join("\n"));
