// The picture files kestrin writes, read back: PNG and BMP as grey images,
// the SVG (one path of module runs) and the rows of 0 and 1 as the modules
// they hold.  `name` names the file in errors: InvalidArgument
// (kestrin::Error) for a file of the format that cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "verify/grey_image.h"

namespace kestrin::verify {

// PNG through libpng's simplified reader; a transparent background is
// read as white paper.
GreyImage readPng(const std::string& bytes, const std::string& name);

// BMP of 1, 8, 24 or 32 bits, uncompressed, bottom-up or top-down.
GreyImage readBmp(const std::string& bytes, const std::string& name);

// One row of dark modules: `length` modules from (x, y) rightwards.
struct ModuleRun {
    int x = 0, y = 0, length = 0;
};

// A picture drawn in modules: its top-left corner and size in module units
// (the symbol's first module at 0, 0; the margin around it), its dark runs
// and the greys of its light and dark modules.
struct ModulePicture {
    double left = 0, top = 0;
    double width = 0, height = 0;
    std::vector<ModuleRun> runs;
    uint8_t light = 255, dark = 0;

    // The symbol's side in modules, the margin left out.
    int symbolSide() const noexcept;
};

// The SVG the writer makes: a viewBox in modules "-m -m side side", an
// optional background rect, and one path of runs "M<x> <y>h<n>v1h-<n>z".
ModulePicture readSvg(const std::string& svg, const std::string& name);

// Rows of '0' and '1', dark = 1, square; a quiet zone of QUIET_MODULES
// light modules is put around them.
inline constexpr int QUIET_MODULES = 4;
ModulePicture readRows(const std::string& text, const std::string& name);

// The picture at `modulePixels` pixels a module.
GreyImage draw(const ModulePicture& picture, int modulePixels);

}  // namespace kestrin::verify
