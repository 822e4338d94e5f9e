/*
 * Formats numbers, colours and dark runs as text for a page description. Colours go through
 * printNumber, so they share its rounding and trimming.
 */
#include "writers/print_style.h"

#include <cmath>
#include <cstdio>

namespace kestrin::cli {

std::string printNumber(double value) {
    char buffer[48];
    // The fixed decimals guarantee a point at which the zero trimming stops: 100 becomes
    // "100.0000", then "100." and "100".
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    std::string s = buffer;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    // -0.00001 rounds to "-0.0000", which trims to "-0".
    if (s == "-0") s = "0";
    return s;
}

std::string printColour(runtime::OleColor colour) {
    return printNumber(runtime::redOf(colour) / 255.0) + " " + printNumber(runtime::greenOf(colour) / 255.0) +
           " " + printNumber(runtime::blueOf(colour) / 255.0);
}

std::string printRuns(const ModuleGrid& grid, const std::string& op) {
    std::string out;
    std::size_t onLine = 0;
    for (const DarkRun& r : darkRuns(grid)) {
        out.append(std::to_string(r.x)).append(" ").append(std::to_string(r.y)).append(" ");
        out.append(std::to_string(r.length)).append(" ").append(op);
        out += ++onLine % 8 == 0 ? '\n' : ' ';
    }
    return out;
}

}  // namespace kestrin::cli
