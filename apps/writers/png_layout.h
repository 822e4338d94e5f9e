// The PNG of a symbol straight from its matrix (the direct path): the
// signature, the chunks with their CRCs and the packed rows, 1-bit
// greyscale for black on white and a 1-bit palette otherwise (and for a
// translucent background), rows unfiltered.  The compression of the rows
// into the zlib stream of IDAT is the caller's (PngRowDeflater): zlib in
// the native build (writers/png_writer.h), the package's JavaScript in the
// WebAssembly build (js/native/binding.cpp).  This is the one layout both
// write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kestrin/picture/color.h"
#include "writers/module_grid.h"

namespace kestrin::cli {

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

// Turns the rows of one picture into a zlib stream: begin() with the number
// of bytes to come, add() them in blocks, finish() for the whole stream
// (valid until the deflater is used again).
class PngRowDeflater {
public:
    virtual void begin(std::size_t total) = 0;
    virtual void add(const unsigned char* rows, std::size_t size) = 0;
    virtual std::string_view finish() = 0;

protected:
    ~PngRowDeflater() = default;
};

// InvalidArgument error for a module below 1, a negative margin, an empty
// grid, or a picture over 32767 pixels a side or 2^25 pixels in all (the
// control's surface bounds); nothing reaches the deflater then.
std::string layoutSymbolPng(const ModuleGrid& grid, const PngStyle& style, PngRowDeflater& deflater);

}  // namespace kestrin::cli
