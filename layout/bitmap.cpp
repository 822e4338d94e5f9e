/*
 * Builds the blank matrix of a symbol and gives checked access to its cells by coordinates centred
 * on the finder. Initialization validates both sides, sets the bounds and clears the cells, then
 * draws the patterns, whose writes depend on those bounds. Checked reads and writes share one
 * conversion from signed coordinates to a row-major index, which throws outside the matrix.
 */
#include "kestrin/layout/bitmap.h"

#include <cmath>
#include <string>

#include "kestrin/core/error.h"
#include "walks.h"

namespace kestrin {

namespace {

// Nearest integer, halves to the even neighbour, whatever the floating-point
// environment's rounding mode is.
int16_t roundHalfEven(double v) {
    const double down = std::floor(v);
    const double diff = v - down;
    double r = down;
    if (diff > 0.5) {
        r = down + 1.0;
    } else if (diff == 0.5) {
        // fmod of a negative odd value is -1, so testing against 0 works for both signs: -6.5
        // floors to -7, which is odd, and gives -6.
        r = std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
    }
    return static_cast<int16_t>(r);
}

void checkSize(const char* what, int32_t v) {
    if (v < 0 || v > 32767) {
        throwError(ErrorKind::InvalidArgument, std::string("invalid argument: initBitmap ") + what +
                                                   " must be 0..32767, got " + std::to_string(v));
    }
}

}  // namespace

void Bitmap::initBitmap(int32_t w, int32_t h, bool compact) {
    // Both sides are checked before anything changes, so a rejected size leaves the earlier matrix
    // intact; a size too small for the patterns throws only after it is gone.
    checkSize("width", w);
    checkSize("height", h);
    drawPatterns(w, h, compact);
}

// Writes through this pointer bypass indexOf, and a later setBounds may invalidate it.
int16_t* cellsOf(Bitmap& bitmap) noexcept { return bitmap.cells_.data(); }

void Bitmap::setBounds(int32_t w, int32_t h, bool compact) {
    compact_ = compact;
    width_ = w;
    height_ = h;
    // The cells start as CELL_FREE; this also discards any earlier matrix.
    cells_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), CELL_FREE);

    // -(n - 1) / 2 .. (n - 1) / 2: exact for odd sizes; for even ones the
    // halves go to the even neighbour (14 gives -6 .. 6 in a 14-cell matrix).
    minY_ = roundHalfEven(-(h - 1) / 2.0);
    minX_ = roundHalfEven(-(w - 1) / 2.0);
    maxY_ = roundHalfEven((h - 1) / 2.0);
    maxX_ = roundHalfEven((w - 1) / 2.0);
}

void Bitmap::drawPatterns(int32_t w, int32_t h, bool compact) {
    setBounds(w, h, compact);
    addFinder();
    addOrientationBits();
    // Grid lines through the centre replace finder cells with grid values of the same shade: (0,
    // 3) is light either way.
    if (!compact_) addGrids();
}

std::size_t Bitmap::indexOf(int16_t x, int16_t y) const {
    const int32_t column = int32_t{x} - minX_;
    const int32_t row = int32_t{y} - minY_;
    // The test uses the matrix size, not maxX_ or maxY_: with 14 cells, x = 7 is column 13 and
    // passes.
    if (column < 0 || column >= width_ || row < 0 || row >= height_) {
        throwError(ErrorKind::Subscript,
                   "subscript out of range: cell (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") has matrix index (" + std::to_string(column) + ", " + std::to_string(row) +
                       "), outside the " + std::to_string(width_) + " x " + std::to_string(height_) +
                       " matrix");
    }
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(column);
}

void Bitmap::setBit(int16_t x, int16_t y, int16_t value) { cells_[indexOf(x, y)] = value; }

int16_t Bitmap::getBit(int16_t x, int16_t y) const { return cells_[indexOf(x, y)]; }

}  // namespace kestrin
