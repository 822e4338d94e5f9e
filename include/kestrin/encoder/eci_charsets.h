// The character sets that Extended Channel Interpretation numbers name, and
// the conversion of Unicode text into them.  The single- and double-byte
// sets come from tables compiled into the library (generated once from the
// C library's converters, see scripts/gen-eci-tables.py); the Unicode forms
// are computed.  Nothing is loaded at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kestrin/core/export.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

struct EciCharset {
    int32_t eci;            // the ECI assignment number
    std::string_view name;  // canonical name, e.g. "ISO-8859-5", "Shift_JIS", "UTF-8"
    uint8_t maxBytes;       // most bytes one code point takes (1 for single-byte sets)
};

// Every set the library converts to, one entry per ECI number, in a fixed
// order: ISO-8859-1 first, then the other single-byte sets, the East Asian
// double-byte sets and the Unicode forms.  Two ECI numbers name ASCII (27
// and 170), so ASCII appears twice.
std::span<const EciCharset> eciCharsets() noexcept;

// The set of an ECI number, or nullptr when the library does not convert to it.
const EciCharset* eciCharsetByEci(int32_t eci) noexcept;

// The set of a name, case-insensitive, with the common aliases ("utf8",
// "latin1", "sjis", "cp1251", "windows-1251", "iso8859-5", "big5", "gbk",
// "euc-kr", ...), or nullptr when none matches.
const EciCharset* eciCharsetByName(std::string_view name) noexcept;

// The bytes of code point `cp` in `set`, written to out (room for 4);
// returns their count, or 0 when the set lacks the code point (surrogates
// and values past U+10FFFF are in no set).  Each code point has one byte
// sequence: the one that reads back as that code point.  Cost: a range test
// for the Unicode forms, two table reads for the other sets (plus a binary
// search over 210 runs for the four-byte part of GB 18030).
std::size_t encodeCodePoint(const EciCharset& set, char32_t cp, uint8_t* out) noexcept;

// Valid UTF-8 text as the bytes of `set`.  Error (kestrin::Error,
// TypeMismatch) for a character the set lacks, naming it (U+XXXX), its
// position (1-based byte of the UTF-8 text) and the set; InvalidArgument
// for text that is not valid UTF-8.
std::string convertUtf8(std::string_view utf8, const EciCharset& set);

// UTF-8 text as ISO-8859-1 bytes, or nullopt when a character lies beyond
// U+00FF or the text is not UTF-8 there.  One pass, no table: the common
// case of text that needs no ECI.
std::optional<std::string> utf8AsLatin1(std::string_view utf8);

}  // namespace kestrin
KESTRIN_PUBLIC_END
