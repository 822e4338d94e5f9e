// The command line's view of the character sets that ECI numbers name: the
// library's tables (kestrin/encoder/eci_charsets.h), with the command line's
// error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin::cli {

// The name of the character set ECI `eci` stands for, or nullptr when
// kestrin does not convert text to it (the bytes must then be given with
// --bytes).
const char* eciCharset(int32_t eci) noexcept;

// `utf8` (valid UTF-8) converted to the character set of `eci`.  Errors
// (kestrin::Error, TypeMismatch): a character that set cannot hold, named
// with its code point and its byte in the message, counted from
// `firstByte` (the position of utf8[0] in the message, 0-based); an ECI
// without a known set.
std::string convertForEci(std::string_view utf8, int32_t eci, std::size_t firstByte = 0);

}  // namespace kestrin::cli
