// Encodes texts as Aztec symbols with the zxing-wasm writer (zxing-cpp's
// writer, text input: it chooses the character set itself) and prints, as
// JSON, the modules per side of each, or the writer's error.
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
  if (r.error) out.push({ error: r.error });
  else out.push({ size: r.symbol.width, height: r.symbol.height });
}
console.log(JSON.stringify(out));
