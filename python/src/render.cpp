#include "render.h"

#include <cstdint>

#include "kestrin/core/error.h"
#include "kestrin/runtime/picture.h"
#include "kestrin/runtime/surface.h"
#include "writers/png_writer.h"
#include "writers/svg_writer.h"

namespace kestrin::python {

void checkStyle(const cli::ModuleGrid& grid, const PictureStyle& style) {
    if (style.module < 1 || style.module > 200) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: module " + std::to_string(style.module) + " is outside 1 to 200 pixels");
    }
    if (style.quietZone < 0 || style.quietZone > 1000) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: quiet_zone " + std::to_string(style.quietZone) +
                                                   " is outside 0 to 1000 modules");
    }
    const int64_t side = (int64_t{grid.size} + 2 * int64_t{style.quietZone}) * style.module;
    if (side * side > runtime::Surface::MAX_PIXELS) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: a picture of " + std::to_string(side) + "x" +
                                                   std::to_string(side) + " pixels is too large (at most " +
                                                   std::to_string(runtime::Surface::MAX_PIXELS) + " pixels)");
    }
}

std::string renderPng(const cli::ModuleGrid& grid, const PictureStyle& style) {
    checkStyle(grid, style);
    const int32_t m = style.module;
    const int32_t border = style.quietZone * m;
    const int32_t side = (grid.size + 2 * style.quietZone) * m;
    runtime::Picture picture;
    picture.width = side;
    picture.height = side;
    picture.pixels.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), style.light);
    for (int y = 0; y < grid.size; ++y) {
        runtime::OleColor* row =
            picture.pixels.data() + static_cast<std::size_t>(border + y * m) * static_cast<std::size_t>(side);
        for (int x = 0; x < grid.size; ++x) {
            if (!grid.at(x, y)) continue;
            for (int k = 0; k < m; ++k) row[border + x * m + k] = style.dark;
        }
        // The other pixel rows of this module row are copies of the first.
        for (int k = 1; k < m; ++k) {
            std::copy(row, row + side, row + static_cast<std::size_t>(k) * static_cast<std::size_t>(side));
        }
    }
    return cli::encodePng(picture);
}

std::string renderSvg(const cli::ModuleGrid& grid, const PictureStyle& style) {
    checkStyle(grid, style);
    cli::SvgStyle svg;
    svg.marginModules = style.quietZone;
    svg.pixelSide = (grid.size + 2 * style.quietZone) * style.module;
    svg.dark = style.dark;
    svg.light = style.light;
    return cli::renderSvg(grid, svg);
}

}  // namespace kestrin::python
