// A symbol's modules in one of the formats of the table (formats.h),
// through the command line's writers: `module` pixels per module and a
// light quiet zone of `quietZone` modules on every side.
#pragma once

#include <string>

#include "kestrin/picture/color.h"
#include "formats.h"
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

// checkStyle's errors, then the format's bytes (text for txt and term).
std::string renderFormat(cli::Format format, const cli::ModuleGrid& grid, const PictureStyle& style);
std::string renderPng(const cli::ModuleGrid& grid, const PictureStyle& style);
std::string renderSvg(const cli::ModuleGrid& grid, const PictureStyle& style);

}  // namespace kestrin::python
