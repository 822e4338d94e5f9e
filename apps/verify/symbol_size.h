// The size of a symbol found in a picture: its side in modules, compact or
// full range, and its layers, measured on the picture where the reader
// found it (the reader reports no size).  The dark run through the centre
// of the bullseye is one module wide; the reader's corners give the side;
// the ring five modules out tells the compact bullseye (its orientation
// marks are dark there) from the full-range one (light there).
#pragma once

#include <cstdint>
#include <optional>

#include "verify/grey_image.h"
#include "verify/reading.h"

namespace kestrin::verify {

struct SymbolSize {
    int16_t row = -1;  // the configuration table's row
    bool compact = false;
    int layers = 0;
    int side = 0;             // modules
    double modulePixels = 0;  // the module's side in the picture
};

// Nullopt when the reading found nothing or the picture does not show
// a symbol of a size in the table there.
std::optional<SymbolSize> measureSymbol(const GreyImage& image, const Reading& reading);

}  // namespace kestrin::verify
