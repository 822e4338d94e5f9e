// OLE colours: 24-bit colours stored as 0x00BBGGRR.
#pragma once

#include <cstdint>

namespace kestrin::runtime {

using OleColor = uint32_t;

inline constexpr OleColor COLOR_WHITE = 0xFFFFFF;
inline constexpr OleColor COLOR_BLACK = 0x000000;

// Red goes into the lowest byte, so oleColor(0x12, 0x34, 0x56) gives 0x563412, not 0x123456; the
// top byte stays 0.
constexpr OleColor oleColor(uint8_t red, uint8_t green, uint8_t blue) noexcept {
    return static_cast<OleColor>(red) | (static_cast<OleColor>(green) << 8) |
           (static_cast<OleColor>(blue) << 16);
}
constexpr uint8_t redOf(OleColor c) noexcept {
    return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t greenOf(OleColor c) noexcept {
    return static_cast<uint8_t>((c >> 8) & 0xFF);
}
// The mask discards bits 24 to 31, so 0xFF563412 and 0x563412 both give 0x56.
constexpr uint8_t blueOf(OleColor c) noexcept {
    return static_cast<uint8_t>((c >> 16) & 0xFF);
}

}  // namespace kestrin::runtime
