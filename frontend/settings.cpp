/*
 * Reads the settings of a symbol request from text and checks that they agree. One table holds a
 * row per setting with its names, kind, range and parse function; assign finds the row by id, lets
 * its parser write the request, and records the setting in given and shown. Values that depend on
 * a setting that may come later, the size and the ZPL pairs, are kept as text. Once the settings
 * are assigned, finishRequest resolves those texts and refuses combinations that contradict each
 * other or lack a partner. Refusals are thrown as RequestError, which reads the same table for its
 * wording.
 */
#include "kestrin/core/edit_distance.h"
#include "settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "kestrin/encoder/configurations.h"
#include "kestrin/encoder/series.h"
#include "picture_defaults.h"
#include "setting_values.h"

namespace kestrin::frontend {

namespace {

using Row = SettingRow;
using V = ValueKind;

// The four reading modes share one field, so false leaves it alone: gs1=false after bytes must not
// undo bytes. With two modes on, the later one stands in r.mode until finishRequest refuses the
// pair. The other flags own a field and store either value.
void setFlag(SymbolRequest& r, SettingId id, bool on) {
    switch (id) {
        case SettingId::Bytes: if (on) r.mode = InputMode::Bytes; break;
        case SettingId::CodeBinary: if (on) r.mode = InputMode::CodeBinary; break;
        case SettingId::Gs1: if (on) r.mode = InputMode::Gs1; break;
        case SettingId::Gs1Raw: if (on) r.mode = InputMode::Gs1Raw; break;
        case SettingId::Tilde: r.tilde = on; break;
        case SettingId::FixedSize: r.fixedSize = on; break;
        case SettingId::Compact: r.compact = on; break;
        case SettingId::Full: r.full = on; break;
        case SettingId::Binary: r.binary = on; break;
        case SettingId::ReaderInit: r.readerInit = on; break;
        case SettingId::Split: r.split = on; break;
        default: break;
    }
}

void parseFlag(SymbolRequest& r, const Row& row, std::string_view text) {
    const auto on = flagValue(text);
    if (!on) throw RequestError(Fault::BadValue, row.id, std::string(text), "give true or false");
    setFlag(r, row.id, *on);
}

void parseMessage(SymbolRequest& r, const Row&, std::string_view text) { r.message = std::string(text); }

void parseBase64(SymbolRequest& r, const Row& row, std::string_view text) {
    auto bytes = cli::base64Decode(text);
    if (!bytes) throw RequestError(Fault::BadValue, row.id, std::string(text), "not base64 text");
    r.message = std::move(*bytes);
    // Decoded data is bytes unless a mode was chosen. Because Text alone is replaced here, and
    // setFlag overwrites Bytes, gs1 with data_base64 ends as Gs1 in either order.
    if (r.mode == InputMode::Text) r.mode = InputMode::Bytes;
}

// Field is the request's member and T its integer type. wholeSetting has already held the value to
// the row's range, so the cast loses nothing as long as T can hold lo to hi: eci reaches 999999
// and therefore takes int32_t, where int16_t ends at 32767.
template <auto Field, typename T>
void parseWhole(SymbolRequest& r, const Row& row, std::string_view text) {
    r.*Field = static_cast<T>(wholeSetting(row.id, text));
}

void parseRotate(SymbolRequest& r, const Row& row, std::string_view text) {
    const int64_t degrees = wholeSetting(row.id, text);
    // The row's range has already cut the value to 0 to 270, so the multiples of 90 left are 0,
    // 90, 180 and 270; 45 is within the range and refused here.
    if (degrees % 90 != 0) throw RequestError(Fault::BadValue, row.id, std::string(text), std::string(row.meaning));
    r.rotate = static_cast<int16_t>(degrees);
}

// Dots per inch, fractional (58.42) or whole, within the row's range.
void parseDpi(SymbolRequest& r, const Row& row, std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // The fixed format takes no exponent, so 1e3 stops at the e and is refused for not filling the
    // text. from_chars also reads inf and nan, which the isfinite test turns away before the range
    // is compared.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        throw RequestError(Fault::BadValue, row.id, std::string(text), "give dots per inch, e.g. 300 or 58.42");
    }
    if (value < static_cast<double>(row.lo) || value > static_cast<double>(row.hi)) {
        throw RequestError(Fault::OutOfRange, row.id, std::string(text));
    }
    r.dpi = value;
}

// A length: "10mm", "0.5in", "300px" (a bare number is pixels).
void parseLength(SymbolRequest& r, const Row& row, std::string_view text) {
    const auto length = picture::parseLength(text);
    if (!length) {
        throw RequestError(Fault::BadValue, row.id, std::string(text),
                           "give a length above 0 in mm, in or px, e.g. 10mm, 0.5in or 300px");
    }
    (row.id == SettingId::Width ? r.width : r.moduleSize) = *length;
}

void parseFit(SymbolRequest& r, const Row& row, std::string_view text) {
    const std::string f = cli::lowerAscii(text);
    if (f == "within") r.fit = picture::Fit::Within;
    else if (f == "nearest") r.fit = picture::Fit::Nearest;
    else throw RequestError(Fault::BadValue, row.id, std::string(text), "give within or nearest");
}

// Kept as text because compact or full, which decide what a bare 19 means, may be given after the
// size; finishRequest turns it into a row.
void parseSize(SymbolRequest& r, const Row&, std::string_view text) { r.sizeText = std::string(text); }

void parseSeriesId(SymbolRequest& r, const Row& row, std::string_view text) {
    // As unsigned char, the bytes of a non-ASCII character are above the tilde and are refused
    // along with blanks and control characters.
    for (unsigned char c : text) {
        if (c <= ' ' || c > '~') {
            throw RequestError(Fault::BadValue, row.id, std::string(text),
                               "the file ID may hold printable ASCII characters but no space");
        }
    }
    r.seriesId = std::string(text);
}

// The ZPL pairs are read at the dpi, which may come after them: kept as
// text until resolveZpl.
void parseZplText(SymbolRequest& r, const Row& row, std::string_view text) {
    (row.id == SettingId::ZplOrigin ? r.zplOriginText : r.zplLabelText) = std::string(text);
}

void parseCharset(SymbolRequest& r, const Row& row, std::string_view text) {
    try {
        r.charsets = cli::parseCharsetList(text);
    } catch (const cli::CharsetListError& e) {
        throw RequestError(Fault::BadValue, row.id, std::string(text), e.what());
    }
}

void parseCompaction(SymbolRequest& r, const Row& row, std::string_view text) {
    const std::string c = cli::lowerAscii(text);
    if (c == "optimal") r.compaction = Compaction::Optimal;
    else if (c == "exact") r.compaction = Compaction::Exact;
    else throw RequestError(Fault::BadValue, row.id, std::string(text), "give optimal or exact");
}

void parseColour(SymbolRequest& r, const Row& row, std::string_view text) {
    const bool background = row.id == SettingId::Bg;
    const auto colour = cli::parseColour(std::string(text), background);
    if (!colour) {
        throw RequestError(Fault::BadColour, row.id, std::string(text),
                           background ? "not a colour; give #RRGGBB (e.g. #FFFFFF for white), #RRGGBBAA or none"
                                      : "not a colour; give #RRGGBB, e.g. #000000 for black");
    }
    if (background) {
        r.bg = colour->rgb;
        r.backgroundAlpha = colour->alpha;
    } else {
        r.fg = colour->rgb;
    }
}

void parseFormat(SymbolRequest& r, const Row& row, std::string_view text) {
    const cli::FormatRow* format = cli::formatNamed(text);
    if (format == nullptr) {
        throw RequestError(Fault::BadValue, row.id, std::string(text),
                           "unknown format; give " + cli::formatList([](const cli::FormatRow&) { return true; }));
    }
    r.format = format->format;
}

// INDEX,COUNT or INDEX,COUNT,ID.
void parseStructuredAppend(SymbolRequest& r, const Row& row, std::string_view value) {
    const std::string text(value);
    auto refuse = [&](const std::string& why) { return RequestError(Fault::BadValue, row.id, text, why); };
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits at the first two commas at most, so the ID may hold commas itself: 1,3,a,b gives 1, 3
    // and a,b. With 1,3 the second search finds none and the rest, 3, is pushed after the loop.
    for (int field = 0; field < 2; ++field) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) break;
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    parts.push_back(text.substr(start));
    if (parts.size() < 2) throw refuse("give INDEX,COUNT or INDEX,COUNT,ID (e.g. 1,3)");
    const auto index = cli::wholeNumber(parts[0]);
    const auto count = cli::wholeNumber(parts[1]);
    if (!index || !count) throw refuse("INDEX and COUNT must be whole numbers (e.g. 1,3)");
    // The count is checked before the index, whose upper bound it is: 4,3 is refused because the
    // index must be 1 to 3. After both checks the values are at most 26 and fit int16_t.
    if (*count < 2 || *count > 26) throw refuse("the count must be 2 to 26 symbols, not " + parts[1]);
    if (*index < 1 || *index > *count) {
        throw refuse("the index must be 1 to " + std::to_string(*count) + " (the count), not " + parts[0]);
    }
    StructuredAppendOption sa;
    sa.index = static_cast<int16_t>(*index);
    sa.count = static_cast<int16_t>(*count);
    if (parts.size() == 3) {
        for (unsigned char c : parts[2]) {
            if (c <= ' ' || c > '~') throw refuse("the ID may hold printable ASCII characters but no space");
        }
        sa.id = parts[2];
    }
    r.structuredAppend = sa;
}

// Stands above the table because objects of one source file are initialised in order and the ecc
// row takes its default from here.
const EncodeOptions LIBRARY_DEFAULTS{};

// The table.  Names: the service's key (and alias), the command line's
// flag, Python's keyword.
const Row TABLE[] = {
    {SettingId::Data, "data", "", "--data", "data", "", V::Text, 0, 0, 0, "", parseMessage},
    {SettingId::DataBase64, "data_base64", "", "", "", "", V::Text, 0, 0, 0, "", parseBase64},
    {SettingId::Bytes, "bytes", "", "--bytes", "", "", V::Flag, 0, 0, 0, "", parseFlag},
    {SettingId::CodeBinary, "code-binary", "", "--code-binary", "", "", V::Flag, 0, 0, 0, "", parseFlag},
    {SettingId::Gs1, "gs1", "", "--gs1", "gs1", "True", V::Flag, 0, 0, 0, "", parseFlag},
    {SettingId::Gs1Raw, "gs1-raw", "", "--gs1-raw", "gs1", "'raw'", V::Flag, 0, 0, 0, "", parseFlag},
    {SettingId::Tilde, "tilde", "", "--tilde", "tilde", "", V::Flag, 0, 0, 0, "", parseFlag},
    {SettingId::Eci, "eci", "", "--eci", "eci", "", V::Whole, 0, 999999, 0, "an ECI number is 0 to 999999",
     parseWhole<&SymbolRequest::eci, int32_t>},
    {SettingId::Charset, "charset", "", "--charset", "charset", "", V::Text, 0, 0, 0, "", parseCharset},
    {SettingId::Ecc, "ecc", "", "--ecc", "ecc", "", V::Whole, 0, 99, LIBRARY_DEFAULTS.errorCorrectionLevel,
     "error correction is 0 to 99 per cent of the symbol", parseWhole<&SymbolRequest::ecc, int16_t>},
    {SettingId::Size, "size", "", "--size", "size", "", V::Text, 0, 0, 0, "", parseSize},
    {SettingId::FixedSize, "fixed-size", "", "--fixed-size", "fixed_size", "", V::Flag, 0, 0, 0, "", parseFlag},
    {SettingId::Compact, "compact", "", "--compact", "compact", "True", V::Flag, 0, 0, 0, "", parseFlag},
    {SettingId::Full, "full", "", "--full", "compact", "False", V::Flag, 0, 0, 0, "", parseFlag},
    {SettingId::Binary, "binary", "", "--binary", "", "", V::Flag, 0, 0, 0, "", parseFlag},
    {SettingId::StructuredAppend, "structapp", "", "--structapp", "structured_append", "", V::Text, 0, 0, 0, "",
     parseStructuredAppend},
    {SettingId::ReaderInit, "reader-init", "readerinit", "--reader-init", "reader_init", "", V::Flag, 0, 0, 0, "",
     parseFlag},
    {SettingId::Rune, "rune", "", "--rune", "", "", V::Whole, 0, 255, 0, "a rune carries a value 0 to 255",
     parseWhole<&SymbolRequest::rune, int16_t>},
    {SettingId::Compaction, "compaction", "", "--compaction", "compaction", "", V::Text, 0, 0, 0, "",
     parseCompaction},
    {SettingId::Module, "module", "", "--module", "module", "", V::Whole, cli::MODULE_MIN, cli::MODULE_MAX,
     cli::MODULE_DEFAULT, "a module is " + cli::moduleRange() + " wide", parseWhole<&SymbolRequest::module, int16_t>},
    {SettingId::Margin, "margin", "", "--margin", "", "", V::Whole, cli::MARGIN_MIN, cli::MARGIN_MAX, 0,
     "the margin is " + cli::marginRange(), parseWhole<&SymbolRequest::margin, int16_t>},
    {SettingId::QuietZone, "quiet-zone", "", "--quiet-zone", "quiet_zone", "", V::Whole, cli::QUIET_ZONE_MIN,
     cli::QUIET_ZONE_MAX, cli::QUIET_ZONE_DEFAULT, "the quiet zone is " + cli::quietZoneRange(),
     parseWhole<&SymbolRequest::quietZone, int16_t>},
    {SettingId::Fg, "fg", "", "--fg", "fg", "", V::Text, 0, 0, 0, "", parseColour},
    {SettingId::Bg, "bg", "", "--bg", "bg", "", V::Text, 0, 0, 0, "", parseColour},
    {SettingId::Dpi, "dpi", "", "--dpi", "dpi", "", V::Whole, 1, 100000, 0,
     "the resolution is 1 to 100000 dots per inch", parseDpi},
    {SettingId::Rotate, "rotate", "", "--rotate", "rotate", "", V::Whole, 0, 270, 0, "give 0, 90, 180 or 270 degrees",
     parseRotate},
    {SettingId::Format, "format", "", "--format", "format", "", V::Text, 0, 0, 0, "", parseFormat},
    {SettingId::Split, "split", "", "--split", "", "", V::Flag, 0, 0, 0, "", parseFlag},
    {SettingId::SplitCount, "split-count", "", "--split", "count", "", V::Whole, 2, MAX_SERIES_SYMBOLS, 0,
     "a series has 2 to " + std::to_string(MAX_SERIES_SYMBOLS) + " symbols",
     parseWhole<&SymbolRequest::splitCount, int16_t>},
    {SettingId::SeriesId, "series-id", "", "--series-id", "file_id", "", V::Text, 0, 0, 0, "", parseSeriesId},
    {SettingId::Width, "width", "", "--width", "width", "", V::Text, 0, 0, 0, "", parseLength},
    {SettingId::ModuleSize, "module-size", "", "--module-size", "module_size", "", V::Text, 0, 0, 0, "", parseLength},
    {SettingId::Fit, "fit", "", "--fit", "fit", "", V::Text, 0, 0, 0, "", parseFit},
    {SettingId::ZplOrigin, "zpl-origin", "", "--zpl-origin", "", "", V::Text, 0, 0, 0, "", parseZplText},
    {SettingId::ZplLabel, "zpl-label", "", "--zpl-label", "", "", V::Text, 0, 0, 0, "", parseZplText},
};
// Checks the number of rows, not their order. settingRow indexes by the enumeration's value, so
// the rows must stand in the order of SettingId, and a new setting needs its row at the same place
// in both.
static_assert(std::size(TABLE) == SETTING_COUNT, "one row per setting");

}  // namespace

std::span<const SettingRow> settingTable() noexcept { return TABLE; }

const SettingRow& settingRow(SettingId id) noexcept { return TABLE[static_cast<std::size_t>(id)]; }

const SettingRow* settingByKey(std::string_view key) noexcept {
    for (const Row& row : TABLE) {
        // The empty alias is left out of the comparison, so an empty key matches no row. Letters
        // must match exactly; readerinit finds the reader-init row through its alias.
        if (row.key == key || (!row.alias.empty() && row.alias == key)) return &row;
    }
    return nullptr;
}

// A setting without a name on a surface falls back to its service key: data_base64 has no flag and
// code-binary no keyword, so those keys appear in their messages.
std::string settingName(SettingId id, Surface surface) {
    const Row& row = settingRow(id);
    switch (surface) {
        case Surface::CommandLine: return std::string(row.flag.empty() ? row.key : row.flag);
        case Surface::Service: return std::string(row.key);
        case Surface::Python: return std::string(row.kwarg.empty() ? row.key : row.kwarg);
        case Surface::JavaScript: {
            // Python's name in camelCase: quiet_zone -> quietZone.
            std::string name;
            bool upper = false;
            for (const char c : row.kwarg.empty() ? row.key : row.kwarg) {
                // A separator is dropped and raises the next letter. The hyphen matters for
                // settings without a keyword, whose key is used: code-binary becomes codeBinary.
                if (c == '_' || c == '-') {
                    upper = true;
                } else {
                    name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
                    upper = false;
                }
            }
            return name;
        }
    }
    return std::string(row.key);
}

std::string nearestKey(std::string_view key) {
    std::string best;
    std::size_t bestDistance = std::string::npos;
    for (const Row& row : TABLE) {
        for (std::string_view name : {row.key, row.alias}) {
            if (name.empty()) continue;
            std::size_t distance = editDistance(key, name);
            // A key cut short would be many edits away from its full name, so three or more
            // leading letters count as one edit: quiet finds quiet-zone. min keeps an exact match
            // at 0.
            if (key.size() >= 3 && name.substr(0, key.size()) == key) distance = std::min<std::size_t>(distance, 1);
            // Strictly less, so the earlier row wins a tie: comp is one away from both compact and
            // compaction and gives compact.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = std::string(row.key);
            }
        }
    }
    // The allowance grows with the length: one edit up to five letters, two from six, three from
    // nine. A best match farther off gives an empty text, and no name is suggested.
    return bestDistance <= std::max<std::size_t>(1, key.size() / 3) ? best : std::string();
}

std::string keyList() {
    std::string out;
    for (const Row& row : TABLE) out += (out.empty() ? "" : ", ") + std::string(row.key);
    return out;
}

std::optional<bool> flagValue(std::string_view v) noexcept {
    // An empty text means true, so a flag given without a value is on. The words are matched as
    // written here, in lower case; anything else is nullopt, which parseFlag refuses.
    if (v.empty() || v == "1" || v == "true" || v == "yes" || v == "on") return true;
    if (v == "0" || v == "false" || v == "no" || v == "off") return false;
    return std::nullopt;
}

// The range check of wholeSetting for a caller that already holds a number; it stores nothing and
// hands the value back.
int64_t checkedWhole(SettingId id, int64_t value) {
    const Row& row = settingRow(id);
    if (value < row.lo || value > row.hi) throw RequestError(Fault::OutOfRange, id, std::to_string(value));
    return value;
}

int64_t wholeSetting(SettingId id, std::string_view text) {
    const auto n = cli::wholeNumber(text);
    if (!n) throw RequestError(Fault::NotANumber, id, std::string(text));
    const Row& row = settingRow(id);
    if (*n < row.lo || *n > row.hi) throw RequestError(Fault::OutOfRange, id, std::string(text));
    return *n;
}

void assign(SymbolRequest& request, SettingId id, std::string_view text) {
    // Both message settings give the message.
    const SettingId slot = id == SettingId::DataBase64 ? SettingId::Data : id;
    // Checked before the parser runs, so a repeated setting leaves the first value in the request.
    // data after data_base64 is refused too, as both use the Data slot.
    if (request.has(slot)) throw RequestError(Fault::GivenTwice, slot, std::string(text));
    const Row& row = settingRow(id);
    // The row is that of id, not of the slot, so data_base64 is decoded. A refused value throws
    // here and is not marked as given.
    row.parse(request, row, text);
    // A flag given false is as if not given.
    if (row.kind == ValueKind::Flag && flagValue(text) == false) return;
    // given is marked under the slot but shown keeps the id, which is how finishRequest can tell
    // data_base64 from data. A flag given false has returned above, so compact=false and then
    // compact=true is accepted, while the other order is refused as given twice.
    request.given.set(static_cast<std::size_t>(slot));
    request.shown.emplace_back(id, std::string(text));
}

std::string SymbolRequest::valueOf(SettingId id) const {
    for (const auto& [which, text] : shown) {
        if (which == id) return text;
    }
    return {};
}

int16_t resolveSize(const std::string& text, bool compact, bool full) {
    std::vector<int16_t> rows = cli::sizeRows(text);
    if (rows.size() > 1 && (compact || full)) {
        // Runs for a bare side that two symbols share, such as 19. The caller has refused compact
        // together with full, so comparing with compact alone selects the row: true keeps 19x19c,
        // false means full and keeps 19x19.
        std::erase_if(rows, [&](int16_t r) { return isCompactConfiguration(r) != compact; });
    }
    // A single row is returned without a look at the flags; finishRequest compares it with them
    // afterwards.
    if (rows.size() == 1) return rows.front();
    if (rows.size() > 1) {
        throw RequestError(Fault::BadSize, SettingId::Size, text,
                           "a compact and a full-range symbol both have that side; give " + cli::sizeName(rows[0]) +
                               " or " + cli::sizeName(rows[1]));
    }
    std::string hint;
    // A small number that is no side may have been meant as a table row, so the message adds how
    // to write it: 7 would get the hint row:7.
    if (const auto n = cli::wholeNumber(text); n && *n >= 0 && *n < CONFIGURATION_COUNT) {
        hint = " (table row " + text + " is row:" + text + ")";
    }
    throw RequestError(Fault::BadSize, SettingId::Size, text,
                       "no such size" + hint +
                           "; give a side such as 15, 31x31, 19x19c or 151, or a table row row:0 to row:35");
}

// The steps narrow the case: after the first two tests exactly one of width and moduleSize is set,
// and physical names it for the messages. The module and margin tests need no format and come
// before the early return; the rest read the format's row.
void checkPhysicalSize(const SymbolRequest& r) {
    auto pair = [&](SettingId a, SettingId b, std::string why) {
        return RequestError(Fault::Contradiction, a, r.valueOf(a), std::move(why), b, r.valueOf(b));
    };
    if (r.width && r.moduleSize) {
        throw pair(SettingId::Width, SettingId::ModuleSize, "cannot be combined: give the whole width or one module");
    }
    const std::optional<SettingId> physical = r.width        ? std::optional(SettingId::Width)
                                              : r.moduleSize ? std::optional(SettingId::ModuleSize)
                                                             : std::nullopt;
    if (!physical) {
        if (r.has(SettingId::Fit)) {
            throw RequestError(Fault::Missing, SettingId::Fit, r.valueOf(SettingId::Fit), "(or a module size) to fit",
                               SettingId::Width);
        }
        return;
    }
    // The module and the border follow from the physical size: a module
    // in pixels would contradict it, the border stays in modules.
    if (r.module) throw pair(*physical, SettingId::Module, "both set the module's size; give one");
    if (r.margin) {
        throw pair(*physical, SettingId::Margin,
                   "cannot be combined: with a physical size the border is the quiet zone, counted in modules");
    }
    if (!r.format) return;
    const cli::FormatRow& f = cli::formatRow(*r.format);
    if (!f.pixels && !f.dpi) throw pair(*physical, SettingId::Format, "cannot be combined: the format has no size");
    const picture::Length& length = r.width ? *r.width : *r.moduleSize;
    // A format written in pixels needs a resolution to turn a length into dots: 10mm is about 118
    // dots at 300 dpi and 236 at 600. A length in px needs none and passes.
    if (f.pixels && length.unit != picture::LengthUnit::Pixel) {
        if (!f.dpi) {
            throw pair(*physical, SettingId::Format,
                       "cannot be combined: the format states no resolution to count millimetres or inches in; "
                       "give the length in px, or use " +
                           cli::formatList([](const cli::FormatRow& row) { return row.dpi && row.pixels; }));
        }
        if (!r.dpi) {
            throw RequestError(Fault::Missing, *physical, r.valueOf(*physical),
                               "to count millimetres or inches in printer dots (e.g. 300)", SettingId::Dpi);
        }
    }
}

// Runs after the last assign, since it judges settings together whatever order they came in. It
// also completes the request: size from sizeText, split from splitCount, and the zpl placement. It
// stops at the first conflict, so the order of the checks decides which message a request with
// several gets.
void finishRequest(SymbolRequest& r) {
    auto pair = [&](SettingId a, SettingId b, std::string why) {
        return RequestError(Fault::Contradiction, a, r.valueOf(a), std::move(why), b, r.valueOf(b));
    };
    // One way of reading the message; the character sets belong to text,
    // an ECI to text or bytes.
    std::vector<SettingId> modes;
    // Asks which flags were given and not r.mode, which holds just the last one set.
    for (SettingId m : {SettingId::Bytes, SettingId::CodeBinary, SettingId::Gs1, SettingId::Gs1Raw}) {
        if (r.has(m)) modes.push_back(m);
    }
    if (modes.size() > 1) throw pair(modes[0], modes[1], "cannot be combined: give one way of reading the message");
    // given has one bit for both message settings, so shown is searched for the base64 one.
    const bool base64 = std::any_of(r.shown.begin(), r.shown.end(),
                                    [](const auto& given) { return given.first == SettingId::DataBase64; });
    const std::optional<SettingId> notText =
        !modes.empty() ? std::optional(modes[0]) : base64 ? std::optional(SettingId::DataBase64) : std::nullopt;
    if (notText && r.has(SettingId::Charset)) {
        throw pair(SettingId::Charset, *notText, "cannot be combined: the character sets apply to text");
    }
    // Bytes and plain base64 data may carry an ECI; CodeBinary and the GS1 modes may not.
    if (notText && *notText != SettingId::Bytes && *notText != SettingId::DataBase64 && r.eci) {
        throw pair(SettingId::Eci, *notText, "cannot be combined: an ECI applies to text or bytes");
    }
    // Must precede resolveSize, which takes the two flags as exclusive and would quietly pick the
    // compact row.
    if (r.compact && r.full) throw pair(SettingId::Compact, SettingId::Full, "cannot be combined; give one");
    if (r.has(SettingId::Size)) {
        r.size = resolveSize(r.sizeText, r.compact, r.full);
        // A size that names one row may still oppose the flag: 19x19 means the full-range symbol,
        // so compact with 19x19 is refused, while compact with a bare 19 was settled by
        // resolveSize as 19x19c.
        if (r.compact && !isCompactConfiguration(*r.size)) {
            throw pair(SettingId::Size, SettingId::Compact,
                       "contradict: the size is a full-range size, but compact symbols are asked for");
        }
        if (r.full && isCompactConfiguration(*r.size)) {
            throw pair(SettingId::Size, SettingId::Full,
                       "contradict: the size is a compact size, but full-range symbols are asked for");
        }
    }
    if (r.fixedSize && !r.size) {
        throw RequestError(Fault::Missing, SettingId::FixedSize, r.valueOf(SettingId::FixedSize),
                           "to say which size", SettingId::Size);
    }
    if (r.rune) {
        // Data covers data_base64 too, as assign marks both under that slot. The first setting
        // found in this order is the one named.
        for (SettingId other : {SettingId::Data, SettingId::StructuredAppend, SettingId::Eci, SettingId::Size,
                                SettingId::FixedSize, SettingId::Compact, SettingId::Full, SettingId::Ecc,
                                SettingId::Binary, SettingId::Bytes, SettingId::CodeBinary, SettingId::Gs1,
                                SettingId::Gs1Raw}) {
            if (r.has(other)) {
                throw pair(SettingId::Rune, other,
                           "contradict: a rune carries only its value, in an 11x11 symbol of its own; give one or "
                           "the other");
            }
        }
    }
    // A series: split-count asks for one by itself; its file ID needs one.
    if (r.splitCount) r.split = true;
    if (r.split) {
        for (SettingId other : {SettingId::StructuredAppend, SettingId::Rune}) {
            if (r.has(other)) {
                // split may have been turned on by split-count, so the message names the one that
                // was given.
                throw pair(r.has(SettingId::SplitCount) ? SettingId::SplitCount : SettingId::Split, other,
                           "cannot be combined: a series writes its own structured-append headers");
            }
        }
    } else if (r.seriesId) {
        throw RequestError(Fault::Missing, SettingId::SeriesId, r.valueOf(SettingId::SeriesId),
                           "to make a series", SettingId::Split);
    }
    if (r.quietZone && r.margin) {
        throw pair(SettingId::QuietZone, SettingId::Margin, "both set the margin; give one");
    }
    if (r.eci && r.has(SettingId::Charset)) {
        throw pair(SettingId::Eci, SettingId::Charset, "cannot be combined: the ECI names the one set");
    }
    checkPhysicalSize(r);
    resolveZpl(r, r.format);
    if (r.format) {
        const cli::FormatRow& f = cli::formatRow(*r.format);
        if (r.dpi && !f.dpi) {
            throw pair(SettingId::Dpi, SettingId::Format,
                       "cannot be combined: the resolution applies to " +
                           cli::formatList([](const cli::FormatRow& row) { return row.dpi; }, "and"));
        }
        // 255 is opaque and passes both tests; none gives 0, which a ClearOnly format takes, while
        // #FFFFFF80 gives 128 and needs a format with partial opacity.
        if (r.backgroundAlpha != 255 && f.transparency == cli::Transparency::None) {
            throw pair(SettingId::Bg, SettingId::Format, "cannot be combined: the format has no transparency");
        }
        if (r.backgroundAlpha != 255 && r.backgroundAlpha != 0 && f.transparency == cli::Transparency::ClearOnly) {
            throw pair(SettingId::Bg, SettingId::Format,
                       "cannot be combined: the format has no partial opacity; give none or an opaque colour");
        }
    }
}

void resolveZpl(SymbolRequest& r, std::optional<Format> written) {
    // An absent format also differs from Zpl, so it lands here. Without a placement there is
    // nothing to refuse and the function returns; with one, the message depends on whether a
    // format was given (a contradiction) or not (a missing setting).
    if (written != Format::Zpl) {
        for (SettingId placement : {SettingId::ZplOrigin, SettingId::ZplLabel}) {
            if (!r.has(placement)) continue;
            if (r.has(SettingId::Format)) {
                throw RequestError(Fault::Contradiction, placement, r.valueOf(placement),
                                   "cannot be combined: the placement on a label applies to zpl", SettingId::Format,
                                   r.valueOf(SettingId::Format));
            }
            throw RequestError(Fault::Missing, placement, r.valueOf(placement), "zpl: it places the symbol on a label",
                               SettingId::Format);
        }
        return;
    }
    // A printer's resolution is whole: 203.5 is none of them.
    if (r.dpi && (*r.dpi != std::floor(*r.dpi) || !cli::zplDpiSupported(static_cast<int32_t>(*r.dpi)))) {
        throw RequestError(Fault::BadValue, SettingId::Dpi, r.valueOf(SettingId::Dpi),
                           "ZPL printers print at 203, 300 or 600 dots per inch");
    }
    // The check above has refused fractions, so the cast is exact; without a dpi the first entry
    // of ZPL_DPIS is used.
    const int32_t dpi = r.dpi ? static_cast<int32_t>(*r.dpi) : cli::ZPL_DPIS[0];
    // One pair at the dpi, or the setting's error with its example.
    const auto pair = [&](SettingId id, const std::string& text, const char* give) {
        // The dpi decides the dots, which is why the pair waited as text: 5mm is about 40 dots at
        // 203 dpi and 59 at 300.
        const auto values = cli::parseZplPair(text, dpi);
        if (!values) throw RequestError(Fault::BadValue, id, text, give);
        return *values;
    };
    // A pair that was not given leaves its members of r.zpl as they were.
    if (r.has(SettingId::ZplOrigin)) {
        const auto xy = pair(SettingId::ZplOrigin, r.zplOriginText,
                             "give X,Y in dots (0 to 32000) or with mm or in, e.g. 40,40 or 5mm,5mm");
        r.zpl.x = xy[0];
        r.zpl.y = xy[1];
    }
    if (r.has(SettingId::ZplLabel)) {
        const auto wh = pair(SettingId::ZplLabel, r.zplLabelText,
                             "give W,H in dots (0 to 32000) or with mm or in, e.g. 812,406 or 100mm,50mm");
        r.zpl.width = wh[0];
        r.zpl.length = wh[1];
    }
}

}  // namespace kestrin::frontend
