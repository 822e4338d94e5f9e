// OLE colours: 24-bit colours stored as 0x00BBGGRR.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kestrin/core/export.h"

// Packs colours into integers with red in the lowest byte and reads them from hex text:
// parseRgbHex cuts the text into pairs, hexByte turns each into a number, and oleColor joins the
// three.
KESTRIN_PUBLIC_BEGIN
namespace kestrin::runtime {

using OleColor = uint32_t;

inline constexpr OleColor COLOR_WHITE = 0xFFFFFF;
inline constexpr OleColor COLOR_BLACK = 0x000000;

constexpr OleColor oleColor(uint8_t red, uint8_t green, uint8_t blue) noexcept {
    // Red 0x12, green 0x34 and blue 0x56 give 0x563412, the reverse of the RRGGBB order; the top
    // byte stays 0.
    return static_cast<OleColor>(red) | (static_cast<OleColor>(green) << 8) |
           (static_cast<OleColor>(blue) << 16);
}
constexpr uint8_t redOf(OleColor c) noexcept {
    return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t greenOf(OleColor c) noexcept {
    return static_cast<uint8_t>((c >> 8) & 0xFF);
}
constexpr uint8_t blueOf(OleColor c) noexcept {
    return static_cast<uint8_t>((c >> 16) & 0xFF);
}

// The value of two hex digits (any case), or -1.
constexpr int hexByte(std::string_view two) noexcept {
    if (two.size() != 2) return -1;
    int value = 0;
    for (char c : two) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        // No range matched, so a sign, blank or 'x' fails the whole pair.
        if (digit < 0) return -1;
        // "3F" gives 3, then 3 * 16 + 15 = 63.
        value = value * 16 + digit;
    }
    return value;
}

// The colour of six hex digits RRGGBB (no '#'; any case), or nullopt.
constexpr std::optional<OleColor> parseRgbHex(std::string_view hex) noexcept {
    if (hex.size() != 6) return std::nullopt;
    const int r = hexByte(hex.substr(0, 2)), g = hexByte(hex.substr(2, 2)), b = hexByte(hex.substr(4, 2));
    // Must precede the casts below, which would turn -1 into 255.
    if (r < 0 || g < 0 || b < 0) return std::nullopt;
    return oleColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
}

}  // namespace kestrin::runtime
KESTRIN_PUBLIC_END
