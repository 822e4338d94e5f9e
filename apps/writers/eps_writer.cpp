#include "writers/eps_writer.h"

#include <cmath>

namespace kestrin::cli {

std::string renderEps(const ModuleGrid& grid, const PrintStyle& style) {
    const double s = style.pointsPerModule;
    const double side = (grid.size + 2 * style.marginModules) * s;
    const std::string w = printNumber(side);
    std::string out;
    out += "%!PS-Adobe-3.0 EPSF-3.0\n";
    out += "%%BoundingBox: 0 0 " + std::to_string(static_cast<long>(std::ceil(side))) + " " +
           std::to_string(static_cast<long>(std::ceil(side))) + "\n";
    out += "%%HiResBoundingBox: 0 0 " + w + " " + w + "\n";
    out += "%%Title: Aztec Code\n%%Creator: kestrin\n%%LanguageLevel: 2\n%%EndComments\n";
    out += "save\n";
    if (style.lightAlpha > 0) out += printColour(style.light) + " setrgbcolor 0 0 " + w + " " + w + " rectfill\n";
    // Module units from the symbol's top-left corner, y downwards.
    const double offset = style.marginModules * s;
    out += printNumber(offset) + " " + printNumber(side - offset) + " translate " + printNumber(s) + " " +
           printNumber(-s) + " scale\n";
    // x y n R: a run of n modules; one path, one fill, no seams between runs.
    out += "/R { 3 1 roll moveto dup 0 rlineto 0 1 rlineto neg 0 rlineto closepath } bind def\n";
    out += printColour(style.dark) + " setrgbcolor newpath\n";
    out += printRuns(grid, "R");
    out += "fill\nrestore\nshowpage\n%%EOF\n";
    return out;
}

}  // namespace kestrin::cli
