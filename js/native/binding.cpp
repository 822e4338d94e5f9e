// The entry points of the WebAssembly module, which kestrin.js calls.  The
// caller writes its inputs into the buffer that kw_buffer hands out; a call
// answers 0 with its results in kw_facts, kw_matrix and kw_output, or an
// error status (1 + the ErrorKind, or BAD_ALLOC) with the message in
// kw_output.  The module is single-threaded; each call overwrites the last
// call's results.  The JavaScript side checks the types of the options;
// values and their ranges are checked here, worded with the JavaScript names.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/encoder/configurations.h"
#include "kestrin/kestrin.h"
#include "kestrin/stages.h"
#include "message_code.h"
#include "setting_values.h"
#include "picture_defaults.h"
#include "writers/module_grid.h"
#include "writers/png_layout.h"
#include "writers/svg_writer.h"

namespace kestrin::wasm {

namespace {

constexpr int BAD_ALLOC = 100;

std::string input;   // what the caller writes for the next call
std::string output;  // the picture, the configuration's name, or the error message
cli::ModuleGrid grid;
// size, compact, layers, row, codewordBits, codewords, dataCodewords,
// checkCodewords, dataBits, ecc, rune (-1 for a message symbol), and the
// share of the data room used, in millionths (as the service's
// Kestrin-Capacity-Used)
int32_t facts[12];

// The rows of a PNG, compressed by the package's JavaScript (src/api.js:
// the module's kwZlib, fflate's zlibSync): kw_zlib compresses the rows and
// answers the stream's length, kw_zlib_take copies the stream to `to`.
EM_JS(int32_t, kw_zlib, (const unsigned char* rows, int32_t size), {
    Module.kwZlibOut = Module.kwZlib(HEAPU8.subarray(rows, rows + size));
    return Module.kwZlibOut.length;
});
EM_JS(void, kw_zlib_take, (unsigned char* to), {
    HEAPU8.set(Module.kwZlibOut, to);
    Module.kwZlibOut = null;
});

// The rows of one picture, gathered and compressed in one call to the
// JavaScript side, whose zlibSync takes the whole input.
class ScriptRows final : public cli::PngRowDeflater {
public:
    void begin(std::size_t total) override {
        rows_.clear();
        rows_.reserve(total);
    }
    void add(const unsigned char* rows, std::size_t size) override {
        rows_.append(reinterpret_cast<const char*>(rows), size);
    }
    std::string_view finish() override {
        const int32_t size = kw_zlib(reinterpret_cast<const unsigned char*>(rows_.data()),
                                     static_cast<int32_t>(rows_.size()));
        stream_.resize(static_cast<std::size_t>(size));
        kw_zlib_take(reinterpret_cast<unsigned char*>(stream_.data()));
        rows_.clear();
        rows_.shrink_to_fit();
        return stream_;
    }

private:
    std::string rows_;
    std::string stream_;
};

// A number as the caller wrote it: 23, 1e+20, 2.5.
std::string numberText(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

[[noreturn]] void invalid(const std::string& message) {
    throwError(ErrorKind::InvalidArgument, "invalid argument: " + message);
}

int16_t toInt16(double value, const char* name) {
    if (!(value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max())) {
        throwError(ErrorKind::Overflow,
                   std::string("overflow: ") + name + " " + numberText(value) + " is outside the 16-bit range");
    }
    return static_cast<int16_t>(value);
}

// The configuration row of size: the command line's --size spellings (a
// number is read as its decimal text).  A side that a compact and a
// full-range size share is narrowed by compact.
int16_t sizeRow(const std::string& text, int compact) {
    std::vector<int16_t> rows = cli::sizeRows(text);
    if (rows.size() > 1 && compact >= 0) {
        std::erase_if(rows, [&](int16_t r) { return isCompactConfiguration(r) != (compact == 1); });
    }
    if (rows.size() > 1) {
        invalid("size '" + text + "': a compact and a full-range symbol both have that side; give '" +
                cli::sizeName(rows[0]) + "' or '" + cli::sizeName(rows[1]) + "', or compact: true or false");
    }
    if (rows.empty()) {
        invalid("size '" + text +
                "' names no symbol size; give it as the command line's --size does "
                "(e.g. '15x15c', '19x19', '151x151', 'row:7')");
    }
    return rows.front();
}

// The settings of encode(), as Python's encode() reads its keywords.
cli::EncodeCall callOf(double ecc, const std::optional<std::string>& size, int compact, bool fixedSize, bool exact,
                       double eci, bool tilde, double saIndex, double saCount,
                       const std::optional<std::string>& fileId, bool readerInit, int gs1,
                       const std::optional<std::string>& charset) {
    cli::EncodeCall call;
    EncodeOptions& o = call.encode;
    o.errorCorrectionLevel = toInt16(ecc, "ecc");
    std::optional<int16_t> row;
    if (size) row = sizeRow(*size, compact);
    if (row) o.preferredConfiguration = *row;
    if (fixedSize) {
        if (!row) invalid("fixedSize needs size to say which size");
        o.autoConfigurate = false;
    }
    if (compact >= 0) {
        const bool wantCompact = compact == 1;
        o.configurationType = wantCompact ? CONFIGURATION_COMPACT : CONFIGURATION_FULL;
        if (row && isCompactConfiguration(*row) != wantCompact) {
            invalid("size '" + cli::sizeName(*row) + "' is " +
                    (wantCompact ? "a full-range size, but compact: true asks for compact symbols"
                                 : "a compact size, but compact: false asks for full-range symbols"));
        }
        // Without size, the preferred size moves to one of the type asked
        // for, as the command line's --compact and --full move it.
        if (!row) {
            const int16_t p = std::max<int16_t>(o.preferredConfiguration, 0);
            if (wantCompact && !isCompactConfiguration(p)) {
                o.preferredConfiguration = p < CONFIGURATION_31X31 ? static_cast<int16_t>(p + 1)
                                                                   : static_cast<int16_t>(CONFIGURATION_15X15_COMPACT);
            } else if (!wantCompact && isCompactConfiguration(p)) {
                o.preferredConfiguration = static_cast<int16_t>(p + 1);
            }
        }
    }
    o.compaction = exact ? Compaction::Exact : Compaction::Optimal;
    if (!std::isnan(eci)) {
        if (!(eci >= 0 && eci <= 999999)) invalid("ECI " + numberText(eci) + " is outside 0 to 999999");
        call.rules.eci = static_cast<int32_t>(eci);
    }
    if (charset) {
        if (call.rules.eci) invalid("eci and charset cannot be combined: eci names the one set");
        try {
            call.rules.charsets = cli::parseCharsetList(*charset);
        } catch (const cli::CharsetListError& e) {
            invalid("charset '" + *charset + "': " + e.what());
        }
    }
    call.rules.processTilde = tilde;
    o.processTilde = tilde;
    if (!std::isnan(saIndex)) {
        o.structuredAppend.enabled = true;
        o.structuredAppend.index = toInt16(saIndex, "structured-append index");
        o.structuredAppend.counter = toInt16(saCount, "structured-append count");
        if (fileId) o.structuredAppend.fileId = *fileId;
    }
    o.readerInitialization = readerInit;
    // gs1: 0 off, 1 bracketed "(01)...", 2 raw with GS separators.
    if (gs1 != 0) {
        call.gs1 = true;
        call.rules.mode = gs1 == 2 ? cli::InputMode::Gs1Raw : cli::InputMode::Gs1;
        if (call.rules.eci) invalid("gs1 and eci cannot be combined: a GS1 element string is plain ASCII");
    }
    return call;
}

void keep(const Symbol& symbol, int rune, int ecc) {
    grid = cli::gridOf(symbol.bitmap());
    std::fill(std::begin(facts), std::end(facts), 0);
    facts[0] = symbol.size();
    facts[9] = ecc;
    facts[10] = rune;
    if (symbol.isRune()) {
        facts[1] = 1;
        facts[11] = 1000000;
        output.clear();
        return;
    }
    const int16_t row = symbol.configuration();
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
    const EncodeResult& stages = symbol.stages();
    facts[1] = isCompactConfiguration(row) ? 1 : 0;
    facts[2] = r.layers;
    facts[3] = row;
    facts[4] = r.codewordSize;
    facts[5] = r.codewords;
    facts[6] = stages.dataCodewords;
    facts[7] = static_cast<int32_t>(stages.codewords.size()) - stages.dataCodewords;
    facts[8] = static_cast<int32_t>(stages.dataBits.size());
    const double room = cli::dataRoom(row, static_cast<int16_t>(ecc));
    const double used = room <= 0 ? 1.0 : std::min(1.0, stages.dataCodewords * static_cast<double>(r.codewordSize) / room);
    facts[11] = static_cast<int32_t>(used * 1e6 + 0.5);
    output = configurationName(row);
}

// Runs a call; on failure the output is the error kind's name, a line
// feed and the message.
template <typename Fn>
int guarded(Fn fn) {
    try {
        fn();
        return 0;
    } catch (const Error& e) {
        output = std::string(errorKindName(e.kind())) + "\n" + e.what();
        return 1 + static_cast<int>(e.kind());
    } catch (const cli::UsageError& e) {
        output = std::string(errorKindName(ErrorKind::InvalidArgument)) + "\ninvalid argument: " + e.what();
        return 1 + static_cast<int>(ErrorKind::InvalidArgument);
    } catch (const std::bad_alloc&) {
        output = "out of memory\nout of memory";
        return BAD_ALLOC;
    }
}

// The lengths the caller gives must fit what it wrote into the buffer.
void checkInput(std::initializer_list<int32_t> lengths) {
    std::size_t total = 0;
    for (const int32_t n : lengths) total += n > 0 ? static_cast<std::size_t>(n) : 0;
    if (total > input.size()) invalid("the call's inputs run past the buffer written");
}

// The code text of segments as kw_encode's buffer holds them (the ECI
// escapes read with tilde processing, which the options then have on).
std::string segmentsCode(std::string_view records) {
    std::vector<Segment> segments;
    auto number = [&](std::size_t at) {
        if (at + 4 > records.size()) invalid("the segments run past the buffer written");
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(records[at + static_cast<std::size_t>(k)]);
        return static_cast<int32_t>(v);
    };
    for (std::size_t at = 0; at < records.size();) {
        const int32_t eci = number(at), form = number(at + 4), length = number(at + 8);
        at += 12;
        if (length < 0 || static_cast<std::size_t>(length) > records.size() - at) {
            invalid("the segments run past the buffer written");
        }
        cli::MessageView part;
        part.text = records.substr(at, static_cast<std::size_t>(length));
        part.isStr = form != 0;
        part.latin1 = form == 2;
        segments.push_back(cli::segmentOf(eci, part, "segment " + std::to_string(segments.size() + 1)));
        at += static_cast<std::size_t>(length);
    }
    return segmentsCodeText(segments);
}

runtime::OleColor colourOf(const std::string& text, const char* name) {
    if (const auto c = cli::parseColour(text, false)) return c->rgb;
    invalid(std::string(name) + " '" + text + "' is not a colour such as '#003366'");
}

}  // namespace

}  // namespace kestrin::wasm

using namespace kestrin;
using namespace kestrin::wasm;

extern "C" {

// A buffer of n bytes for the next call's inputs; 0 when memory runs out.
EMSCRIPTEN_KEEPALIVE char* kw_buffer(uint32_t n) {
    try {
        input.resize(n);
        return input.data();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
EMSCRIPTEN_KEEPALIVE const char* kw_output() { return output.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t kw_output_size() { return static_cast<uint32_t>(output.size()); }
EMSCRIPTEN_KEEPALIVE const int32_t* kw_facts() { return facts; }
EMSCRIPTEN_KEEPALIVE const uint8_t* kw_matrix() { return grid.dark.data(); }

// The buffer holds the message (dataLength bytes; `form` 0 bytes, 1 UTF-8
// text, 2 Latin-1 text), then the size, file-id and charset texts, each
// absent for a length of -1.  NaN is an absent number.  compact: -1 any,
// 0 full range, 1 compact; gs1: 0 off, 1 bracketed, 2 raw.  With `form` 3
// the message is segments: for each, its ECI, form (0 bytes, 1 UTF-8, 2
// Latin-1) and length as 32-bit little-endian numbers, then its bytes.
EMSCRIPTEN_KEEPALIVE int kw_encode(int32_t dataLength, int form, double ecc, int32_t sizeLength, int compact,
                                   int fixedSize, int exact, double eci, int tilde, double saIndex, double saCount,
                                   int32_t fileIdLength, int readerInit, int gs1, int32_t charsetLength) {
    return guarded([&] {
        checkInput({dataLength, sizeLength, fileIdLength, charsetLength});
        std::size_t at = 0;
        auto take = [&](int32_t length) -> std::optional<std::string> {
            if (length < 0) return std::nullopt;
            std::string text = input.substr(at, static_cast<std::size_t>(length));
            at += static_cast<std::size_t>(length);
            return text;
        };
        const std::string data = take(std::max(dataLength, int32_t{0})).value_or(std::string());
        const auto size = take(sizeLength);
        const auto fileId = take(fileIdLength);
        const auto charset = take(charsetLength);
        const cli::EncodeCall call = callOf(ecc, size, compact, fixedSize != 0, exact != 0, eci, tilde != 0, saIndex,
                                            saCount, fileId, readerInit != 0, gs1, charset);
        if (form == 3) {
            if (call.gs1) invalid("gs1 and segments cannot be combined");
            EncodeOptions options = call.encode;
            options.processTilde = true;  // the segments' code text marks each ECI with ~E
            keep(encode(segmentsCode(data), options), -1, options.errorCorrectionLevel);
            return;
        }
        cli::MessageView message;
        message.text = data;
        message.isStr = form != 0;
        message.latin1 = form == 2;
        keep(cli::encodeMessage(message, call, cli::Surface::JavaScript), -1, call.encode.errorCorrectionLevel);
    });
}

// The defaults and ranges every front end shares (picture_defaults.h), and
// the library's error correction: moduleMin, moduleMax, module,
// quietZoneMin, quietZoneMax, quietZone, tilde, ecc.
EMSCRIPTEN_KEEPALIVE const int32_t* kw_defaults() {
    facts[0] = cli::MODULE_MIN;
    facts[1] = cli::MODULE_MAX;
    facts[2] = cli::MODULE_DEFAULT;
    facts[3] = cli::QUIET_ZONE_MIN;
    facts[4] = cli::QUIET_ZONE_MAX;
    facts[5] = cli::QUIET_ZONE_DEFAULT;
    facts[6] = cli::TILDE_ESCAPES_DEFAULT ? 1 : 0;
    facts[7] = EncodeOptions{}.errorCorrectionLevel;
    return facts;
}

// A Rune: the core of a compact symbol carrying one value 0..255.
EMSCRIPTEN_KEEPALIVE int kw_rune(double n) {
    return guarded([&] {
        if (!(n >= 0 && n <= 255)) invalid("rune " + numberText(n) + " is outside 0 to 255");
        EncodeOptions options;
        options.rune = static_cast<int16_t>(n);
        keep(encode("", options), static_cast<int>(n), options.errorCorrectionLevel);
    });
}

// The picture of the grid in the buffer (side * side bytes, 1 = dark, row
// by row), followed by the fg and bg colour texts; format 0 PNG, 1 SVG.
EMSCRIPTEN_KEEPALIVE int kw_render(int format, int32_t side, double module, double quietZone, int32_t fgLength,
                                   int32_t bgLength) {
    return guarded([&] {
        if (side <= 0 || side > 151) invalid("a symbol of " + std::to_string(side) + " modules a side");
        const auto cells = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
        checkInput({static_cast<int32_t>(cells), fgLength, bgLength});
        cli::ModuleGrid g;
        g.size = side;
        const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
        g.dark.assign(bytes, bytes + cells);
        const std::string fg = input.substr(cells, static_cast<std::size_t>(fgLength));
        const std::string bg = input.substr(cells + static_cast<std::size_t>(fgLength), static_cast<std::size_t>(bgLength));
        if (!(module >= cli::MODULE_MIN && module <= cli::MODULE_MAX)) {
            invalid("module " + numberText(module) + " is outside " + cli::moduleRange());
        }
        if (!(quietZone >= cli::QUIET_ZONE_MIN && quietZone <= cli::QUIET_ZONE_MAX)) {
            invalid("quietZone " + numberText(quietZone) + " is outside " + cli::quietZoneRange());
        }
        const auto m = static_cast<int32_t>(module), q = static_cast<int32_t>(quietZone);
        const int64_t pixels = (int64_t{side} + 2 * int64_t{q}) * m;
        if (pixels * pixels > runtime::Picture::MAX_PIXELS) {
            invalid("a picture of " + std::to_string(pixels) + "x" + std::to_string(pixels) +
                    " pixels is too large (at most " + std::to_string(runtime::Picture::MAX_PIXELS) + " pixels)");
        }
        const runtime::OleColor dark = colourOf(fg, "fg"), light = colourOf(bg, "bg");
        if (format == 0) {
            cli::PngStyle style;
            style.module = m;
            style.margin = q * m;
            style.dark = dark;
            style.light = light;
            ScriptRows rows;
            output = cli::layoutSymbolPng(g, style, rows);
        } else {
            // As the command line's SVG: the margin in modules, the side in pixels.
            cli::SvgStyle style;
            style.marginModules = q;
            style.pixelSide = static_cast<double>(pixels);
            style.dark = dark;
            style.light = light;
            output = cli::renderSvg(g, style);
        }
    });
}

}  // extern "C"
