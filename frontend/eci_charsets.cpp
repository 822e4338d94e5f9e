/*
 * Converts UTF-8 text into the bytes of the character set that an ECI number selects.
 * convertForEci looks the set up once, then decodes one code point at a time with codePointAt and
 * appends its encoded bytes, stopping with an error at the first character the set lacks.
 */
#include "eci_charsets.h"

#include <cstdio>

#include "kestrin/core/error.h"
#include "kestrin/encoder/eci_charsets.h"

namespace kestrin::cli {

namespace {

// The code point that starts at utf8[pos] and its length (the text is valid UTF-8).
std::pair<char32_t, std::size_t> codePointAt(std::string_view utf8, std::size_t pos) {
    const auto b = static_cast<unsigned char>(utf8[pos]);
    // The lead byte alone gives the length, which is why valid input is required: C3 A9 has one
    // extra byte and decodes to (3 << 6) | 0x29 = 0xE9.
    const std::size_t extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1Fu) : extra == 2 ? (b & 0x0Fu) : (b & 0x07u);
    // The second test keeps reads inside the text if a sequence is cut short.
    for (std::size_t i = 1; i <= extra && pos + i < utf8.size(); ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(utf8[pos + i]) & 0x3Fu);
    }
    return {cp, extra + 1};
}

}  // namespace

// Null means the number has no known set; convertForEci throws in that case.
const char* eciCharset(int32_t eci) noexcept {
    const EciCharset* set = eciCharsetByEci(eci);
    return set == nullptr ? nullptr : set->name.data();  // the names are string literals
}

// firstByte is the offset of utf8 within the whole message and serves only the error text: with
// firstByte 10, a bad character at pos 3 is reported at byte 14.
std::string convertForEci(std::string_view utf8, int32_t eci, std::size_t firstByte) {
    const EciCharset* set = eciCharsetByEci(eci);
    if (set == nullptr) {
        throwError(ErrorKind::TypeMismatch, "--eci " + std::to_string(eci) +
                                                ": kestrin does not know that character set; give the bytes "
                                                "with --bytes --eci " +
                                                std::to_string(eci));
    }
    std::string out;
    out.reserve(utf8.size());
    uint8_t bytes[4];
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto [cp, len] = codePointAt(utf8, pos);
        const std::size_t n = encodeCodePoint(*set, cp, bytes);
        // Zero bytes means that the set cannot express the character; nothing is substituted for
        // it.
        if (n == 0) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
            throwError(ErrorKind::TypeMismatch, std::string("message: the character ") + name + " at byte " +
                                                    std::to_string(firstByte + pos + 1) + " is not in " +
                                                    std::string(set->name) + " (ECI " + std::to_string(eci) + ")");
        }
        out.append(reinterpret_cast<const char*>(bytes), n);
        pos += len;
    }
    return out;
}

}  // namespace kestrin::cli
