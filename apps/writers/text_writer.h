// The symbol as text: one line per module row, top row first, '1' for a
// dark module and '0' for a light one; no margin.
#pragma once

#include <string>

#include "writers/module_grid.h"

namespace kestrin::cli {

std::string renderText(const ModuleGrid& grid);

}  // namespace kestrin::cli
