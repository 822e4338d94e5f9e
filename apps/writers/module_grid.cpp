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
    grid.dark.resize(static_cast<std::size_t>(grid.size) * static_cast<std::size_t>(grid.size));
    std::size_t i = 0;
    for (int y = minY; y <= maxY; ++y) {
        for (int x = minX; x <= maxX; ++x) {
            grid.dark[i++] =
                Bitmap::isBlack(bitmap.getValueAt(static_cast<int16_t>(x), static_cast<int16_t>(y))) ? 1 : 0;
        }
    }
    return grid;
}

}  // namespace kestrin::cli
