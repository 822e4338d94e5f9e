/*
 * Turns a grid of modules and a picture style into the bytes of one output format. The style is
 * checked before the drawing is filled in, so a bad one raises its error before any writer runs.
 */
#include "render.h"

#include <cstdint>

#include "formats.h"
#include "request_encoder.h"
#include "settings.h"

#include "kestrin/core/error.h"
#include "kestrin/picture/picture.h"

namespace kestrin::python {

void checkStyle(const cli::ModuleGrid& grid, const PictureStyle& style) {
    frontend::checkedWhole(frontend::SettingId::Module, style.module);
    frontend::checkedWhole(frontend::SettingId::QuietZone, style.quietZone);
    // Widened to 64 bits before multiplying: 15 modules, a quiet zone of 2 and 8 pixels per module
    // give (15 + 4) * 8 = 152.
    const int64_t side = (int64_t{grid.size} + 2 * int64_t{style.quietZone}) * style.module;
    frontend::checkPictureSide(side, style.module, side, runtime::Picture::MAX_PIXELS);
}

std::string renderFormat(cli::Format format, const cli::ModuleGrid& grid, const PictureStyle& style) {
    checkStyle(grid, style);
    cli::Drawing d;
    d.grid = grid;
    d.module = style.module;
    // In pixels, whereas the terminal's quiet zone below stays in modules.
    d.margin = style.quietZone * style.module;
    d.dark = style.dark;
    d.light = style.light;
    d.terminal.quietZone = style.quietZone;
    return cli::writeFormat(format, d);
}

std::string renderPng(const cli::ModuleGrid& grid, const PictureStyle& style) {
    return renderFormat(cli::Format::Png, grid, style);
}

std::string renderSvg(const cli::ModuleGrid& grid, const PictureStyle& style) {
    return renderFormat(cli::Format::Svg, grid, style);
}

}  // namespace kestrin::python
