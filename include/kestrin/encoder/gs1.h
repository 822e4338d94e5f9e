// GS1 element strings: Application Identifiers (AIs) with their data,
// checked against the table of AIs and turned into the code text of a GS1
// symbol (FNC1 first, FNC1 after each field that has no predefined length,
// unless it is the last).
//
//     std::string code = kestrin::gs1CodeText("(01)09501101530003(17)250101(10)ABC123");
//     kestrin::Symbol symbol = kestrin::encode(code);   // ProcessTilde on, as by default
//
// The table is generated from GS1's Barcode Syntax Dictionary
// (encoder/gs1/, Apache-2.0); it covers every AI the dictionary lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/core/export.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

// The two written forms of an element string.
enum class Gs1Syntax {
    // "(01)09501101530003(17)250101(10)ABC123": each AI in parentheses before
    // its data.  A '(' inside data is written "\(".
    Bracketed,
    // "010950110153000317250101" "10ABC123": AIs and data run on, with the
    // group separator (GS, 0x1D) after a field that has no predefined length
    // and is followed by another.  One leading GS is ignored.
    Raw,
};

inline constexpr char GS1_GROUP_SEPARATOR = '\x1d';

// One component of an AI's data field, as the dictionary gives it.
struct Gs1Component {
    char charset;       // 'N' digits, 'X' GS1 set of 82, 'Y' GS1 set of 39, 'Z' base64url set of 64
    int16_t minLength;  // equal to maxLength for a fixed length
    int16_t maxLength;
    bool optional;
    std::string_view linters;  // comma-separated names of the content checks, e.g. "csum,gcppos2"
};

inline constexpr std::size_t GS1_MAX_COMPONENTS = 6;

// One line of the dictionary: a single AI or a range of AIs of the same
// number of digits ("3100" to "3105").
struct Gs1AiEntry {
    std::string_view first;
    std::string_view last;
    bool predefinedLength;  // no separator needed after it
    bool digitalLink;       // permitted as a Digital Link data attribute
    Gs1Component components[GS1_MAX_COMPONENTS];
    std::size_t componentCount;
    std::string_view attributes;  // e.g. "req=01,02 ex=310n"
    std::string_view title;       // UTF-8
};

// Every entry, in the dictionary's order (ascending AIs).
std::span<const Gs1AiEntry> gs1AiTable();

// The entry covering the AI of 2 to 4 digits, or nullptr.
const Gs1AiEntry* findGs1Ai(std::string_view ai);

// The content checks that are applied; the table's other linters
// (Company Prefix positions, ISO country and currency lists, package types
// and coupon layouts, which need outside lists) are not.
bool isGs1LinterChecked(std::string_view linter);

struct Gs1Element {
    std::string ai;
    std::string data;
    std::size_t position = 0;      // 1-based character of the AI in the input text
    std::size_t dataPosition = 0;  // and of its data's first character
    const Gs1AiEntry* entry = nullptr;
};

// Reads and checks an element string.  Every failure is an invalid-argument
// error that names the AI and its position (1-based character in `text`):
// a syntax error, an unknown AI, a wrong length, a character outside the
// AI's character set, a bad check digit, a date or other value that its
// check refuses, and AIs that may not appear together.
std::vector<Gs1Element> parseGs1(std::string_view text, Gs1Syntax syntax = Gs1Syntax::Bracketed);

// The code text of checked elements, with tilde escapes: ~F first, the AIs
// and their data, and ~F as separator.  Elements made by hand (entry null)
// are looked up, not checked; an unknown AI is an invalid-argument error.
std::string gs1CodeText(std::span<const Gs1Element> elements);
std::string gs1CodeText(std::string_view text, Gs1Syntax syntax = Gs1Syntax::Bracketed);

// The element string as a reader transmits it: AIs and data with GS
// separators (the raw form).
std::string gs1ElementString(std::span<const Gs1Element> elements);

}  // namespace kestrin
KESTRIN_PUBLIC_END
