// Symbols as PNG bytes, in memory.
//
// Two routines that give the same pixels:
// - encodePng: a painted picture (the control's surface) through libpng,
//   1-bit greyscale when every pixel is black or white, 8-bit RGB
//   otherwise, and a palette with transparency when one colour is to be
//   translucent.  It serves any picture; it is the reference.
// - encodeSymbolPng: the direct path for a plain picture (two colours,
//   nothing drawn but the modules), made straight from the matrix at the
//   module size without painting a surface (the layout of
//   writers/png_layout.h), its rows compressed by zlib.  Each thread keeps
//   one zlib stream and resets it for every picture.  The command line, the
//   service and the Python module use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kestrin/picture/color.h"
#include "kestrin/picture/picture.h"
#include "writers/module_grid.h"
#include "writers/png_layout.h"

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

// zlib's settings for the direct path.  The default is what measured best
// for barcodes (see bench/png_strategy.cpp).
struct PngCompression {
    int level;
    int strategy;  // Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE, ...
    int memLevel;
};
PngCompression defaultPngCompression() noexcept;

// The errors of layoutSymbolPng; Io when zlib fails.
std::string encodeSymbolPng(const ModuleGrid& grid, const PngStyle& style);
std::string encodeSymbolPng(const ModuleGrid& grid, const PngStyle& style, const PngCompression& compression);

}  // namespace kestrin::cli
