// The symbol as a one-page PDF: one filled path of the dark runs in module
// units (a Flate-compressed content stream), over a background square
// that may be partly or wholly transparent.
#pragma once

#include <string>

#include "writers/module_grid.h"
#include "writers/print_style.h"

namespace kestrin::cli {

// kestrin::Error (Io) when zlib fails.
std::string renderPdf(const ModuleGrid& grid, const PrintStyle& style);

}  // namespace kestrin::cli
