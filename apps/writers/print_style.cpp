#include "writers/print_style.h"

#include <cmath>
#include <cstdio>

namespace kestrin::cli {

std::string printNumber(double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    std::string s = buffer;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

std::string printColour(runtime::OleColor colour) {
    return printNumber(runtime::redOf(colour) / 255.0) + " " + printNumber(runtime::greenOf(colour) / 255.0) +
           " " + printNumber(runtime::blueOf(colour) / 255.0);
}

}  // namespace kestrin::cli
