#include "writers/svg_writer.h"

#include <cstdio>

namespace kestrin::cli {

namespace {

// A number with no trailing zeros ("7.5", "30").
std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

}  // namespace

std::string hexColour(runtime::OleColor colour) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", runtime::redOf(colour), runtime::greenOf(colour),
                  runtime::blueOf(colour));
    return buffer;
}

std::string renderSvg(const ModuleGrid& grid, const SvgStyle& style) {
    const double m = style.marginModules;
    const double side = grid.size + 2 * m;
    const std::string px = number(style.pixelSide > 0 ? style.pixelSide : side);

    // One subpath per horizontal run of dark modules.
    std::string path;
    path.reserve(static_cast<std::size_t>(grid.size) * static_cast<std::size_t>(grid.size) * 2);
    for (int y = 0; y < grid.size; ++y) {
        int x = 0;
        while (x < grid.size) {
            if (!grid.at(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < grid.size && grid.at(x, y)) ++x;
            const std::string run = std::to_string(x - start);
            path += "M" + std::to_string(start) + " " + std::to_string(y) + "h" + run + "v1h-" + run + "z";
        }
    }

    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + px + "\" height=\"" + px +
           "\" viewBox=\"" + number(-m) + " " + number(-m) + " " + number(side) + " " + number(side) +
           "\" shape-rendering=\"crispEdges\">\n";
    out += "<title>Aztec Code</title>\n";
    out += "<rect x=\"" + number(-m) + "\" y=\"" + number(-m) + "\" width=\"" + number(side) +
           "\" height=\"" + number(side) + "\" fill=\"" + hexColour(style.light) + "\"/>\n";
    out += "<path fill=\"" + hexColour(style.dark) + "\" d=\"" + path + "\"/>\n";
    out += "</svg>\n";
    return out;
}

}  // namespace kestrin::cli
