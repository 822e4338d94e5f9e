// One request for a symbol, as every front end hands it to the request
// layer: the message and how it is read, the symbol's options, the style of
// the picture and its format.  The command line, the service and Python
// each fill it from their own syntax through the setting table
// (settings.h), which holds the names, ranges, defaults and parsers; an
// unset optional is the table's default.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats.h"
#include "kestrin/encode_options.h"
#include "kestrin/encoder/charset_search.h"
#include "kestrin/picture/color.h"
#include "kestrin/picture/physical_size.h"
#include "picture_defaults.h"
#include "writers/zpl_writer.h"

namespace kestrin::cli {

// How the input text becomes the message.
enum class InputMode {
    Text,        // UTF-8 text: ISO-8859-1 bytes, or the sets of the charset list behind their ECIs
    Bytes,       // the bytes are the code text as they stand
    CodeBinary,  // the bytes become CodeBinary, UseBinary on
    Gs1,         // a GS1 element string in bracket syntax, "(01)...(10)..."
    Gs1Raw,      // a GS1 element string with GS separators
};

// One segment of a message in its own character set.
struct SegmentOption {
    int32_t eci = 0;
    std::string text;  // UTF-8, converted to the ECI's character set
};

struct StructuredAppendOption {
    int16_t index = 1;
    int16_t count = 1;
    std::optional<std::string> id;  // unset: the library's FileId
};

}  // namespace kestrin::cli

namespace kestrin::frontend {

using cli::Format;
using cli::InputMode;
using cli::SegmentOption;
using cli::StructuredAppendOption;

// The settings, one id each; the table in settings.cpp has a row for each.
enum class SettingId : uint8_t {
    Data, DataBase64, Bytes, CodeBinary, Gs1, Gs1Raw, Tilde, Eci, Charset,
    Ecc, Size, FixedSize, Compact, Full, Binary, StructuredAppend, ReaderInit, Rune, Compaction,
    Module, Margin, QuietZone, Fg, Bg, Dpi, Rotate, Format, Split, SplitCount, SeriesId, Width, ModuleSize, Fit,
    ZplOrigin, ZplLabel,
    Count
};
inline constexpr std::size_t SETTING_COUNT = static_cast<std::size_t>(SettingId::Count);

struct SymbolRequest {
    // The message and how it is read.
    std::optional<std::string> message;  // text (UTF-8) or, in the byte modes, bytes
    InputMode mode = InputMode::Text;
    bool tilde = cli::TILDE_ESCAPES_DEFAULT;
    std::optional<int32_t> eci;
    TextCharsets charsets;
    std::vector<SegmentOption> segments;  // they are the message when given
    std::optional<StructuredAppendOption> structuredAppend;
    bool readerInit = false;
    std::optional<int16_t> rune;

    // The symbol.
    std::optional<int16_t> ecc;
    std::string sizeText;          // as given; resolved against compact/full by finishRequest
    std::optional<int16_t> size;   // the configuration row, once resolved
    bool fixedSize = false;
    bool compact = false;
    bool full = false;
    bool binary = false;
    Compaction compaction = Compaction::Optimal;

    // A structured-append series instead of one symbol: as few symbols as
    // the message needs, or splitCount of them, each with the file ID.
    bool split = false;
    std::optional<int16_t> splitCount;
    std::optional<std::string> seriesId;

    // The picture.
    std::optional<int16_t> module;
    std::optional<int16_t> margin;     // pixels
    std::optional<int16_t> quietZone;  // modules
    runtime::OleColor fg = runtime::COLOR_BLACK;
    runtime::OleColor bg = runtime::COLOR_WHITE;
    uint8_t backgroundAlpha = 255;
    std::optional<double> dpi;  // dots per inch, fractional where the format states it
    // A physical size: the whole picture's side or one module's (one of
    // them), snapped to whole dots for raster pictures.
    std::optional<picture::Length> width;
    std::optional<picture::Length> moduleSize;
    picture::Fit fit = picture::Fit::Within;
    int16_t rotate = 0;
    std::optional<Format> format;

    // ZPL: the origin and size on the label as given ("X,Y", "W,H"), and
    // the placement in dots that resolveZpl reads from them at the dpi.
    std::string zplOriginText, zplLabelText;
    cli::ZplPlacement zpl;

    // Which settings were given, and their text as given (for the errors of
    // combinations).
    std::bitset<SETTING_COUNT> given;
    std::vector<std::pair<SettingId, std::string>> shown;

    bool has(SettingId id) const noexcept { return given.test(static_cast<std::size_t>(id)); }
    std::string valueOf(SettingId id) const;
};

}  // namespace kestrin::frontend
