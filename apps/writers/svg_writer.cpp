#include "writers/svg_writer.h"

#include <charconv>
#include <cstdio>

namespace kestrin::cli {

namespace {

// A number with no trailing zeros ("7.5", "30").
std::string number(double v) {
    char buffer[32];
    // Six significant digits; %g drops the trailing zeros itself.
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

}  // namespace

std::string hexColour(runtime::OleColor colour) {
    // Holds "#", six digits and the terminator, so each component must stay within 0 to 255.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", runtime::redOf(colour), runtime::greenOf(colour),
                  runtime::blueOf(colour));
    return buffer;
}

std::string renderSvg(const ModuleGrid& grid, const SvgStyle& style) {
    const double m = style.marginModules;
    const double side = grid.size + 2 * m;
    std::string px = number(style.pixelSide > 0 ? style.pixelSide : side);
    if (style.dpi > 0) px = number((style.pixelSide > 0 ? style.pixelSide : side) * 25.4 / style.dpi) + "mm";

    // One subpath per horizontal run of dark modules, "M3 7h2v1h-2z", each
    // written in one piece (a string append per number costs more than the
    // digits where the standard library is not inlined, as in WebAssembly).
    std::string path;
    path.reserve(static_cast<std::size_t>(grid.size) * static_cast<std::size_t>(grid.size) * 2);
    for (const DarkRun& r : darkRuns(grid)) {
        char buffer[64];
        char* const end = buffer + sizeof buffer;
        char* p = buffer;
        *p++ = 'M';
        p = std::to_chars(p, end, r.x).ptr;
        *p++ = ' ';
        p = std::to_chars(p, end, r.y).ptr;
        *p++ = 'h';
        p = std::to_chars(p, end, r.length).ptr;
        for (const char c : {'v', '1', 'h', '-'}) *p++ = c;
        p = std::to_chars(p, end, r.length).ptr;
        *p++ = 'z';
        path.append(buffer, static_cast<std::size_t>(p - buffer));
    }

    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + px + "\" height=\"" + px +
           "\" viewBox=\"" + number(-m) + " " + number(-m) + " " + number(side) + " " + number(side) +
           "\" shape-rendering=\"crispEdges\">\n";
    out += "<title>Aztec Code</title>\n";
    if (style.lightAlpha > 0) {
        out += "<rect x=\"" + number(-m) + "\" y=\"" + number(-m) + "\" width=\"" + number(side) +
               "\" height=\"" + number(side) + "\" fill=\"" + hexColour(style.light) + "\"";
        if (style.lightAlpha < 255) out += " fill-opacity=\"" + number(style.lightAlpha / 255.0) + "\"";
        out += "/>\n";
    }
    out += "<path fill=\"" + hexColour(style.dark) + "\" d=\"" + path + "\"/>\n";
    out += "</svg>\n";
    return out;
}

}  // namespace kestrin::cli
