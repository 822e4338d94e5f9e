// Symbols as PNG bytes, in memory.
//
// Two routines that give the same pixels:
// - encodePng: a painted picture (the control's surface) through libpng,
//   1-bit greyscale when every pixel is black or white, 8-bit RGB
//   otherwise, and a palette with transparency when one colour is to be
//   translucent.  It serves any picture; it is the reference.
// - encodeSymbolPng: the direct path for a plain picture (two colours,
//   nothing drawn but the modules), made straight from the matrix at the
//   module size without painting a surface: 1-bit greyscale for black on
//   white, a 1-bit palette otherwise (and for a translucent background).
//   Each thread keeps one zlib stream and resets it for every picture.  The
//   command line, the service and the Python module use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kestrin/picture/color.h"
#include "kestrin/picture/picture.h"
#include "writers/module_grid.h"

namespace kestrin::cli {

// What the pixels alone do not say.
struct PngOptions {
    double dpi = 0;  // written as pHYs (dots per metre, rounded) when above 0
    // Pixels of this colour get the opacity `alpha` (tRNS of a palette).
    std::optional<runtime::OleColor> translucent;
    uint8_t alpha = 255;
};

// kestrin::Error (Io) when libpng fails.
std::string encodePng(const runtime::Picture& picture, const PngOptions& options = {});

// The picture of a symbol as the control paints it: `margin` pixels of the
// light colour on every side, each module `module` pixels square.
struct PngStyle {
    int32_t module = 1;                              // pixels per module side, 1 or more
    int32_t margin = 0;                              // pixels, 0 or more
    runtime::OleColor dark = runtime::COLOR_BLACK;   // the modules (only the low 24 bits count)
    runtime::OleColor light = runtime::COLOR_WHITE;  // background and margin
    uint8_t lightAlpha = 255;                        // the light colour's opacity
    double dpi = 0;                                  // written as pHYs (dots per metre, rounded) when above 0
};

// zlib's settings for the direct path.  The default is what measured best
// for barcodes (see bench/png_strategy.cpp).
struct PngCompression {
    int level;
    int strategy;  // Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE, ...
    int memLevel;
};
PngCompression defaultPngCompression() noexcept;

// InvalidArgument error for a module below 1, a negative margin, an empty
// grid, or a picture over 32767 pixels a side or 2^25 pixels in all (the
// control's surface bounds).
std::string encodeSymbolPng(const ModuleGrid& grid, const PngStyle& style);
std::string encodeSymbolPng(const ModuleGrid& grid, const PngStyle& style, const PngCompression& compression);

}  // namespace kestrin::cli
