/*
 * Copies the painted part of a bitmap into a square grid of 0 and 1 bytes, and derives runs,
 * turned grids and negatives from such a grid. The derived results are new objects, so the source
 * grid stays as it was. A grid of size 0 with no cells stands for a bitmap that could not be read,
 * and the loops here then do nothing.
 */
#include "writers/module_grid.h"

namespace kestrin::cli {

ModuleGrid gridOf(const Bitmap& bitmap) {
    ModuleGrid grid;
    const int minX = bitmap.MinX(), maxX = bitmap.MaxX(), minY = bitmap.MinY(), maxY = bitmap.MaxY();
    grid.size = maxX - minX + 1;
    const int rows = maxY - minY + 1;
    // Only a square area is accepted, since the grid keeps one size for both directions.
    if (grid.size <= 0 || rows != grid.size) {
        grid.size = 0;
        return grid;
    }
    // The painted area starts at matrix cell (0, 0) (MinX, MinY) and lies
    // inside the matrix, so the cells are read without a check each.
    if (grid.size > bitmap.matrixWidth() || rows > bitmap.matrixHeight()) {
        grid.size = 0;
        return grid;
    }
    const auto n = static_cast<std::size_t>(grid.size);
    grid.dark.resize(n * n);
    uint8_t* out = grid.dark.data();
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < grid.size; ++column) *out++ = Bitmap::isBlack(bitmap.cellAt(column, row)) ? 1 : 0;
    }
    return grid;
}

std::vector<DarkRun> darkRuns(const ModuleGrid& grid) {
    std::vector<DarkRun> runs;
    for (int y = 0; y < grid.size; ++y) {
        int x = 0;
        while (x < grid.size) {
            if (!grid.at(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < grid.size && grid.at(x, y)) ++x;
            runs.push_back({start, y, x - start});
        }
    }
    return runs;
}

ModuleGrid rotated(const ModuleGrid& grid, int degrees) {
    // Whole quarter turns, brought into 0..3 even for negative angles: -90 gives -1, then 3; 450
    // gives 5, then 1.
    const int turns = ((degrees / 90) % 4 + 4) % 4;
    if (turns == 0) return grid;
    ModuleGrid out;
    out.size = grid.size;
    out.dark.resize(grid.dark.size());
    const int last = grid.size - 1;
    for (int y = 0; y < grid.size; ++y) {
        for (int x = 0; x < grid.size; ++x) {
            // Where module (x, y) lands after the turns, clockwise.
            int tx = x, ty = y;
            // A quarter turn takes (x, y) to (last - y, x): with size 3, (0, 0) goes to (2, 0),
            // then (2, 2). nx holds the new column because ty is overwritten first.
            for (int t = 0; t < turns; ++t) {
                const int nx = last - ty;
                ty = tx;
                tx = nx;
            }
            out.dark[static_cast<std::size_t>(ty) * static_cast<std::size_t>(grid.size) +
                     static_cast<std::size_t>(tx)] = grid.at(x, y) ? 1 : 0;
        }
    }
    return out;
}

ModuleGrid inverted(const ModuleGrid& grid) {
    ModuleGrid out = grid;
    for (uint8_t& d : out.dark) d = d != 0 ? 0 : 1;
    return out;
}

}  // namespace kestrin::cli
