#include "message_code.h"

#include <optional>

#include "kestrin/core/error.h"
#include "eci_charsets.h"
#include "kestrin/encoder/tilde.h"

namespace kestrin::cli {

namespace {

// How each front end says "take tildes literally".
const char* tildeOff(Surface surface) {
    return surface == Surface::JavaScript ? "give tilde: false" : "give tilde=False";
}

// The escapes the caller wrote are read by the command line's strict
// grammar; a GS1 element string has none of its own.
void checkEscapes(const MessageView& message, Surface surface) {
    if (!findTildeFault(message.text)) return;
    // Told in characters of the UTF-8 form; the grammar reads ASCII only, so
    // the same escape is at fault there.
    const std::string utf8 = message.latin1 ? latin1ToUtf8(message.text) : std::string(message.text);
    const auto fault = findTildeFault(utf8);
    throwError(ErrorKind::InvalidArgument, "invalid argument: " + describeTildeFault(utf8, *fault) +
                                               "; write ~~ for a tilde, or " + tildeOff(surface) +
                                               " to take tildes literally");
}

}  // namespace

std::string_view prepareCode(const MessageView& message, const EncodeCall& call, EncodeOptions& options,
                             std::string& storage, Surface surface) {
    if (call.rules.processTilde && !call.gs1) checkEscapes(message, surface);
    if (message.isStr && call.rules.eci && eciCharset(*call.rules.eci) == nullptr) {
        throwError(ErrorKind::TypeMismatch, "eci " + std::to_string(*call.rules.eci) +
                                                ": kestrin does not know the character set of ECI " +
                                                std::to_string(*call.rules.eci) + "; give the message as bytes");
    }
    options.processTilde = call.rules.processTilde;
    if (!call.rules.eci && !call.gs1 && (message.latin1 || !message.isStr)) return message.text;
    MessageRules rules = call.rules;
    if (!call.gs1) rules.mode = message.isStr ? InputMode::Text : InputMode::Bytes;
    std::string utf8;
    std::string_view input = message.text;
    if (message.latin1) {
        // The converters read UTF-8.
        utf8 = latin1ToUtf8(input);
        input = utf8;
    }
    PreparedMessage prepared;
    try {
        prepared = prepareMessage(input, rules);
    } catch (const UsageError& e) {
        throwError(ErrorKind::InvalidArgument, std::string("invalid argument: ") + e.what());
    }
    options.processTilde = prepared.processTilde;
    storage = std::move(prepared.code);
    return storage;
}

namespace {

// A message too long for the symbol, in the facts every front end gives:
// how many of its characters (or bytes) fit is found by encoding prefixes
// of the message as prepareCode makes them.
[[noreturn]] void refuseTooLong(const Error& e, const MessageView& message, const EncodeCall& call,
                                std::string_view code, const EncodeOptions& options, Surface surface) {
    const bool bytes = !message.isStr;
    // Latin-1 text and bytes hold a character a byte; other text is UTF-8.
    const bool byteUnits = bytes || message.latin1;
    const std::size_t units = byteUnits ? message.text.size() : utf8Length(message.text);
    PrefixFits fits;
    if (!call.gs1) {
        fits = [&](std::size_t k) -> std::optional<bool> {
            MessageView prefix = message;
            prefix.text = message.text.substr(0, byteUnits ? k : utf8Offset(message.text, k));
            try {
                EncodeOptions probe = call.encode;
                std::string storage;
                const std::string_view prefixCode = prepareCode(prefix, call, probe, storage, surface);
                return fitsSymbol(prefixCode, probe);
            } catch (const std::exception&) {
                return std::nullopt;  // a cut inside an escape
            }
        };
    }
    auto facts = measureTooLong(code, options, units, bytes, fits, e.what());
    if (!facts) throw e;
    throw TooLongError(std::move(*facts), surface);
}

}  // namespace

Segment segmentOf(int64_t eci, const MessageView& part, const std::string& which) {
    if (eci < 0 || eci > 999999) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: " + which + ": ECI " + std::to_string(eci) + " is outside 0 to 999999");
    }
    Segment segment;
    segment.eci = static_cast<int32_t>(eci);
    if (!part.isStr) {
        segment.bytes = std::string(part.text);
        return segment;
    }
    const std::string utf8 = part.latin1 ? latin1ToUtf8(part.text) : std::string(part.text);
    if (eciCharset(segment.eci) == nullptr) {
        throwError(ErrorKind::TypeMismatch, which + ": kestrin does not know the character set of ECI " +
                                                std::to_string(eci) + "; give the segment as bytes");
    }
    try {
        segment.bytes = convertForEci(utf8, segment.eci);
    } catch (const Error& e) {
        std::string what = e.what();
        const std::string prefix = "message: ";
        if (what.rfind(prefix, 0) == 0) what.erase(0, prefix.size());
        throw Error(e.kind(), which + ": " + what);
    }
    return segment;
}

Symbol encodeMessage(const MessageView& message, const EncodeCall& call, Surface surface) {
    EncodeOptions options = call.encode;
    std::string storage;
    const std::string_view code = prepareCode(message, call, options, storage, surface);
    try {
        return encode(code, options);
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::MessageTooLong) throw;
        refuseTooLong(e, message, call, code, options, surface);
    }
}

}  // namespace kestrin::cli
