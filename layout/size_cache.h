// Internal: what the layout's fast path keeps per matrix size, built once
// from the reference routines and shared by every thread.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrin/layout/bitmap.h"

namespace kestrin {

struct SizeTables {
    // initBitmap(size, size, compact) with every mode-message and data cell
    // already light: the matrix placement starts from.
    Bitmap blank;
    // Matrix indices of the mode message's cells in bit order (28 compact,
    // 40 full range) and of the data cells in placement order.
    std::vector<uint32_t> ring;
    std::vector<uint32_t> walk;
};

// The tables of the square size-by-size matrix, made on first use; nullptr
// for a side above kLargestSymbolSide, and where the patterns, the ring or
// the data walk do not fit the matrix or the walk reaches a cell that is
// not free (the reference routines then place the symbol).
const SizeTables* sizeTables(int32_t size, bool compact);

}  // namespace kestrin
