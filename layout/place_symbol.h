// Internal: the layout's one fast path, the whole matrix of a symbol from
// its mode message and codewords.
#pragma once

#include <cstdint>
#include <span>

#include "kestrin/core/bitstring.h"
#include "kestrin/layout/bitmap.h"

namespace kestrin {

// What the matrix of one symbol is made of.
struct SymbolPlan {
    int32_t size;                        // modules per side of the matrix (14 for a Rune)
    bool compact;                        // compact core (a Rune's is)
    const Bitstring& modeMessage;        // 28 bits (compact, Rune) or 40 (full range)
    std::span<const int16_t> codewords;  // data then check words; none for a Rune
    unsigned codewordBits;               // bits per codeword, 1..16 (any value without codewords)
};

// Makes `bitmap` what the reference routines make of the plan:
//     initBitmap(size, size, compact);
//     placeModeMessage(copy of modeMessage, compact);
//     placeDominos(the codewords as one stream, most significant bit first, compact);
// From the size's kept tables (layout/size_cache.h) every cell is written
// once; shapes the tables do not cover go through those routines, with
// their errors.
void placeSymbol(Bitmap& bitmap, const SymbolPlan& plan);

}  // namespace kestrin
