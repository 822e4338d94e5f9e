// Bitmap: the square module matrix of one symbol, addressed by coordinates
// centred on the middle module (x to the right, y downward).
//
// The members that draw and place are the reference routines, cell by cell
// through the checked access.  The pipeline builds its matrices with the one
// fast path, placeSymbol (layout/place_symbol.h), which a test holds equal
// to them for every symbol shape.
#pragma once

#include <cstdint>

#include "kestrin/core/bitstring.h"
#include "kestrin/core/export.h"
#include "kestrin/core/small_vector.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

enum CellCode : int16_t {
    CELL_FREE = -1,       // not written
    CELL_LIGHT = 0,
    CELL_DARK = 1,
    CELL_GRID_LIGHT = 2,  // reference grid
    CELL_GRID_DARK = 3,
};

class Bitmap {
public:
    Bitmap() = default;

    // Sizes the matrix (w x h cells, every cell CELL_FREE), computes the
    // bounds -(w-1)/2 .. (w-1)/2 rounded half to even, and draws the finder,
    // the orientation marks and, unless compact, the reference grid.
    // w and h must be 0..32767 (invalid argument otherwise); a matrix too
    // small for the patterns is a subscript error.
    void initBitmap(int32_t w, int32_t h, bool compact);

    // True for the dark codes 1 and 3.
    static bool isBlack(int16_t v) noexcept { return v == CELL_DARK || v == CELL_GRID_DARK; }

    // Cell access; a coordinate whose matrix index (x - MinX, y - MinY)
    // falls outside the matrix is a subscript error and writes nothing.
    void setBit(int16_t x, int16_t y, int16_t value);
    int16_t getBit(int16_t x, int16_t y) const;
    int16_t getValueAt(int16_t x, int16_t y) const { return getBit(x, y); }

    int16_t MaxX() const noexcept { return maxX_; }
    int16_t MaxY() const noexcept { return maxY_; }
    int16_t MinX() const noexcept { return minX_; }
    int16_t MinY() const noexcept { return minY_; }

    // Fixed patterns (called by initBitmap).
    void addFinder();
    void addOrientationBits();
    void addGrids();

    // Has no observable effect; kept because it is an interface member.
    void debugprint() const noexcept {}

    // Writes the mode message (28 or 40 bits, taken from the front of bs,
    // which ends empty) into the ring around the finder, stepping over grid
    // cells.  A ring cell outside the matrix is a subscript error; the bits
    // taken until then are gone from bs and their cells written.
    void placeModeMessage(Bitstring& bs, bool compact);

    // Fills the data layers from the back of bs, innermost layer first,
    // domino by domino; cells left when bs runs out are light, bits that do
    // not fit stay at the front of bs.  A layer cell outside the matrix is a
    // subscript error, raised after its bit was taken.
    void placeDominos(Bitstring& bs, bool compact);

    // ---- direct access --------------------------------------------------------
    int32_t matrixWidth() const noexcept { return width_; }
    int32_t matrixHeight() const noexcept { return height_; }
    bool compact() const noexcept { return compact_; }
    // Cell by matrix index (column, row), unchecked.
    int16_t cellAt(int32_t column, int32_t row) const noexcept {
        return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                      static_cast<std::size_t>(column)];
    }

    friend bool operator==(const Bitmap&, const Bitmap&) = default;

private:
    // Direct writes for the layout's walks and fast path (layout/walks.h).
    friend int16_t* cellsOf(Bitmap& bitmap) noexcept;

    std::size_t indexOf(int16_t x, int16_t y) const;  // checked
    void setBounds(int32_t w, int32_t h, bool compact);     // size, bounds, all cells free
    void drawPatterns(int32_t w, int32_t h, bool compact);  // setBounds and the fixed patterns

    bool compact_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int16_t minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
    // Row-major: index row * width + column.  Matrices up to 19 x 19 (the
    // one-layer full-range and two-layer compact symbols) stay inside the
    // object.
    static constexpr std::size_t kInlineCells = 19 * 19;
    SmallVector<int16_t, kInlineCells> cells_;
};

}  // namespace kestrin
KESTRIN_PUBLIC_END
