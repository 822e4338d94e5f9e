// The symbol drawn with Unicode half blocks: each character cell holds two
// module rows (upper half U+2580, lower half U+2584, full block U+2588,
// space), with a light quiet zone around the symbol.
#pragma once

#include <string>

#include "picture_defaults.h"
#include "writers/module_grid.h"

namespace kestrin::cli {

struct TerminalStyle {
    int quietZone = QUIET_ZONE_DEFAULT;  // light modules on each side
    bool colour = false;  // wrap each line in black-on-white escapes
    // Blocks for the light modules and the quiet zone, for light text on a
    // dark background; with colour, white ink on black paper.
    bool invert = false;
};

std::string renderHalfBlocks(const ModuleGrid& grid, const TerminalStyle& style = {});

}  // namespace kestrin::cli
