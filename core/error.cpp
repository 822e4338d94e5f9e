/*
 * Turns error kinds into names, makes arbitrary text fit for a one-line message and throws the
 * Error. oneLine() builds on shownValue(), which does the escaping.
 */
#include "kestrin/core/error.h"

#include <cstdio>

namespace kestrin {

const char* errorKindName(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::Overflow: return "overflow";
        case ErrorKind::Subscript: return "subscript out of range";
        case ErrorKind::TypeMismatch: return "type mismatch";
        case ErrorKind::InvalidArgument: return "invalid argument";
        case ErrorKind::MessageTooLong: return "message too long";
        case ErrorKind::EmptyMessage: return "empty message";
        case ErrorKind::Io: return "I/O error";
    }
    return "error";
}

std::string shownValue(std::string_view value, std::size_t limit) {
    std::size_t end = value.size();
    if (end > limit) {
        // value[end] is the first byte left out; while it is a UTF-8 continuation byte the cut
        // moves back, so no character is split. 'a' plus a two-byte character with limit 2 shows
        // just 'a'.
        end = limit;
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
    }
    std::string out;
    out.reserve(end + 16);
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    // The count is that of the whole input, before cutting and escaping.
    if (end < value.size()) out += "... (" + std::to_string(value.size()) + " bytes)";
    return out;
}

std::string oneLine(std::string_view text, std::size_t limit) {
    // Passing the full size turns off the cut in shownValue(), so the limit applies to the escaped
    // text.
    std::string line = shownValue(text, text.size());
    if (line.size() <= limit) return line;
    const auto boundary = [&](std::size_t at) {
        while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) --at;
        return at;
    };
    // Both ends are kept: limit 90 keeps about 60 bytes of the start and 30 of the end. A limit
    // below 3 puts the tail at the string's terminator, which leaves it empty.
    const std::size_t head = boundary(limit * 2 / 3);
    const std::size_t tail = boundary(line.size() - limit / 3);
    return line.substr(0, head) + " ... " + line.substr(tail);
}

void throwError(ErrorKind kind, const std::string& message) { throw Error(kind, message); }

}  // namespace kestrin
