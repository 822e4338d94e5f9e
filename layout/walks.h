// Internal: the two walks of the layout, shared by the reference routines of
// Bitmap and by the per-size tables of the fast path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrin/core/bitstring.h"
#include "kestrin/layout/bitmap.h"

namespace kestrin {

// The matrix cells of `bitmap`, row-major, for direct writes.
int16_t* cellsOf(Bitmap& bitmap) noexcept;

// Calls visit(x, y) for every data cell in placement order, layer by layer
// from the inside out: at each position the inner cell, then the outer cell.
// maxRing is -MinY.
template <typename Visit>
constexpr void walkDataLayers(int32_t maxRing, bool compact, Visit&& visit) {
    const auto nextRing = [](int32_t ring) {
        ++ring;
        if (ring % 16 == 0) ++ring;  // reference grid line
        return ring;
    };
    // Full-range symbols skip the positions on grid lines (0 included).
    const auto skipped = [compact](int32_t pos) { return !compact && pos % 16 == 0; };

    int32_t p = compact ? 5 : 7;
    while (p + 2 <= maxRing) {
        const int32_t inner = nextRing(p);
        const int32_t outer = nextRing(inner);
        for (int32_t x = -(inner - 1); x <= outer; ++x) {  // top, x rising
            if (skipped(x)) continue;
            visit(x, -inner);
            visit(x, -outer);
        }
        for (int32_t y = -(inner - 1); y <= outer; ++y) {  // right, y rising
            if (skipped(y)) continue;
            visit(inner, y);
            visit(outer, y);
        }
        for (int32_t x = inner - 1; x >= -outer; --x) {  // bottom, x falling
            if (skipped(x)) continue;
            visit(x, inner);
            visit(x, outer);
        }
        for (int32_t y = inner - 1; y >= -outer; --y) {  // left, y falling
            if (skipped(y)) continue;
            visit(-inner, y);
            visit(-outer, y);
        }
        p = outer;
    }
}

// The mode message walk of placeModeMessage: writes the bits of bs (a bit
// past its end reads as 1) into the ring around the finder, clockwise from
// next to the top-left orientation mark, stepping over grid cells.  `taken`
// counts the bits read so far, also when a cell outside the matrix raises
// the subscript error.  With `record`, the matrix index of every cell
// written is appended.
void walkModeMessage(Bitmap& bitmap, const Bitstring& bs, bool compact, std::size_t& taken,
                     std::vector<uint32_t>* record = nullptr);

}  // namespace kestrin
