// PNG bytes of a symbol's modules for the WebAssembly build, laid out as the
// command line's direct path lays them out (writers/png_writer.h: 1-bit grey
// for black on white, a 1-bit palette otherwise, unfiltered rows) and
// compressed by the zlib stream of deflate.h, since the build has no zlib.
#pragma once

#include <string>

#include "writers/module_grid.h"
#include "writers/png_writer.h"

namespace kestrin::wasm {

// InvalidArgument for a module below 1, a negative margin, an empty grid or
// a picture beyond the control's surface bounds, as encodeSymbolPng.
std::string symbolPng(const cli::ModuleGrid& grid, const cli::PngStyle& style);

}  // namespace kestrin::wasm
