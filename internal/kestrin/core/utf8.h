// One UTF-8 sequence read strictly: overlong forms, surrogates and values
// past U+10FFFF are invalid.  Shared by the character-set conversion, the
// search over character sets and the command line's input check.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace kestrin {

// The code point of the sequence at text[pos] (pos < text.size()) and its
// length in bytes, or length 0 for an invalid sequence.
constexpr std::pair<char32_t, std::size_t> decodeUtf8At(std::string_view text, std::size_t pos) noexcept {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1Fu, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0Fu, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07u, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (pos + len > text.size()) return {0, 0};
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
    return {cp, len};
}

}  // namespace kestrin
