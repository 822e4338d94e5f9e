// Mode message placement: the ring right around the finder, walked
// clockwise from next to the top-left orientation mark (ISO/IEC 24778).
#include <cstddef>

#include "kestrin/core/error.h"
#include "kestrin/layout/bitmap.h"

namespace kestrin {

namespace {

// length / 4 to the nearest integer, halves to the even neighbour.
int32_t cellsPerSide(int32_t length) {
    const int32_t q = length / 4;
    switch (length % 4) {
        case 3: return q + 1;
        case 2: return q + (q & 1);
        default: return q;
    }
}

bool isGrid(int16_t v) { return v == CELL_GRID_LIGHT || v == CELL_GRID_DARK; }

}  // namespace

void Bitmap::placeModeMessage(Bitstring& bs, bool compact) {
    const int32_t length = bs.getLength();
    const int32_t k = cellsPerSide(length);
    const int32_t r = compact ? 4 : 6;
    const int32_t R = r + 1;

    struct Side {
        int32_t x, y, dx, dy;
    };
    const Side sides[4] = {
        {-(r - 1), -R, 1, 0},  // top, x rising
        {R, -(r - 1), 0, 1},   // right, y rising
        {r - 1, R, -1, 0},     // bottom, x falling
        {-R, r - 1, 0, -1},    // left, y falling
    };

    // Bits are read straight from the packed stream and removed in one go at
    // the end (or when a cell access fails, as many as were taken by then).
    // A bit past the end of the stream reads as 1, as a front read of an
    // empty bit string does.
    const std::size_t available = bs.size();
    std::size_t taken = 0;
    const auto release = [&] { bs.dropFront(taken < available ? taken : available); };
    try {
        for (const Side& side : sides) {
            int32_t x = side.x;
            int32_t y = side.y;
            for (int32_t j = 0; j < k; ++j) {
                if (isGrid(getBit(static_cast<int16_t>(x), static_cast<int16_t>(y)))) {
                    // Step over the grid cell; the next one is not examined.
                    x += side.dx;
                    y += side.dy;
                }
                const bool one = taken < available ? bs.bit(taken) : true;
                ++taken;
                setBit(static_cast<int16_t>(x), static_cast<int16_t>(y), one ? CELL_DARK : CELL_LIGHT);
                x += side.dx;
                y += side.dy;
            }
        }
    } catch (...) {
        release();
        throw;
    }
    release();
}

}  // namespace kestrin
