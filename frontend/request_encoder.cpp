#include "request_encoder.h"

#include "kestrin/encoder/tilde.h"
#include "text_input.h"
#include "too_long.h"

namespace kestrin::frontend {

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
    if (!r.tilde || (r.mode != InputMode::Text && r.mode != InputMode::Bytes)) return;
    if (const auto fault = findTildeFault(text)) {
        throw RequestError(Fault::BadEscape, SettingId::Tilde, "true", describeTildeFault(text, *fault));
    }
}

// The prepared message of the request's text, or its segments.
cli::PreparedMessage prepared(std::string_view text, const SymbolRequest& r) {
    if (!r.segments.empty()) return cli::prepareSegments(r.segments, rulesOf(r));
    checkEscapes(text, r);
    return cli::prepareMessage(text, rulesOf(r));
}

EncodeOptions optionsFor(const cli::PreparedMessage& m, EncodeOptions o) {
    o.processTilde = m.processTilde;
    if (m.useCodeBinary) {
        o.useBinary = true;
        o.codeBinary = m.codeBinary;
    }
    return o;
}

std::string_view codeOf(const cli::PreparedMessage& m) {
    return m.useCodeBinary ? std::string_view() : std::string_view(m.code);
}

// The figures of a message too long: how many of its characters (or bytes)
// fit is found by encoding prefixes of it as it was prepared.
[[noreturn]] void refuseTooLong(const Error& e, const SymbolRequest& r, const cli::PreparedMessage& m,
                                const EncodeOptions& options, Surface surface) {
    std::size_t units = 0;
    bool bytes = false;
    cli::PrefixFits fits;
    std::string_view input;
    if (r.message && r.segments.empty()) {
        input = cli::messageText(*r.message, r.mode);
        bytes = r.mode == InputMode::Bytes || r.mode == InputMode::CodeBinary;
        units = bytes ? input.size() : cli::utf8Length(input);
        // A prefix of a GS1 element string is seldom one; it gets the estimate.
        if (r.mode != InputMode::Gs1 && r.mode != InputMode::Gs1Raw) {
            fits = [&](std::size_t k) -> std::optional<bool> {
                const std::string_view prefix = input.substr(0, bytes ? k : cli::utf8Offset(input, k));
                try {
                    const cli::PreparedMessage p = prepared(prefix, r);
                    return cli::fitsSymbol(codeOf(p), optionsFor(p, encodeOptions(r)));
                } catch (const std::exception&) {
                    return std::nullopt;  // a cut inside an escape or a character
                }
            };
        }
    }
    auto facts = cli::measureTooLong(codeOf(m), options, units, bytes, fits, e.what());
    if (!facts) throw e;
    throw cli::TooLongError(std::move(*facts), surface);
}

}  // namespace

Symbol encodeRequest(const SymbolRequest& r, Surface surface) {
    if (r.rune) return encode("", encodeOptions(r));
    const cli::PreparedMessage m = prepared(r.message.value_or(std::string()), r);
    const EncodeOptions options = optionsFor(m, encodeOptions(r));
    // Longer texts than the library indexes are more than a symbol holds.
    const std::size_t length = m.useCodeBinary ? static_cast<std::size_t>(std::max(m.codeBinary.count(), 0))
                                               : m.code.size();
    if (length > cli::MAX_MESSAGE_CHARACTERS) {
        throw Error(ErrorKind::MessageTooLong, cli::explainTooLongText(options, length));
    }
    try {
        return encode(codeOf(m), options);
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::MessageTooLong) throw;
        refuseTooLong(e, r, m, options, surface);
    }
}

int64_t pictureSide(const SymbolRequest& r, int modules) {
    return 2 * int64_t{marginOf(r)} + int64_t{modules} * moduleOf(r);
}

cli::Drawing drawingOf(const SymbolRequest& r, const cli::ModuleGrid& grid) {
    cli::Drawing d;
    d.grid = r.rotate != 0 ? cli::rotated(grid, r.rotate) : grid;
    d.module = moduleOf(r);
    d.margin = marginOf(r);
    d.dark = r.fg;
    d.light = r.bg;
    d.lightAlpha = r.backgroundAlpha;
    d.dpi = r.dpi.value_or(0);
    d.terminal.quietZone = r.quietZone.value_or(static_cast<int16_t>(cli::QUIET_ZONE_DEFAULT));
    return d;
}

std::string renderRequest(const SymbolRequest& r, const Symbol& symbol) {
    return cli::writeFormat(r.format.value_or(Format::Png), drawingOf(r, cli::gridOf(symbol.bitmap())));
}

}  // namespace kestrin::frontend
