// The setting table: one row per setting of a symbol request, with its
// name on each surface (the service's key, the command line's flag,
// Python's keyword argument), its kind, range, default and parser.  The
// command line, the service and Python read their ranges, defaults and
// error texts here, so that one request means one symbol on each.
//
// Adding a setting: a SettingId (symbol_request.h), the field it fills in
// SymbolRequest, and one row in settings.cpp with its parser; the service
// takes it at once, the command line and Python once they give it a flag
// or a keyword.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "request_error.h"
#include "symbol_request.h"

namespace kestrin::frontend {

enum class ValueKind : uint8_t {
    Text,   // any text
    Whole,  // a whole number within [lo, hi]
    Flag,   // true or false
};

struct SettingRow {
    SettingId id;
    std::string_view key;         // the service's key, and the setting's canonical name
    std::string_view alias;       // another key the service takes ("" for none)
    std::string_view flag;        // the command line's option ("" for none)
    std::string_view kwarg;       // Python's keyword argument ("" for none)
    std::string_view kwargValue;  // for a flag Python gives as a value ("False" of compact=False), else ""
    ValueKind kind;
    int64_t lo, hi;               // Whole: the range
    int64_t fallback;             // Whole: the default when not given (or lo when none applies)
    std::string meaning;          // what the range means, in every wording ("a rune carries a value 0 to 255")
    // Puts the value, as text, into the request; RequestError for a value
    // the setting cannot take.
    void (*parse)(SymbolRequest& request, const SettingRow& row, std::string_view text);
};

std::span<const SettingRow> settingTable() noexcept;
const SettingRow& settingRow(SettingId id) noexcept;

// The row a service key (or its alias) names; nullptr for none.
const SettingRow* settingByKey(std::string_view key) noexcept;

// The setting's name on a surface: "--ecc", "ecc", "ecc".
std::string settingName(SettingId id, Surface surface);

// The nearest service key to a misspelt one ("eci" is exact, "modul" ->
// "module"), or empty when none is near.
std::string nearestKey(std::string_view key);

// The keys, "data, data_base64, ...", for the unknown-setting error.
std::string keyList();

// The value of `text` for the setting (a flag: true/false, 1/0, yes/no,
// on/off, empty for true) parsed into the request.  RequestError
// GivenTwice for a setting given before, and the parser's.
void assign(SymbolRequest& request, SettingId id, std::string_view text);

// A whole number checked against the setting's range: RequestError
// OutOfRange (NotANumber when the text is none).
int64_t wholeSetting(SettingId id, std::string_view text);
int64_t checkedWhole(SettingId id, int64_t value);

// A flag's text: nullopt for a text that is no flag value.
std::optional<bool> flagValue(std::string_view text) noexcept;

// The row of a size text, narrowed by compact or full where a side has
// both a compact and a full-range size: RequestError BadSize for a text
// that names no size or an ambiguous side.
int16_t resolveSize(const std::string& text, bool compact, bool full);

// The checks of a physical size (width, module-size) beside the other
// settings: width beside module-size, beside a module or a margin in
// pixels, a format without a size, millimetres for a raster format without
// a resolution.  RequestError Contradiction or Missing.
void checkPhysicalSize(const SymbolRequest& request);

// The checks of the settings together, once all are in: compact beside
// full, the size against them, fixed-size without size, a rune beside the
// options of a message's symbol, a quiet zone beside a margin, the picture
// options the format cannot carry.  Resolves the size's row.
void finishRequest(SymbolRequest& request);

// ZPL, for a symbol `written` in that format: a resolution ZPL printers
// have (203, 300 or 600 dpi), and the label's origin and size read at it
// into request.zpl (RequestError BadValue naming the setting).  For
// another format, zpl-origin and zpl-label are refused.  finishRequest
// calls it with the request's format; the command line with the format
// its output's name gives.
void resolveZpl(SymbolRequest& request, std::optional<Format> written);

}  // namespace kestrin::frontend
