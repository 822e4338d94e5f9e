// The command line's face of the library's character sets: the set an ECI
// number names, and UTF-8 text converted into it, with the command line's
// messages.  The conversion uses the tables compiled into the library, so
// it opens no file and loads no module, whenever it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin::cli {

// The name of the character set ECI `eci` stands for, or nullptr when
// kestrin does not convert text to it (the bytes must then be given with
// --bytes).
const char* eciCharset(int32_t eci) noexcept;

// `utf8` converted to the character set of `eci`.  Errors (kestrin::Error,
// TypeMismatch): a character that set cannot hold, named with its code
// point; an ECI without a known set.
std::string convertForEci(std::string_view utf8, int32_t eci);

}  // namespace kestrin::cli
