// The JavaScript face of the WebAssembly module: encode() and rune() check
// the types of their arguments, pass them to the module's entry points
// (native/binding.cpp), and return a symbol whose modules are a copy held
// in JavaScript, so that nothing needs freeing.  Values and ranges are
// checked by the module, with the same rules, defaults and messages as the
// Python package (in camelCase: quietZone, fixedSize, readerInit,
// structuredAppend).

/** Every error kestrin throws; `kind` is the library's name of the kind. */
export class KestrinError extends Error {
  constructor(kind, message) {
    super(message);
    this.name = "KestrinError";
    this.kind = kind;
  }
}

const ENCODE_OPTIONS = new Set(["ecc", "size", "compact", "fixedSize", "compaction", "eci", "tilde",
                                "structuredAppend", "readerInit", "gs1", "charset", "segments"]);
const PICTURE_OPTIONS = new Set(["module", "quietZone", "fg", "bg"]);
const LATIN1 = /^[\u0000-\u00ff]*$/;

function typeName(v) {
  return v === null ? "null" : Array.isArray(v) ? "array" : typeof v;
}
function checkNames(options, known, where) {
  if (options === undefined || options === null) return {};
  if (typeof options !== "object" || Array.isArray(options)) {
    throw new TypeError(`the options of ${where} must be an object, not ${typeName(options)}`);
  }
  for (const name of Object.keys(options)) {
    if (!known.has(name)) throw new TypeError(`${where} has no option '${name}' (it takes ${[...known].join(", ")})`);
  }
  return options;
}
function integer(value, name, fallback) {
  if (value === undefined) return fallback;
  if (typeof value !== "number" || !Number.isInteger(value)) {
    throw new TypeError(`${name} must be an integer, not ${typeName(value)} ${String(value)}`);
  }
  return value;
}
function optionalInteger(value, name) {
  return value === undefined || value === null ? NaN : integer(value, name);
}
function boolean(value, name, fallback) {
  if (value === undefined) return fallback;
  if (typeof value !== "boolean") throw new TypeError(`${name} must be true or false, not ${typeName(value)}`);
  return value;
}
function optionalString(value, name) {
  if (value === undefined || value === null) return null;
  if (typeof value !== "string") throw new TypeError(`${name} must be a string, not ${typeName(value)}`);
  return value;
}
// "#RRGGBB" of a colour given as a string (checked by the module) or [r, g, b].
function colour(value, name, fallback) {
  if (value === undefined) return fallback;
  if (typeof value === "string") return value;
  if (Array.isArray(value)) {
    if (value.length === 3 && value.every((c) => Number.isInteger(c) && c >= 0 && c <= 255)) {
      return "#" + value.map((c) => c.toString(16).padStart(2, "0")).join("").toUpperCase();
    }
    throw new KestrinError("invalid argument",
                           `invalid argument: ${name} must be three values 0 to 255 (red, green, blue)`);
  }
  throw new TypeError(`${name} must be a string such as '#003366' or an [r, g, b] array, not ${typeName(value)}`);
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function latin1Bytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// fflate's level for the rows of a PNG.  Level 3 is as fast as level 1 on
// labels (js/bench) and within zlib's level 1 (the command line's) at any
// module size, where fflate's level 1 is up to 2.4 times zlib's at 40
// pixels a module.
const ROWS_LEVEL = 3;

/**
 * The API over an instantiated module (the object emscripten's factory
 * resolves to) and fflate (its zlibSync compresses the rows of a PNG; the
 * module lays the PNG out: apps/writers/png_layout.h).
 */
export function bindModule(m, fflate) {
  m.kwZlib = (rows) => fflate.zlibSync(rows, { level: ROWS_LEVEL });
  const defaults = (() => {
    const f = new Int32Array(m.HEAPU8.buffer, m._kw_defaults(), 8);
    return Object.freeze({ moduleMin: f[0], moduleMax: f[1], module: f[2], quietZoneMin: f[3], quietZoneMax: f[4],
                           quietZone: f[5], tilde: f[6] === 1, ecc: f[7] });
  })();

  // Copies the parts into the module's input buffer, one after the other.
  function put(parts) {
    let total = 0;
    for (const p of parts) total += p.length;
    const at = m._kw_buffer(total);
    if (at === 0 && total > 0) throw new KestrinError("out of memory", "out of memory");
    let offset = at;
    for (const p of parts) {
      m.HEAPU8.set(p, offset);
      offset += p.length;
    }
  }
  function output() {
    const at = m._kw_output();
    return m.HEAPU8.subarray(at, at + m._kw_output_size());
  }
  function fail(status) {
    const text = decoder.decode(output());
    const cut = text.indexOf("\n");
    return new KestrinError(text.slice(0, cut), text.slice(cut + 1));
  }
  const none = new Uint8Array(0);
  const textOf = (s) => (s === null ? none : encoder.encode(s));
  const lengthOf = (s, bytes) => (s === null ? -1 : bytes.length);

  class AztecSymbol {
    #matrix;
    constructor() {
      const f = new Int32Array(m.HEAPU8.buffer, m._kw_facts(), 12);
      const [size, compact, layers, row, codewordBits, codewords, dataCodewords, checkCodewords, dataBits, ecc,
             rune, used] = f;
      const at = m._kw_matrix();
      this.#matrix = m.HEAPU8.slice(at, at + size * size);
      this.size = size;
      this.compact = compact === 1;
      this.layers = layers;
      this.dataCodewords = dataCodewords;
      this.rune = rune >= 0 ? rune : null;
      this.config = rune >= 0
        ? { rune, size, compact: true, layers: 0, capacityUsed: 1 }
        : { row, name: decoder.decode(output()), size, compact: compact === 1, layers, codewordBits, codewords,
            dataCodewords, checkCodewords, dataBits, ecc, capacityUsed: used / 1e6 };
      Object.freeze(this.config);
      Object.freeze(this);
    }
    /** The modules, one byte each (1 = dark), row by row from the top; a copy. */
    get matrix() {
      return this.#matrix.slice();
    }
    /** Whether the module at column x, row y (0 at the top left) is dark. */
    modules(x, y) {
      if (!Number.isInteger(x) || !Number.isInteger(y)) throw new TypeError("modules(x, y) takes two integers");
      if (x < 0 || y < 0 || x >= this.size || y >= this.size) {
        throw new KestrinError("subscript out of range", `subscript out of range: module (${x}, ${y}) is outside ` +
                               `the ${this.size}x${this.size} symbol`);
      }
      return this.#matrix[y * this.size + x] === 1;
    }
    #render(format, options, where) {
      const o = checkNames(options, PICTURE_OPTIONS, where);
      const module = integer(o.module, "module", defaults.module);
      const quietZone = integer(o.quietZone, "quietZone", defaults.quietZone);
      const fg = encoder.encode(colour(o.fg, "fg", "#000000"));
      const bg = encoder.encode(colour(o.bg, "bg", "#FFFFFF"));
      put([this.#matrix, fg, bg]);
      // Beyond the 32-bit range the module's own check still refuses them.
      const clamp = (v) => Math.max(-1, Math.min(v, 1e6));
      const status = m._kw_render(format, this.size, clamp(module), clamp(quietZone), fg.length, bg.length);
      if (status !== 0) throw fail(status);
      return output();
    }
    /** PNG bytes: `module` pixels a module, `quietZone` light modules on each side. */
    toPNG(options) {
      return this.#render(0, options, "toPNG").slice();
    }
    /** The SVG text, drawn as the command line's SVG. */
    toSVG(options) {
      return decoder.decode(this.#render(1, options, "toSVG"));
    }
  }

  // A message's bytes and their form: 0 bytes, 1 UTF-8 text, 2 Latin-1 text.
  function messageBytes(data, what) {
    if (typeof data === "string") {
      if (LATIN1.test(data)) return [latin1Bytes(data), 2];
      if (typeof data.isWellFormed === "function" && !data.isWellFormed()) {
        throw new TypeError(`${what} string must be well-formed UTF-16 (it has a lone surrogate)`);
      }
      return [encoder.encode(data), 1];
    }
    if (data instanceof Uint8Array) return [data, 0];
    throw new TypeError(`${what} must be a string or a Uint8Array, not ${typeName(data)}`);
  }
  // Segments as the module reads them: ECI, form and length (32-bit little
  // endian), then the bytes, for each.
  function segmentRecords(segments) {
    if (!Array.isArray(segments)) throw new TypeError("segments must be an array of [eci, text | bytes] pairs");
    const parts = segments.map((pair, i) => {
      if (!Array.isArray(pair) || pair.length !== 2) throw new TypeError("each segment must be an [eci, text | bytes] pair");
      const eci = integer(pair[0], `segment ${i + 1} ECI`);
      const [bytes, form] = messageBytes(pair[1], `segment ${i + 1}`);
      const header = new DataView(new ArrayBuffer(12));
      header.setInt32(0, Math.max(-1, Math.min(eci, 2 ** 31 - 1)), true);
      header.setInt32(4, form, true);
      header.setInt32(8, bytes.length, true);
      return [new Uint8Array(header.buffer), bytes];
    }).flat();
    const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
      all.set(p, at);
      at += p.length;
    }
    return all;
  }

  function encode(data, options) {
    const segments = options && typeof options === "object" ? options.segments : undefined;
    let bytes, form;
    if (segments !== undefined && segments !== null) {
      if (data !== undefined && data !== null) throw new TypeError("give the message as data or as segments, not both");
      bytes = segmentRecords(segments);
      form = 3;
    } else if (data === undefined || data === null) {
      throw new TypeError("encode() needs a message: data, or segments: [[eci, text], ...]");
    } else {
      [bytes, form] = messageBytes(data, "a message");
    }
    const o = checkNames(options, ENCODE_OPTIONS, "encode");
    const ecc = integer(o.ecc, "ecc", defaults.ecc);
    let size = null;
    if (typeof o.size === "number") size = String(integer(o.size, "size"));
    else if (o.size !== undefined && o.size !== null) {
      if (typeof o.size !== "string") {
        throw new TypeError(`size must be an integer or a string such as '31x31' or '19x19c', not ${typeName(o.size)}`);
      }
      size = o.size;
    }
    if (o.compact !== undefined && o.compact !== null && typeof o.compact !== "boolean") {
      throw new TypeError(`compact must be null, true or false, not ${typeName(o.compact)}`);
    }
    const compact = o.compact === true ? 1 : o.compact === false ? 0 : -1;
    const fixedSize = boolean(o.fixedSize, "fixedSize", false);
    const compaction = o.compaction === undefined ? "optimal" : o.compaction;
    if (compaction !== "optimal" && compaction !== "exact") {
      throw new KestrinError("invalid argument", `invalid argument: compaction ${JSON.stringify(compaction)} is ` +
                             "neither 'optimal' nor 'exact'");
    }
    const eci = optionalInteger(o.eci, "eci");
    const tilde = boolean(o.tilde, "tilde", defaults.tilde);
    let saIndex = NaN, saCount = NaN, fileId = null;
    if (o.structuredAppend !== undefined && o.structuredAppend !== null) {
      const sa = o.structuredAppend;
      if (!Array.isArray(sa) || sa.length < 2 || sa.length > 3) {
        throw new TypeError("structuredAppend must be [index, count] or [index, count, fileId]");
      }
      saIndex = integer(sa[0], "structuredAppend index");
      saCount = integer(sa[1], "structuredAppend count");
      if (sa.length === 3) fileId = optionalString(sa[2], "structuredAppend fileId");
    }
    const readerInit = boolean(o.readerInit, "readerInit", false);
    const gs1Value = o.gs1 === undefined ? false : o.gs1;
    const gs1 = gs1Value === false ? 0 : gs1Value === true || gs1Value === "bracketed" ? 1 : gs1Value === "raw" ? 2 : -1;
    if (gs1 < 0) {
      throw new KestrinError("invalid argument", `invalid argument: gs1 ${JSON.stringify(gs1Value)} is none of ` +
                             "false, true, 'bracketed' and 'raw'");
    }
    const charset = optionalString(o.charset, "charset");
    const sizeBytes = textOf(size), fileIdBytes = textOf(fileId), charsetBytes = textOf(charset);
    put([bytes, sizeBytes, fileIdBytes, charsetBytes]);
    const status = m._kw_encode(bytes.length, form, ecc, lengthOf(size, sizeBytes), compact, fixedSize ? 1 : 0,
                                compaction === "exact" ? 1 : 0, eci, tilde ? 1 : 0, saIndex, saCount,
                                lengthOf(fileId, fileIdBytes), readerInit ? 1 : 0, gs1,
                                lengthOf(charset, charsetBytes));
    if (status !== 0) throw fail(status);
    return new AztecSymbol();
  }

  function rune(n) {
    const status = m._kw_rune(integer(n, "n"));
    if (status !== 0) throw fail(status);
    return new AztecSymbol();
  }

  return { encode, rune, defaults };
}
