/*
 * Turns a symbol request into an encoded symbol, or a series of them, and then into a drawn
 * picture. The message is prepared first. The result is laid over the library options, because
 * preparation may change the tilde setting or replace the text with binary code, and then encoding
 * runs. encodeSymbol keeps the finished request, the symbol and its module grid in a shared State,
 * so that draw can run later without encoding again. The limit check and the drawing both take
 * their sizes from pictureScale, so what is checked is what is painted.
 */
#include "request_encoder.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "kestrin/encoder/configurations.h"
#include "kestrin/encoder/series.h"
#include "kestrin/encoder/tilde.h"
#include "kestrin/picture/picture.h"
#include "setting_values.h"
#include "settings.h"
#include "text_input.h"
#include "too_long.h"

namespace kestrin::frontend {

// Settings the request leaves unset keep the library's defaults, except error correction, which
// falls back to the settings table. The tilde flag set here is provisional: optionsFor replaces it
// once the message is prepared.
EncodeOptions encodeOptions(const SymbolRequest& r) {
    EncodeOptions o;
    o.processTilde = r.tilde;
    o.errorCorrectionLevel = r.ecc.value_or(static_cast<int16_t>(settingRow(SettingId::Ecc).fallback));
    if (r.size) o.preferredConfiguration = *r.size;
    if (r.fixedSize) o.autoConfigurate = false;
    // Compact wins if both flags are set. The default preferred size is moved to a row of the
    // chosen type, but a size the request names is left alone, so this has to come after the size
    // is set.
    if (r.compact || r.full) {
        o.configurationType = r.compact ? CONFIGURATION_COMPACT : CONFIGURATION_FULL;
        if (!r.size) o.preferredConfiguration = preferredRowOfType(o.preferredConfiguration, r.compact);
    }
    if (r.binary) o.encoding = ENC_BINARY;
    if (r.structuredAppend) {
        o.structuredAppend.enabled = true;
        o.structuredAppend.counter = r.structuredAppend->count;
        o.structuredAppend.index = r.structuredAppend->index;
        // Without an id the field keeps the library's default.
        if (r.structuredAppend->id) o.structuredAppend.fileId = *r.structuredAppend->id;
    }
    o.readerInitialization = r.readerInit;
    if (r.rune) o.rune = *r.rune;
    o.compaction = r.compaction;
    return o;
}

int32_t moduleOf(const SymbolRequest& r) {
    return r.module.value_or(static_cast<int16_t>(settingRow(SettingId::Module).fallback));
}

// A margin in pixels overrides the quiet zone, which counts modules: a zone of 2 with a module of
// 4 pixels gives 8. The product is taken in 64 bits before it is narrowed.
int32_t marginOf(const SymbolRequest& r) {
    if (r.margin) return *r.margin;
    const int64_t zone = r.quietZone.value_or(static_cast<int16_t>(settingRow(SettingId::QuietZone).fallback));
    return static_cast<int32_t>(zone * moduleOf(r));
}

namespace {

cli::MessageRules rulesOf(const SymbolRequest& r) {
    cli::MessageRules rules;
    rules.mode = r.mode;
    rules.eci = r.eci;
    rules.processTilde = r.tilde;
    rules.binaryEncoder = r.binary;
    rules.charsets = r.charsets;
    return rules;
}

// Tilde escapes the user wrote are read strictly; a GS1 element string's
// escapes are kestrin's own.
void checkEscapes(std::string_view text, const SymbolRequest& r) {
    // Only plain text and bytes with tilde on are checked; the other modes return before the text
    // is read.
    if (!r.tilde || (r.mode != InputMode::Text && r.mode != InputMode::Bytes)) return;
    if (const auto fault = findTildeFault(text)) {
        throw RequestError(Fault::BadEscape, SettingId::Tilde, "true", describeTildeFault(text, *fault));
    }
}

// The prepared message of the request's text, or its segments.
cli::PreparedMessage prepared(std::string_view text, const SymbolRequest& r) {
    // Segments take precedence, and the text is then ignored. This runs for the whole message and
    // again for the prefixes that refuseTooLong tries, so both follow the same rules.
    if (!r.segments.empty()) return cli::prepareSegments(r.segments, rulesOf(r));
    checkEscapes(text, r);
    return cli::prepareMessage(text, rulesOf(r));
}

// Takes the options by value, so the caller's copy stays as it was. Use it together with codeOf:
// for binary code the content travels in the options and the text passed to encode is empty.
EncodeOptions optionsFor(const cli::PreparedMessage& m, EncodeOptions o) {
    // The flag must describe the prepared text, which may need another setting than the one the
    // user chose for the original.
    o.processTilde = m.processTilde;
    if (m.useCodeBinary) {
        o.useBinary = true;
        o.codeBinary = m.codeBinary;
    }
    return o;
}

// The view points into `m`, which must outlive it.
std::string_view codeOf(const cli::PreparedMessage& m) {
    return m.useCodeBinary ? std::string_view() : std::string_view(m.code);
}

// The figures of a message too long: how many of its characters (or bytes)
// fit is found by encoding prefixes of it as it was prepared.
[[noreturn]] void refuseTooLong(const Error& e, const SymbolRequest& r, const cli::PreparedMessage& m,
                                const EncodeOptions& options, Surface surface) {
    std::optional<cli::TooLongFacts> facts;
    // Prefixes can be tried only on a single message. Segments, or a request without a message,
    // are measured from the prepared code alone, with no character count.
    if (r.message && r.segments.empty()) {
        const bool bytes = r.mode == InputMode::Bytes || r.mode == InputMode::CodeBinary;
        // A prefix of a GS1 element string is seldom one; it gets the estimate.
        cli::PrefixCheck fits;
        if (r.mode != InputMode::Gs1 && r.mode != InputMode::Gs1Raw) {
            fits = [&](std::string_view prefix) -> std::optional<bool> {
                try {
                    // A prefix goes through the same preparation and options as the full message,
                    // so the fit reflects its real encoded length, including any conversion or
                    // escapes.
                    const cli::PreparedMessage p = prepared(prefix, r);
                    return cli::fitsSymbol(codeOf(p), optionsFor(p, encodeOptions(r)));
                } catch (const std::exception&) {
                    return std::nullopt;  // a cut inside an escape or a character
                }
            };
        }
        facts = cli::measureInput(cli::messageText(*r.message, r.mode), bytes, bytes, fits, codeOf(m), options,
                                  e.what());
    } else {
        facts = cli::measureTooLong(codeOf(m), options, 0, false, {}, e.what());
    }
    // Without figures the library's own error goes on to the caller.
    if (!facts) throw e;
    throw cli::TooLongError(std::move(*facts), surface);
}

}  // namespace

Symbol encodeRequest(const SymbolRequest& r, Surface surface) {
    // A rune travels in the options, so no message is prepared and the text stays empty.
    if (r.rune) return encode("", encodeOptions(r));
    const cli::PreparedMessage m = prepared(r.message.value_or(std::string()), r);
    const EncodeOptions options = optionsFor(m, encodeOptions(r));
    // Longer texts than the library indexes are more than a symbol holds.
    const std::size_t length = m.useCodeBinary ? static_cast<std::size_t>(std::max(m.codeBinary.count(), 0))
                                               : m.code.size();
    // Checked before encode is called. This error is thrown outside the try block below, so no
    // prefixes are encoded for a text this long.
    if (length > cli::MAX_MESSAGE_CHARACTERS) {
        throw Error(ErrorKind::MessageTooLong, cli::explainTooLongText(options, length));
    }
    try {
        return encode(codeOf(m), options);
    } catch (const Error& e) {
        // Other errors pass through unchanged; refuseTooLong does not return, so no symbol is
        // needed after it.
        if (e.kind() != ErrorKind::MessageTooLong) throw;
        refuseTooLong(e, r, m, options, surface);
    }
}

// Uses the same preparation as a single symbol. A count of 0 and an empty id stand for settings
// the request does not give. Errors of the library are passed on as they are.
std::vector<SeriesPart> encodeSeriesRequest(const SymbolRequest& r) {
    const cli::PreparedMessage m = prepared(r.message.value_or(std::string()), r);
    SeriesOptions series;
    series.count = r.splitCount.value_or(0);
    series.fileId = r.seriesId.value_or(std::string());
    return encodeSeriesParts(codeOf(m), optionsFor(m, encodeOptions(r)), series);
}

namespace {

// `format` must take exactly one double. Output longer than the buffer is cut, not overrun.
std::string printed(const char* format, double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

PictureScale pictureScale(const SymbolRequest& r, int modules) {
    // This is the whole answer when no physical size is asked; `physical` stays empty, which
    // describeSize relies on.
    PictureScale scale{moduleOf(r), marginOf(r), r.dpi.value_or(0), std::nullopt};
    if (!r.width && !r.moduleSize) return scale;
    // Names the setting to blame in the errors below.
    const SettingId id = r.width ? SettingId::Width : SettingId::ModuleSize;
    const bool raster = cli::formatRow(r.format.value_or(Format::Png)).pixels;
    const int32_t zone = r.quietZone.value_or(static_cast<int16_t>(settingRow(SettingId::QuietZone).fallback));
    const picture::SizeRequest asked{r.width, r.moduleSize, r.dpi.value_or(0), r.fit};
    const picture::PhysicalSize size = picture::resolveSize(asked, modules, zone, raster);
    switch (size.problem) {
        case picture::SizeProblem::None: break;
        case picture::SizeProblem::BothGiven:
            throw RequestError(Fault::Contradiction, SettingId::Width, r.valueOf(SettingId::Width),
                               "cannot be combined: give the whole width or one module", SettingId::ModuleSize,
                               r.valueOf(SettingId::ModuleSize));
        case picture::SizeProblem::NeedsDpi:
            throw RequestError(Fault::Missing, id, r.valueOf(id),
                               "to count millimetres or inches in printer dots (e.g. 300)", SettingId::Dpi);
        case picture::SizeProblem::TooSmall: {
            // The smallest width is one dot for each module plus both quiet zones: 19 modules with
            // a zone of 2 need 23 dots. For a module size it is a single dot. At 300 dpi, 23 dots
            // are reported as "1.95 mm (23 dots at 300 dpi)".
            const int64_t dots = r.width ? int64_t{modules} + 2 * int64_t{zone} : 1;
            std::string smallest = std::to_string(dots) + (dots == 1 ? " dot" : " dots");
            if (r.dpi) smallest = printed("%.2f mm", static_cast<double>(dots) * picture::MM_PER_INCH / *r.dpi) +
                                  " (" + smallest + printed(" at %g dpi)", *r.dpi);
            throw RequestError(Fault::BadValue, id, r.valueOf(id),
                               std::string("too small for one dot a module: the smallest ") +
                                   (r.width ? "width of this symbol" : "module") + " is " + smallest);
        }
    }
    if (raster) {
        scale.module = size.moduleDots;
        scale.margin = size.marginDots;
    } else {
        // The vector writers count in pixels of 1/dpi inch: the resolution
        // that makes a module the length asked.
        scale.margin = static_cast<int32_t>(int64_t{zone} * scale.module);
        // With a module of 4 pixels and 0.5 mm asked, this gives 4 * 25.4 / 0.5 = 203.2 dpi, at
        // which 4 pixels measure exactly 0.5 mm. The margin above is in the same pixels, so it
        // scales along.
        scale.dpi = scale.module * picture::MM_PER_INCH / size.moduleMm;
    }
    scale.physical = size;
    return scale;
}

// `scale` must come from pictureScale for the same request: a filled `physical` means that a width
// or a module size was given, so one of the two can be read here.
std::string describeSize(const SymbolRequest& r, const PictureScale& scale) {
    if (!scale.physical) return {};
    const picture::PhysicalSize& p = *scale.physical;
    const picture::Length& asked = r.width ? *r.width : *r.moduleSize;
    const char* what = r.width ? "" : " a module";
    // Pixels without a dpi have no length in millimetres and are echoed as pixels. Other sizes are
    // told in millimetres, and inches are repeated as asked: 2 inches read "50.8 mm = 2 in".
    const std::string askedText =
        asked.unit == picture::LengthUnit::Pixel && !r.dpi
            ? printed("%g px", asked.value)
            : printed("%g mm", p.askedMm) + (asked.unit == picture::LengthUnit::Inch ? printed(" = %g in", asked.value) : "");
    // A positive dot count selects the wording in whole dots or pixels; otherwise the lengths are
    // given in millimetres alone.
    if (scale.physical->moduleDots > 0) {
        if (!r.dpi) {
            return std::to_string(p.widthDots) + " px wide, " + std::to_string(p.moduleDots) + " px a module (asked " +
                   askedText + what + ")";
        }
        const std::string dots = std::to_string(p.moduleDots) + (p.moduleDots == 1 ? " dot" : " dots") + " a module";
        return printed("%.2f mm wide", p.widthMm) + printed(" at %g dpi, ", *r.dpi) + dots + " (asked " + askedText +
               what + ")";
    }
    return printed("%.2f mm wide, ", p.widthMm) + printed("%.3f mm a module", p.moduleMm) + " (asked " + askedText +
           what + ")";
}

// 19 modules of 4 pixels with a margin of 8 give 2 * 8 + 19 * 4 = 92. The operands are widened
// first so that large settings do not overflow 32 bits.
int64_t pictureSide(const SymbolRequest& r, int modules) {
    const PictureScale scale = pictureScale(r, modules);
    return 2 * int64_t{scale.margin} + int64_t{modules} * scale.module;
}

cli::Drawing drawingOf(const SymbolRequest& r, const cli::ModuleGrid& grid) {
    cli::Drawing d;
    // Rotation changes the grid, not the request, so the caller's grid stays unturned and can be
    // drawn again.
    d.grid = r.rotate != 0 ? cli::rotated(grid, r.rotate) : grid;
    const PictureScale scale = pictureScale(r, grid.size);
    d.module = scale.module;
    d.margin = scale.margin;
    d.dark = r.fg;
    d.light = r.bg;
    d.lightAlpha = r.backgroundAlpha;
    d.dpi = scale.dpi;
    d.zpl = r.zpl;
    // The terminal writer gets its quiet zone in modules, not in the pixels of `margin`.
    d.terminal.quietZone = r.quietZone.value_or(static_cast<int16_t>(cli::QUIET_ZONE_DEFAULT));
    return d;
}

// Applies no picture limit; checkPictureSide is a separate step.
std::string renderRequest(const SymbolRequest& r, const Symbol& symbol) {
    return cli::writeFormat(r.format.value_or(Format::Png), drawingOf(r, cli::gridOf(symbol.bitmap())));
}

namespace {

std::string sizeName(const Symbol& symbol, int modules) {
    const std::string side = std::to_string(modules) + "x" + std::to_string(modules);
    // Tested first, so a rune's configuration is never looked up.
    if (symbol.isRune()) return "rune " + side;
    return isCompactConfiguration(symbol.configuration()) ? side + " compact" : side;
}

// The share is data bits over the room at this level: 40 codewords of 6 bits in a room of 480 give
// 0.5. Runes, rows outside the table and sizes without room count as full, which also avoids a
// division by zero.
double capacityUsed(const Symbol& symbol, int16_t level) {
    const SymbolInfo info = symbol.info();
    if (symbol.isRune() || info.row < 0 || info.row >= CONFIGURATION_COUNT) return 1.0;
    const double room = cli::dataRoom(info.row, level);
    if (room <= 0) return 1.0;
    return std::min(1.0, info.dataCodewords * static_cast<double>(info.codewordBits) / room);
}

}  // namespace

void checkPictureSide(int64_t side, int32_t module, int64_t maxSide, int64_t maxPixels, const SymbolRequest* request) {
    // The square is computed only once the side is within `maxSide`, which bounds the product.
    if (side <= maxSide && side * side <= maxPixels) return;
    const std::string limit = side > maxSide ? std::to_string(maxSide) + "x" + std::to_string(maxSide)
                                             : std::to_string(maxPixels) + " pixels";
    // Width is named before module size, and the plain module when neither was asked or no request
    // was passed.
    const SettingId setting = request && request->width        ? SettingId::Width
                              : request && request->moduleSize ? SettingId::ModuleSize
                                                               : SettingId::Module;
    throw RequestError(Fault::PictureTooLarge, setting,
                       setting == SettingId::Module ? std::to_string(module) : request->valueOf(setting),
                       std::to_string(side) + "x" + std::to_string(side) + " pixels is more than the " + limit +
                           " drawn here");
}

// What encodeSymbol leaves for draw. Either `series` is filled, or `symbol` and `grid` are; the
// request is already finished and has its format set.
struct EncodedSymbol::State {
    SymbolRequest request;
    std::optional<Symbol> symbol;
    cli::ModuleGrid grid;
    std::optional<RenderedSymbol> series;  // a series' JSON, drawn at once
};

namespace {

// A series as JSON: each symbol's file in base64, with the message
// positions it carries (1-based, inclusive); every symbol is held to the
// picture limit.
RenderedSymbol seriesAnswer(const SymbolRequest& r, const PictureLimits& limits) {
    // The format must be set by now; encodeSymbol fills it in before coming here.
    const cli::FormatRow& format = cli::formatRow(*r.format);
    const std::vector<SeriesPart> parts = encodeSeriesRequest(r);
    nlohmann::json symbols = nlohmann::json::array();
    RenderedSymbol answer;
    const int16_t level = encodeOptions(r).errorCorrectionLevel;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const cli::ModuleGrid grid = cli::gridOf(parts[i].symbol.bitmap());
        // The limit is checked before the symbol is drawn, so an oversized picture is refused
        // without being painted.
        if (format.pixels) {
            checkPictureSide(pictureSide(r, grid.size), moduleOf(r), limits.maxPictureSide,
                             runtime::Picture::MAX_PIXELS);
        }
        // `begin` counts from 0 and `end` lies one past the last position, so begin 0 and end 40
        // become first 1 and last 40.
        symbols.push_back({{"index", i + 1},
                           {"first", parts[i].begin + 1},
                           {"last", parts[i].end},
                           {"base64", cli::base64Encode(cli::writeFormat(format.format, drawingOf(r, grid)))}});
        // The size reported is that of the last symbol, while the capacity is that of the fullest
        // one.
        answer.size = sizeName(parts[i].symbol, grid.size);
        answer.capacityUsed = std::max(answer.capacityUsed, capacityUsed(parts[i].symbol, level));
    }
    const nlohmann::json fileId = r.seriesId ? nlohmann::json(*r.seriesId) : nlohmann::json(nullptr);
    answer.bytes = nlohmann::json{{"count", symbols.size()}, {"file_id", fileId},
                                  {"size", answer.size},     {"format", format.name},
                                  {"content_type", format.mimeType}, {"symbols", symbols}}
                       .dump();
    answer.contentType = "application/json";
    answer.extension = "json";
    return answer;
}

}  // namespace

// The special members are defined here because State is complete only in this file, and unique_ptr
// needs the complete type to delete it.
EncodedSymbol::EncodedSymbol(std::unique_ptr<State> state, int64_t cost) : state_(std::move(state)), cost_(cost) {}
EncodedSymbol::EncodedSymbol(EncodedSymbol&&) noexcept = default;
EncodedSymbol& EncodedSymbol::operator=(EncodedSymbol&&) noexcept = default;
EncodedSymbol::~EncodedSymbol() = default;

EncodedSymbol encodeSymbol(SymbolRequest request, const PictureLimits& limits, Surface surface) {
    // The checks of the picture's settings (dpi, a transparent background)
    // know what is drawn.
    if (!request.format) request.format = Format::Png;
    // Must run after the format is filled in and before the request is moved into the state.
    finishRequest(request);
    auto state = std::make_unique<EncodedSymbol::State>();
    state->request = std::move(request);
    if (state->request.split) {
        // A series is drawn here in full, so nothing is left to do later and its cost is 0.
        state->series = seriesAnswer(state->request, limits);
        return EncodedSymbol(std::move(state), 0);
    }
    const Symbol& symbol = state->symbol.emplace(encodeRequest(state->request, surface));
    state->grid = cli::gridOf(symbol.bitmap());
    const int64_t modules = state->grid.size;
    // Formats not made of pixels cost one unit a module: 19 modules a side give 361. Raster
    // formats replace this with their pixel count below, so a side of 92 gives 8464.
    int64_t cost = modules * modules;
    if (cli::formatRow(*state->request.format).pixels) {
        // The scale is taken whole instead of through pictureSide because the error also names the
        // module size.
        const PictureScale scale = pictureScale(state->request, state->grid.size);
        const int64_t side = 2 * int64_t{scale.margin} + modules * scale.module;
        checkPictureSide(side, scale.module, limits.maxPictureSide, runtime::Picture::MAX_PIXELS, &state->request);
        cost = side * side;
    }
    return EncodedSymbol(std::move(state), cost);
}

RenderedSymbol EncodedSymbol::draw() {
    // The answer is moved out, so a second call would not find it again.
    if (state_->series) return std::move(*state_->series);
    const SymbolRequest& request = state_->request;
    const cli::FormatRow& format = cli::formatRow(*request.format);
    RenderedSymbol out;
    out.bytes = cli::writeFormat(format.format, drawingOf(request, state_->grid));
    out.contentType = format.mimeType;
    // A format without a file extension of its own uses its name.
    out.extension = format.extensions[0].empty() ? format.name : format.extensions[0];
    out.size = sizeName(*state_->symbol, state_->grid.size);
    out.capacityUsed = capacityUsed(*state_->symbol, encodeOptions(request).errorCorrectionLevel);
    out.physicalSize = describeSize(request, pictureScale(request, state_->grid.size));
    return out;
}

}  // namespace kestrin::frontend
