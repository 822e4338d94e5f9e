// The symbol as Encapsulated PostScript: one filled path of the dark runs
// in module units, over a background square unless it is transparent.
#pragma once

#include <string>

#include "writers/module_grid.h"
#include "writers/print_style.h"

namespace kestrin::cli {

// PostScript has no transparency: a background with lightAlpha above 0
// is painted opaque (the options refuse partial opacity for EPS).
std::string renderEps(const ModuleGrid& grid, const PrintStyle& style);

}  // namespace kestrin::cli
