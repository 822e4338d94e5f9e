// Picture: a snapshot of pixels, top row first, as the surface's Image gives
// it and SavePicture writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrin/core/export.h"
#include "kestrin/picture/color.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin::runtime {

struct Picture {
    // Largest picture, in pixels (width x height): the surface's limit and
    // the writers'.
    static constexpr int64_t MAX_PIXELS = int64_t{1} << 25;

    int32_t width = 0;
    int32_t height = 0;
    std::vector<OleColor> pixels;  // row-major, row 0 at the top: index y * width + x

    // Pixel at column x, row y (subscript error outside the picture).
    OleColor pixel(int32_t x, int32_t y) const;

    friend bool operator==(const Picture&, const Picture&) = default;
};

}  // namespace kestrin::runtime
KESTRIN_PUBLIC_END
