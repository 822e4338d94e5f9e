// The symbol as SVG: a background square and one path of dark modules, in
// module units (viewBox), drawn with crisp edges so that it scales without
// blur.  The margin is given in modules; width and height in pixels.
#pragma once

#include <cstdint>
#include <string>

#include "kestrin/picture/color.h"
#include "writers/module_grid.h"

namespace kestrin::cli {

struct SvgStyle {
    double marginModules = 0;  // light border on each side, in modules
    double pixelSide = 0;      // width and height attributes; 0 = in modules
    runtime::OleColor dark = runtime::COLOR_BLACK;
    runtime::OleColor light = runtime::COLOR_WHITE;
    uint8_t lightAlpha = 255;  // 0: no background square
    double dpi = 0;            // above 0: width and height in millimetres
};

std::string renderSvg(const ModuleGrid& grid, const SvgStyle& style);

// "#RRGGBB" of an OLE colour.
std::string hexColour(runtime::OleColor colour);

}  // namespace kestrin::cli
