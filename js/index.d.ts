// Types of the package kestrin.  Option names are the Python package's in
// camelCase (quiet_zone is quietZone); the defaults are the same.

/** Every error kestrin throws. */
export class KestrinError extends Error {
  /** "invalid argument", "message too long", "empty message", "overflow",
   *  "type mismatch", "subscript out of range" (or "out of memory"). */
  readonly kind: string;
}

export type Colour = string | [number, number, number];

export interface EncodeOptions {
  /** Error correction, per cent of the symbol (0..99); default 23. */
  ecc?: number;
  /** The smallest size to take: 31 or "31x31", "19x19c" (compact), "row:7". */
  size?: number | string | null;
  /** true: compact symbols only; false: full-range only; null: either. */
  compact?: boolean | null;
  /** Take `size` exactly rather than as the smallest. */
  fixedSize?: boolean;
  compaction?: "optimal" | "exact";
  /** ECI 0..999999 in front; the text is converted to its character set. */
  eci?: number | null;
  /** Read the tilde escapes ~~ ~F ~dNNN ~ENNNNNN; default false. */
  tilde?: boolean;
  /** [index, count] or [index, count, fileId]: one symbol of a series. */
  structuredAppend?: [number, number] | [number, number, string] | null;
  readerInit?: boolean;
  /** A GS1 element string: "(01)...(10)..." (true or "bracketed"), or with GS separators ("raw"). */
  gs1?: boolean | "bracketed" | "raw";
  /** The character sets that text beyond ISO-8859-1 may use, comma-separated, or "utf-8". */
  charset?: string | null;
  /** In place of data: parts each in its own character set behind its ECI; a string is converted to it. */
  segments?: Array<[number, string | Uint8Array]> | null;
}

export interface PictureOptions {
  /** Pixels per module, 1..200; default 4. */
  module?: number;
  /** Light modules on each side, 0..1000; default 2. */
  quietZone?: number;
  /** Dark modules: "#RRGGBB" or [r, g, b]; default black. */
  fg?: Colour;
  /** Light modules and quiet zone; default white. */
  bg?: Colour;
}

export interface SymbolConfig {
  row?: number;
  name?: string;
  size: number;
  compact: boolean;
  layers: number;
  codewordBits?: number;
  codewords?: number;
  dataCodewords?: number;
  checkCodewords?: number;
  dataBits?: number;
  ecc?: number;
  rune?: number;
  /** The share of the data room the message takes, 0..1 (1 for a Rune). */
  capacityUsed: number;
}

export interface AztecSymbol {
  /** Modules per side (15..151; 11 for a Rune). */
  readonly size: number;
  readonly compact: boolean;
  readonly layers: number;
  readonly dataCodewords: number;
  /** The Rune's value, or null. */
  readonly rune: number | null;
  readonly config: Readonly<SymbolConfig>;
  /** One byte per module (1 = dark), row by row from the top; a fresh copy. */
  readonly matrix: Uint8Array;
  /** Whether the module at column x, row y is dark; KestrinError "subscript out of range" outside. */
  modules(x: number, y: number): boolean;
  toPNG(options?: PictureOptions): Uint8Array;
  toSVG(options?: PictureOptions): string;
}

export function encode(data: string | Uint8Array | null, options?: EncodeOptions): AztecSymbol;
/** A Rune: the core of a compact symbol carrying one value 0..255. */
export function rune(n: number): AztecSymbol;

export const defaults: Readonly<{
  moduleMin: number;
  moduleMax: number;
  module: number;
  quietZoneMin: number;
  quietZoneMax: number;
  quietZone: number;
  tilde: boolean;
  ecc: number;
}>;
