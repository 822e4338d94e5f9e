// Internal: placement straight from the pipeline's own data, without the
// Bitstring copies that the public members consume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kestrin/core/bitstring.h"
#include "kestrin/layout/bitmap.h"

namespace kestrin {

struct BitmapAccess {
    // placeModeMessage(copy of bs, compact), leaving bs as it is, on a
    // matrix that initBitmap has just made (so its grid cells are those of
    // the size): the ring of the usual 28 or 40 bits comes from a table.
    static void placeModeMessageFresh(Bitmap& bitmap, const Bitstring& bs, bool compact);

    // placeDominos(stream, compact) for the stream of `words`, each written
    // as `bits` bits (1..16) most significant first.
    static void placeCodewords(Bitmap& bitmap, std::span<const int16_t> words, unsigned bits, bool compact);

    // The walk of placeModeMessage; `taken` counts the bits read so far
    // (also when a cell access throws).
    // With `record`, the matrix index of every cell written is appended.
    static void modeMessageWalk(Bitmap& bitmap, const Bitstring& bs, bool compact, std::size_t& taken,
                                std::vector<uint32_t>* record = nullptr);

    // The cells (matrix indices, in bit order) that the mode message of the
    // usual length (28 bits compact, 40 full range) takes in the matrix
    // initBitmap(size, size, compact) makes; nullptr where there is none.
    // initBitmap(size, size, compact) must have run before on this thread.
    static const std::vector<uint32_t>* modeRing(int32_t size, bool compact);

    // The data cells (matrix indices, in placement order) of a square
    // size-by-size matrix with these bounds; nullptr where a cell of the
    // walk falls outside it.
    static const std::vector<uint32_t>* dataWalk(int32_t size, int16_t minX, int16_t minY, bool compact);

    // The whole matrix of a symbol in one go, for a square size the tables
    // cover: initBitmap(size, size, compact), then placeModeMessageFresh
    // with `mode` (of the usual length) and placeCodewords with `words`.
    // It starts from a kept copy of the matrix with every mode message and
    // data cell already light, so no cell needs writing twice.  Returns
    // false, with nothing done, where the tables do not cover the case.
    static bool paintSymbol(Bitmap& bitmap, int32_t size, bool compact, const Bitstring& mode,
                            std::span<const int16_t> words, unsigned bits);

    // Writes bit k of the stream of `words` (each `bits` bits, read from
    // the stream's back as placeCodewords does) into cell[k], for k below
    // `cells`; returns the cells written.
    static std::size_t writeCodewords(std::span<const int16_t> words, unsigned bits, const uint32_t* cell,
                                      std::size_t cells, int16_t* out);

    // writeCodewords over the whole data walk of a size-by-size matrix, with
    // the walk unrolled into the code, for the smallest symbols when `words`
    // fills the walk (its last cells, fewer than a codeword, stay as they
    // are); false, with nothing written, elsewhere.
    static bool writeCodewordsUnrolled(int32_t size, bool compact, std::span<const int16_t> words, unsigned bits,
                                       int16_t* out);
};

}  // namespace kestrin
