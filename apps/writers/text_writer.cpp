/*
 * Writes the grid row by row into a string reserved at its final length, size + 1 characters a row
 * with the newline.
 */
#include "writers/text_writer.h"

namespace kestrin::cli {

std::string renderText(const ModuleGrid& grid) {
    std::string out;
    out.reserve(static_cast<std::size_t>(grid.size) * static_cast<std::size_t>(grid.size + 1));
    for (int y = 0; y < grid.size; ++y) {
        for (int x = 0; x < grid.size; ++x) out += grid.at(x, y) ? '1' : '0';
        out += '\n';
    }
    return out;
}

}  // namespace kestrin::cli
