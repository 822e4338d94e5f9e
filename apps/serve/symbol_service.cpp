/*
 * Turns a symbol request into picture bytes in two steps. encodeSymbol settles the output format,
 * encodes the message, measures the module grid and refuses a picture that would be too large, all
 * before a pixel is painted. What it worked out travels in a State owned by the returned
 * EncodedSymbol, and draw reads that State to write the picture and its figures. renderSymbol runs
 * both steps in one call.
 */
#include "symbol_service.h"

#include <algorithm>

#include "formats.h"
#include "kestrin/encoder/configurations.h"
#include "request_encoder.h"
#include "request_settings.h"
#include "settings.h"
#include "too_long.h"

namespace kestrin::serve {

namespace {

std::string sizeName(const Symbol& symbol, int modules) {
    const std::string side = std::to_string(modules) + "x" + std::to_string(modules);
    if (symbol.isRune()) return "rune " + side;
    return isCompactConfiguration(symbol.configuration()) ? side + " compact" : side;
}

// The data bits used over dataRoom at this level, capped at 1. With 20 codewords of 6 bits and
// room for 160 bits it gives 120 / 160 = 0.75. A rune, a row outside the table or a size without
// room counts as full, which also keeps the row index valid and the divisor above zero.
double capacityUsed(const Symbol& symbol, int16_t level) {
    const SymbolInfo info = symbol.info();
    if (symbol.isRune() || info.row < 0 || info.row >= CONFIGURATION_COUNT) return 1.0;
    const double room = cli::dataRoom(info.row, level);
    if (room <= 0) return 1.0;
    return std::min(1.0, info.dataCodewords * static_cast<double>(info.codewordBits) / room);
}

}  // namespace

// Defined here so that the header needs only a declaration; the destructor and moves of
// EncodedSymbol stand below it because unique_ptr must see the whole type to delete it. The symbol
// is optional because the State is made before the encoding.
struct EncodedSymbol::State {
    frontend::SymbolRequest request;
    std::optional<Symbol> symbol;
    cli::ModuleGrid grid;
};

EncodedSymbol::EncodedSymbol(std::unique_ptr<State> state, int64_t cost) : state_(std::move(state)), cost_(cost) {}
EncodedSymbol::EncodedSymbol(EncodedSymbol&&) noexcept = default;
EncodedSymbol& EncodedSymbol::operator=(EncodedSymbol&&) noexcept = default;
EncodedSymbol::~EncodedSymbol() = default;

EncodedSymbol encodeSymbol(frontend::SymbolRequest request, const RenderLimits& limits) {
    // PNG unless the request names a format; the checks of the picture's
    // settings (dpi, a transparent background) know what is drawn.
    if (!request.format) request.format = cli::Format::Png;
    const cli::FormatRow& format = cli::formatRow(*request.format);
    if (format.mimeType.empty()) {
        throw frontend::RequestError(
            frontend::Fault::BadValue, frontend::SettingId::Format, request.valueOf(frontend::SettingId::Format),
            "not served; give " + cli::formatList([](const cli::FormatRow& f) { return !f.mimeType.empty(); }));
    }
    frontend::finishRequest(request);
    if (!request.message && !request.rune) {
        throw RequestError(400, "bad_setting", "no message: give data=TEXT or data_base64=BYTES (or a rune)");
    }
    auto state = std::make_unique<EncodedSymbol::State>();
    // The request is moved from here on, so the code below reads state->request.
    state->request = std::move(request);
    const Symbol& symbol = state->symbol.emplace(frontend::encodeRequest(state->request, cli::Surface::Service));
    state->grid = cli::gridOf(symbol.bitmap());
    const int64_t modules = state->grid.size;
    int64_t cost = modules * modules;
    if (format.pixels) {
        const int64_t side = frontend::pictureSide(state->request, state->grid.size);
        // The side depends on the encoded grid, so this check must follow the encoding. A side
        // equal to the limit passes.
        if (side > limits.maxPictureSide) {
            throw RequestError(400, "picture_too_large",
                               "picture too large: " + std::to_string(side) + "x" + std::to_string(side) +
                                   " pixels is more than the " + std::to_string(limits.maxPictureSide) + "x" +
                                   std::to_string(limits.maxPictureSide) +
                                   " this service draws; lower module or quiet-zone, or ask for svg");
        }
        cost = side * side;
    }
    return EncodedSymbol(std::move(state), cost);
}

// Needs a State: an EncodedSymbol that was moved from has none.
RenderedSymbol EncodedSymbol::draw() {
    const frontend::SymbolRequest& request = state_->request;
    const cli::FormatRow& format = cli::formatRow(*request.format);
    RenderedSymbol out;
    out.bytes = cli::writeFormat(format.format, frontend::drawingOf(request, state_->grid));
    out.contentType = format.mimeType;
    out.extension = format.extensions[0].empty() ? format.name : format.extensions[0];
    out.size = sizeName(*state_->symbol, state_->grid.size);
    out.capacityUsed = capacityUsed(*state_->symbol, frontend::encodeOptions(request).errorCorrectionLevel);
    return out;
}

RenderedSymbol renderSymbol(frontend::SymbolRequest request, const RenderLimits& limits) {
    return encodeSymbol(std::move(request), limits).draw();
}

}  // namespace kestrin::serve
