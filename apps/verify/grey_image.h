// A picture as 8-bit grey, 0 black to 255 white, row-major: what the
// symbol reader takes and what the damage simulations change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrin::verify {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    uint8_t at(int x, int y) const noexcept {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    uint8_t& at(int x, int y) noexcept {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

}  // namespace kestrin::verify
