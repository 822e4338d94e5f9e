// The painted picture as PNG bytes (libpng): 1-bit greyscale when every
// pixel is black or white, 8-bit RGB otherwise, and a palette with
// transparency when one colour is to be translucent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kestrin/runtime/picture.h"

namespace kestrin::cli {

// What the pixels alone do not say.
struct PngOptions {
    int32_t dpi = 0;  // written as pHYs when above 0
    // Pixels of this colour get the opacity `alpha` (tRNS of a palette).
    std::optional<runtime::OleColor> translucent;
    uint8_t alpha = 255;
};

// kestrin::Error (Io) when libpng fails.
std::string encodePng(const runtime::Picture& picture, const PngOptions& options = {});

}  // namespace kestrin::cli
