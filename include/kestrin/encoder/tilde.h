// Tilde escapes: ~~ (tilde), ~dNNN (byte), ~F (FNC1), ~ENNNNNN (ECI).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/core/export.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

// Function-character markers, one per position of the processed message:
// -1 ordinary, 0 FNC1, a positive ECI number.  Positions past the end are
// ordinary, so an empty vector marks nothing.
using ControlChars = std::vector<int32_t>;

// Marker values.
inline constexpr int32_t MARK_NONE = -1;
inline constexpr int32_t MARK_FNC1 = 0;
// ECI 0 cannot share the FNC1 value; the escapes record it as this value and
// the text encoder writes it as the ECI number 0.
inline constexpr int32_t MARK_ECI_ZERO = -2;

// Expands the escapes of `code` and replaces `controlChars` by one marker per
// input position.  The placeholder of FNC1 and ECI is the character '0'.
// Incomplete escapes drop the tilde; a trailing tilde is dropped.  The 3 or 6
// characters of a ~d or ~E field are read leniently: blanks anywhere in
// the field are skipped ("~d6 5" is 65), then an optional sign, digits, an optional decimal point with digits, rounded to a
// whole number (halves away from zero); reading stops at the first character
// that cannot continue, and a field without digits reads 0.  ~d values above
// 255 give 255; ~E000000 is marked MARK_ECI_ZERO.  A ~d field that reads
// negative, or an ~E field that reads negative, is an invalid-argument error
// (controlChars is then left as it was).  Overflow error for a text over
// 32767 characters.
std::string applyTilde(std::string_view code, ControlChars& controlChars);

// The strict grammar of the escapes a user writes, which the front ends
// (the command line, Python) check before applyTilde reads them leniently:
// ~~, ~F, ~d with three digits 000 to 255, and ~E with six digits (the
// letters in either case).  Anything else after a tilde, and a lone tilde
// at the end, is a fault, so that a mistyped escape never gives an
// unexpected byte.
struct TildeFault {
    std::size_t at = 0;      // byte offset of the escape's tilde
    std::size_t length = 0;  // bytes the escape spans as far as it was read (cut at the end of the text)
    const char* rule = "";   // what the escape should be
};

// The first escape of `text` that the strict grammar refuses, if any.
std::optional<TildeFault> findTildeFault(std::string_view text) noexcept;

// "the escape '~d999' at character 2: ~d takes three digits, 000 to 255":
// the position is 1-based and counted in UTF-8 characters, and the escape
// shown is widened to whole UTF-8 characters.
std::string describeTildeFault(std::string_view text, const TildeFault& fault);

// The escape of an ECI number, "~E" and six digits (0 to 999999).
std::string eciEscape(int32_t eci);

// Every '~' doubled, so that applyTilde gives the text back.
std::string escapeTildes(std::string_view text);

}  // namespace kestrin
KESTRIN_PUBLIC_END
