// kestrin: Aztec Code symbols in JavaScript, from the library's WebAssembly
// build.  The module is ready once this import resolves; encode() and
// rune() are synchronous.
//
//   import { encode } from "kestrin";
//   const symbol = encode("AZTEC TEST", { ecc: 33 });
//   const png = symbol.toPNG({ module: 4 });   // Uint8Array
import { zlibSync } from "fflate";
import createKestrinModule from "./kestrin_wasm.mjs";
import { bindModule } from "./src/api.js";

export { KestrinError } from "./src/api.js";

const wasmUrl = new URL("./kestrin_wasm.wasm", import.meta.url);

// The module's bytes: read from the package's folder in Node, fetched beside
// this file elsewhere.
async function wasmBytes() {
  if (typeof process === "object" && process.versions && process.versions.node && wasmUrl.protocol === "file:") {
    const { readFile } = await import("node:fs/promises");
    return readFile(wasmUrl);
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`kestrin: ${wasmUrl} answered ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

const kestrin = bindModule(await createKestrinModule({ wasmBinary: await wasmBytes() }), { zlibSync });

export const { encode, rune, defaults } = kestrin;
