#include "render.h"

#include <cstdint>

#include "kestrin/core/error.h"
#include "kestrin/runtime/picture.h"
#include "kestrin/runtime/surface.h"
#include "writers/png_writer.h"
#include "writers/svg_writer.h"

namespace kestrin::python {

void checkStyle(const cli::ModuleGrid& grid, const PictureStyle& style) {
    if (style.module < cli::MODULE_MIN || style.module > cli::MODULE_MAX) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: module " + std::to_string(style.module) +
                                                   " is outside " + cli::moduleRange());
    }
    if (style.quietZone < cli::QUIET_ZONE_MIN || style.quietZone > cli::QUIET_ZONE_MAX) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: quiet_zone " +
                                                   std::to_string(style.quietZone) + " is outside " +
                                                   cli::quietZoneRange());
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
    // The direct PNG path: rows straight from the matrix, one zlib stream per thread.
    cli::PngStyle png;
    png.module = style.module;
    png.margin = style.quietZone * style.module;
    png.dark = style.dark;
    png.light = style.light;
    return cli::encodeSymbolPng(grid, png);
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
