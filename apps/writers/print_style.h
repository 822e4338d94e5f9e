// What the print writers (EPS, PDF) need beside the modules: the page is
// the symbol plus its margin, measured in points (1/72 inch).
#pragma once

#include <cstdint>
#include <string>

#include "kestrin/picture/color.h"
#include "writers/module_grid.h"

namespace kestrin::cli {

struct PrintStyle {
    double marginModules = 0;     // light border on each side, in modules
    double pointsPerModule = 1;   // side of one module on the page
    runtime::OleColor dark = runtime::COLOR_BLACK;
    runtime::OleColor light = runtime::COLOR_WHITE;
    uint8_t lightAlpha = 255;     // 0: no background is painted
};

// A figure for a page description: at most four decimals, no trailing
// zeros ("12.5", "3").
std::string printNumber(double value);

// "r g b" of a colour, each 0 to 1.
std::string printColour(runtime::OleColor colour);

// Every dark run as "x y n" and `op` ("x y n R"), eight to a line.
std::string printRuns(const ModuleGrid& grid, const std::string& op);

}  // namespace kestrin::cli
