// The painted area of a symbol matrix as plain modules, for the writers that
// work in modules rather than pixels (SVG, text, terminal).
#pragma once

#include <cstdint>
#include <vector>

#include "kestrin/layout/bitmap.h"

namespace kestrin::cli {

struct ModuleGrid {
    int size = 0;               // modules per side
    std::vector<uint8_t> dark;  // row-major, 1 = dark, row 0 at the top

    bool at(int x, int y) const noexcept {
        return dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                    static_cast<std::size_t>(x)] != 0;
    }
};

// Columns MinX..MaxX and rows MinY..MaxY of the matrix, as the control
// paints them: a cell is dark when Bitmap::isBlack says so.
ModuleGrid gridOf(const Bitmap& bitmap);

}  // namespace kestrin::cli
