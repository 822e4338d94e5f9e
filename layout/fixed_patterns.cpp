// The message-independent patterns of ISO/IEC 24778: the square bullseye
// finder, the orientation marks on the mode message ring and, in full-range
// symbols, the reference grid.
#include <cstdlib>

#include "kestrin/layout/bitmap.h"

namespace kestrin {

namespace {

int16_t finderRadius(bool compact) { return compact ? 4 : 6; }

int16_t ringOf(int16_t x, int16_t y) {
    const int16_t ax = static_cast<int16_t>(std::abs(x));
    const int16_t ay = static_cast<int16_t>(std::abs(y));
    return ax > ay ? ax : ay;
}

}  // namespace

void Bitmap::addFinder() {
    const int16_t r = finderRadius(compact_);
    for (int16_t y = static_cast<int16_t>(-r); y <= r; ++y) {
        for (int16_t x = static_cast<int16_t>(-r); x <= r; ++x) {
            // Even rings dark, odd rings light: the middle module and the
            // outermost finder ring are dark.
            setBit(x, y, ringOf(x, y) % 2 == 0 ? CELL_DARK : CELL_LIGHT);
        }
    }
}

void Bitmap::addOrientationBits() {
    const int16_t ring = static_cast<int16_t>(finderRadius(compact_) + 1);  // the ring around the finder
    const auto at = [](int v) { return static_cast<int16_t>(v); };
    // Top left: three dark cells.
    setBit(at(-ring), at(-ring), CELL_DARK);
    setBit(at(-ring + 1), at(-ring), CELL_DARK);
    setBit(at(-ring), at(-ring + 1), CELL_DARK);
    // Top right: two dark, one light.
    setBit(at(ring), at(-ring), CELL_DARK);
    setBit(at(ring), at(-ring + 1), CELL_DARK);
    setBit(at(ring - 1), at(-ring), CELL_LIGHT);
    // Bottom right: one dark, two light.
    setBit(at(ring), at(ring - 1), CELL_DARK);
    setBit(at(ring), at(ring), CELL_LIGHT);
    setBit(at(ring - 1), at(ring), CELL_LIGHT);
    // Bottom left: three light cells.
    setBit(at(-ring), at(ring), CELL_LIGHT);
    setBit(at(-ring + 1), at(ring), CELL_LIGHT);
    setBit(at(-ring), at(ring - 1), CELL_LIGHT);
}

void Bitmap::addGrids() {
    // Every row and column at a multiple of 16 from the middle, dark where
    // x + y is even.  Columns are visited in order; inside a column that is
    // not a grid line only the grid rows are touched.
    const int32_t firstGridRow = -((-int32_t{minY_}) / 16) * 16;  // smallest multiple of 16 >= MinY
    for (int32_t x = minX_; x <= maxX_; ++x) {
        const bool gridColumn = x % 16 == 0;
        const int32_t step = gridColumn ? 1 : 16;
        const int32_t start = gridColumn ? int32_t{minY_} : firstGridRow;
        for (int32_t y = start; y <= maxY_; y += step) {
            setBit(static_cast<int16_t>(x), static_cast<int16_t>(y),
                   (x + y) % 2 == 0 ? CELL_GRID_DARK : CELL_GRID_LIGHT);
        }
    }
}

}  // namespace kestrin
