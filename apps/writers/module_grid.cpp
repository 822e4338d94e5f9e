#include "writers/module_grid.h"

namespace kestrin::cli {

ModuleGrid gridOf(const Bitmap& bitmap) {
    ModuleGrid grid;
    const int minX = bitmap.MinX(), maxX = bitmap.MaxX(), minY = bitmap.MinY(), maxY = bitmap.MaxY();
    grid.size = maxX - minX + 1;
    const int rows = maxY - minY + 1;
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

}  // namespace kestrin::cli
