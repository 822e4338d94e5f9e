// A symbol's modules as PNG bytes or SVG text, through the command line's
// writers: `module` pixels per module and a light quiet zone of
// `quietZone` modules on every side.
#pragma once

#include <string>

#include "kestrin/runtime/color.h"
#include "picture_defaults.h"
#include "writers/module_grid.h"

namespace kestrin::python {

struct PictureStyle {
    int module = cli::MODULE_DEFAULT;         // pixels per module (picture_defaults.h)
    int quietZone = cli::QUIET_ZONE_DEFAULT;  // modules of light border on each side
    runtime::OleColor dark = runtime::COLOR_BLACK;
    runtime::OleColor light = runtime::COLOR_WHITE;
};

// Invalid-argument errors for a module or quiet zone out of range or a
// picture beyond 2^25 pixels.
void checkStyle(const cli::ModuleGrid& grid, const PictureStyle& style);

std::string renderPng(const cli::ModuleGrid& grid, const PictureStyle& style);
std::string renderSvg(const cli::ModuleGrid& grid, const PictureStyle& style);

}  // namespace kestrin::python
