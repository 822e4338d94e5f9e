// Opt-in: what each stage of an encode produced, for tools that look inside
// a symbol (dumps, tests, fuzzers).  Symbol::stages() hands this out;
// kestrin/kestrin.h alone only declares it.
#pragma once

#include <cstdint>

#include "kestrin/core/bitstring.h"
#include "kestrin/core/export.h"
#include "kestrin/core/small_vector.h"
#include "kestrin/encoder/tilde.h"
#include "kestrin/kestrin.h"
#include "kestrin/layout/bitmap.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

// The codewords of a symbol, data then check words; those of the one-layer
// symbols stay inside the result.
using CodewordList = SmallVector<int16_t, 24>;

// What one run leaves behind, and the intermediate stages for inspection.
// A symbol of one layer is this one block: the inline room of the matrix
// and the codewords is chosen so that it stays within the small blocks that
// allocators hand out fastest (about 1 KB).
struct EncodeResult {
    Bitmap bitmap;                      // the finished matrix
    int16_t selectedConfiguration = -1; // row used (-1 for a Rune)
    ControlChars controlChars;          // markers of the processed message
    Bitstring dataBits;                 // data bit stream before stuffing
    CodewordList codewords;             // data codewords then check codewords
    int32_t dataCodewords = 0;          // how many of them are data
    Bitstring modeMessage;              // mode message bits
};

}  // namespace kestrin
KESTRIN_PUBLIC_END
