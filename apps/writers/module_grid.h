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

// A horizontal run of dark modules: `length` modules from (x, y).
struct DarkRun {
    int x = 0;
    int y = 0;
    int length = 0;
};

// The dark runs row by row, top row first: the shapes the vector writers
// draw (SVG, EPS, PDF).
std::vector<DarkRun> darkRuns(const ModuleGrid& grid);

// The grid turned clockwise by 0, 90, 180 or 270 degrees.
ModuleGrid rotated(const ModuleGrid& grid, int degrees);

// The negative: dark and light swapped.
ModuleGrid inverted(const ModuleGrid& grid);

// Columns MinX..MaxX and rows MinY..MaxY of the matrix, as the control
// paints them: a cell is dark when Bitmap::isBlack says so.
ModuleGrid gridOf(const Bitmap& bitmap);

}  // namespace kestrin::cli
