#include "verify/symbol_size.h"

#include <algorithm>
#include <cmath>

#include "kestrin/encoder/configurations.h"

namespace kestrin::verify {

std::optional<SymbolSize> measureSymbol(const GreyImage& image, const Reading& reading) {
    if (!reading.found || image.width == 0) return std::nullopt;
    const auto [lo, hi] = std::minmax_element(image.pixels.begin(), image.pixels.end());
    const int threshold = (*lo + *hi) / 2;
    const auto dark = [&](double x, double y) {
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        return ix >= 0 && iy >= 0 && ix < image.width && iy < image.height && image.at(ix, iy) < threshold;
    };
    double cx = 0, cy = 0;
    for (const Point& p : reading.corners) {
        cx += p.x / 4.0;
        cy += p.y / 4.0;
    }
    // The corners the reader gives may sit half a pixel off the centre.
    if (!dark(cx, cy)) {
        bool moved = false;
        for (const double dx : {-1.0, 0.0, 1.0})
            for (const double dy : {-1.0, 0.0, 1.0})
                if (!moved && dark(cx + dx, cy + dy)) {
                    cx += dx;
                    cy += dy;
                    moved = true;
                }
        if (!moved) return std::nullopt;
    }
    const auto run = [&](double dx, double dy) {
        int a = 0, b = 0;
        while (a < image.width && dark(cx - (a + 1) * dx, cy - (a + 1) * dy)) ++a;
        while (b < image.width && dark(cx + (b + 1) * dx, cy + (b + 1) * dy)) ++b;
        return a + b + 1;
    };
    const double module = (run(1, 0) + run(0, 1)) / 2.0;
    double edge = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const Point& a = reading.corners[k];
        const Point& b = reading.corners[(k + 1) % 4];
        edge += std::hypot(b.x - a.x, b.y - a.y) / 4.0;
    }
    // The reader's corners stand on the outermost modules' centres or edges;
    // the side is the nearest in the table to either reading of them.
    const double measured = edge / module;
    // Five modules out on the diagonals: dark orientation marks in a
    // compact symbol, the light ring of a full-range bullseye.
    int darkCorners = 0;
    for (const Point& p : reading.corners) {
        const double dx = p.x - cx, dy = p.y - cy;
        const double half =
            std::hypot(dx, dy) / std::sqrt(2.0) / module;  // modules from the centre to the corner
        if (half <= 5) continue;
        if (dark(cx + dx * 5 / half, cy + dy * 5 / half)) ++darkCorners;
    }
    const bool compact = darkCorners >= 2;
    int16_t best = -1;
    double bestGap = 2.0;
    for (int16_t row = 0; row < CONFIGURATION_COUNT; ++row) {
        if (isCompactConfiguration(row) != compact) continue;
        const int side = symbolConfigs()[static_cast<std::size_t>(row)].width;
        const double gap = std::min(std::abs(side - measured), std::abs(side - 1 - measured));
        if (gap < bestGap) {
            bestGap = gap;
            best = row;
        }
    }
    if (best < 0) return std::nullopt;
    const ConfigRow& c = symbolConfigs()[static_cast<std::size_t>(best)];
    SymbolSize s;
    s.row = best;
    s.compact = compact;
    s.layers = c.layers;
    s.side = c.width;
    s.modulePixels =
        edge / (std::abs(c.width - measured) <= std::abs(c.width - 1 - measured) ? c.width : c.width - 1);
    return s;
}

}  // namespace kestrin::verify
