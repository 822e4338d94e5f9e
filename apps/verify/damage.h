// Print damage, simulated on a picture of a symbol, and the damage margin:
// for each kind, the worst level on a fixed grid at which the picture still
// reads as it did undamaged.
//
//   spread   ink spread: every dark edge moves out by the level, in % of a
//            module (a dilation: a pixel turns dark when its centre is
//            within that distance of a dark pixel's centre)
//   shrink   ink shrink: the same for the light edges (an erosion)
//   blur     a Gaussian blur whose sigma is the level, in % of a module
//   noise    that share of the area flipped dark for light and light for
//            dark, in specks a quarter of a module wide, drawn from a fixed
//            seed, so that the figure is reproducible
//   corner   a light patch over a corner of the symbol, the level its share
//            of the symbol's modules; the margin is that of the worst corner
//
// Pictures whose module is under MIN_MODULE_PIXELS are first enlarged by a
// whole factor (each pixel repeated), so that a share of a module is more
// than a rounding of whole pixels, as far as MAX_ENLARGED_SIDE allows.
// Spread and shrink move edges by whole pixels: at M pixels a module their
// levels take effect in steps of 100/M %.
//
// Each grid is searched by bisection: the level 0 reads, the grid's last
// level is tried first, then the middle of the levels between the last that
// read and the first that did not.  The search takes more damage never to
// read better; it reports a level that read beside the next that did not.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "verify/grey_image.h"
#include "verify/reading.h"

namespace kestrin::verify {

enum class Damage { Spread, Shrink, Blur, Noise, Corner };

struct DamageAxis {
    Damage kind;
    std::string_view name;  // "spread"
    std::string_view unit;  // "% of a module"
    double step;            // the grid: 0, step, 2 step ... last
    double last;
};

std::span<const DamageAxis> damageAxes() noexcept;

inline constexpr double MIN_MODULE_PIXELS = 16;
inline constexpr int MAX_ENLARGED_SIDE = 2400;

// Each pixel repeated `factor` times across and down.
GreyImage enlarged(const GreyImage& image, int factor);

// Where the symbol stands in the picture (the reader's corners, or the
// whole picture) and how large a module is there.
struct SymbolPlace {
    std::array<Point, 4> corners{};
    double modulePixels = 1;
    int side = 0;  // modules
};

// The picture with damage of `kind` at `level` (in the axis's unit);
// `corner` 0 to 3 picks the corner a patch covers.
GreyImage damaged(const GreyImage& image, Damage kind, double level, const SymbolPlace& place,
                  int corner = 0);

struct Margin {
    Damage kind;
    double level = 0;        // the worst level that read
    bool wholeGrid = false;  // the grid's last level read too
    int reads = 0;           // readings the search made
};

// The margin of every axis; `readsTheSame` tells whether a damaged picture
// still reads as the undamaged one did.
std::vector<Margin> damageMargins(const GreyImage& image, const SymbolPlace& place,
                                  const std::function<bool(const GreyImage&)>& readsTheSame);

}  // namespace kestrin::verify
