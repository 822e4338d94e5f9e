// The values of the settings every front end shares: whole numbers, sizes,
// colours, character-set lists and the structured-append triple.  Without
// CLI11 and without the control.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/encoder/charset_search.h"
#include "kestrin/picture/color.h"
#include "usage_error.h"

namespace kestrin::cli {

// A whole decimal number (optional sign) that fills the text, or
// nullopt; the text in ASCII lower case.
std::optional<int64_t> wholeNumber(std::string_view text);
std::string lowerAscii(std::string_view text);

// The configuration rows a size text names: a side "31x31" or "31" (a
// full-range size, or the compact one when only a compact symbol has that
// side), a compact size "19x19c" or "19c" (or "19x19 compact"), a table row
// "row:7", or an enumeration name "CONFIGURATION_19X19_COMPACT".  Empty for
// a text that names no size; two rows, compact first, for a bare side that
// a compact and a full-range size share (19, 23, 27).
std::vector<int16_t> sizeRows(const std::string& text);

// The spelling of a row: "19x19c", "31x31".
std::string sizeName(int16_t row);

// A colour: "#RRGGBB" or "RRGGBB"; with `alpha`, also "#RRGGBBAA" (AA the
// opacity) and "none" (transparent).  Nullopt for anything else.
struct ColourOption {
    runtime::OleColor rgb = runtime::COLOR_WHITE;
    uint8_t alpha = 255;
};
std::optional<ColourOption> parseColour(const std::string& text, bool alpha);

// A list of character-set names (comma-separated names that
// eciCharsetByName knows): "utf-8" alone is the one-segment rule, anything
// else the sets the search may use.  UsageError for an empty list or an
// unknown name, naming it (as --charset).
TextCharsets parseCharsetList(std::string_view names);

// What parseCharsetList refuses in a list, worded by each front end with
// its own name of the setting.
class CharsetListError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Standard or URL-safe base64, padding optional; nullopt for anything else.
std::optional<std::string> base64Decode(std::string_view text);
// Standard base64 with padding.
std::string base64Encode(std::string_view bytes);

}  // namespace kestrin::cli
