#include "symbol_service.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>

#include "formats.h"
#include "host.h"
#include "kestrin/encoder/configurations.h"
#include "options.h"
#include "outputs.h"
#include "request_settings.h"
#include "series_output.h"
#include "too_long.h"

namespace kestrin::serve {

namespace {

using cli::Format;

std::string sizeName(const RKestrin& control, int modules) {
    const std::string side = std::to_string(modules) + "x" + std::to_string(modules);
    if (control.rune() >= 0) return "rune " + side;
    return isCompactConfiguration(control.selectedConfiguration()) ? side + " compact" : side;
}

double capacityUsed(const RKestrin& control) {
    const int16_t row = control.selectedConfiguration();
    if (control.rune() >= 0 || row < 0 || row >= CONFIGURATION_COUNT) return 1.0;
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
    const double room = cli::dataRoom(row, control.ErrorCorrectionLevel());
    if (room <= 0) return 1.0;
    return std::min(1.0, control.dataCodewords() * static_cast<double>(r.codewordSize) / room);
}

// The parsed settings of a request.  The message changes with every
// request and the rest seldom does, so each thread keeps the parser's
// result for the arguments with the message left out (the message has no
// check of its own), and puts the message in.  The parser is given a
// placeholder message where the real one stands, so that what contradicts a
// message (a rune) is refused as on the command line.  The key is the exact
// argument list, each argument with its length, so that no two lists share
// a key.
cli::Options parseSettings(const std::vector<std::string>& arguments) {
    constexpr std::size_t CACHED = 256;
    thread_local std::unordered_map<std::string, cli::Options> parsed;
    auto isData = [](const std::string& a) { return a.rfind("--data=", 0) == 0; };
    auto runOnly = [](const cli::Command& command) {
        if (command.action != cli::Command::Action::Run) {
            throw RequestError(400, "bad_setting", "a request cannot ask for help or the version");
        }
        return command.options;
    };
    const auto messages = std::count_if(arguments.begin(), arguments.end(), isData);
    if (messages != 1) {
        // No message, or more than one for the parser to refuse: no shortcut.
        return runOnly(cli::parseArguments(arguments));
    }
    std::string key;
    std::string message;
    std::vector<std::string> placeholder;
    placeholder.reserve(arguments.size());
    for (const std::string& a : arguments) {
        if (isData(a)) {
            message = a.substr(7);
            key += "message;";
            placeholder.emplace_back("--data=M");
        } else {
            key += std::to_string(a.size());
            key += ':';
            key += a;
            placeholder.push_back(a);
        }
    }
    auto found = parsed.find(key);
    if (found == parsed.end()) {
        cli::Options options = runOnly(cli::parseArguments(placeholder));
        if (parsed.size() >= CACHED) parsed.clear();
        found = parsed.emplace(std::move(key), std::move(options)).first;
    }
    cli::Options options = found->second;
    options.message = std::move(message);
    return options;
}

std::string base64(std::string_view bytes) {
    static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) : 0u; };
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += DIGITS[(v >> 18) & 63];
        out += DIGITS[(v >> 12) & 63];
        out += left > 1 ? DIGITS[(v >> 6) & 63] : '=';
        out += left > 2 ? DIGITS[v & 63] : '=';
    }
    return out;
}

[[noreturn]] void refuseLargePicture(int32_t side, const RenderLimits& limits) {
    throw RequestError(400, "picture_too_large",
                       "picture too large: " + std::to_string(side) + "x" + std::to_string(side) +
                           " pixels is more than the " + std::to_string(limits.maxPictureSide) + "x" +
                           std::to_string(limits.maxPictureSide) +
                           " this service draws; lower --module or --quiet-zone, or ask for svg");
}

}  // namespace

struct EncodedSymbol::State {
    cli::Options options;
    std::optional<cli::Host> host;
    Format format = Format::Png;
    std::optional<RenderedSymbol> series;  // --split: the series' JSON, drawn at once
};

EncodedSymbol::EncodedSymbol(std::unique_ptr<State> state, int64_t cost) : state_(std::move(state)), cost_(cost) {}
EncodedSymbol::EncodedSymbol(EncodedSymbol&&) noexcept = default;
EncodedSymbol& EncodedSymbol::operator=(EncodedSymbol&&) noexcept = default;
EncodedSymbol::~EncodedSymbol() = default;

EncodedSymbol encodeSymbol(const std::vector<std::string>& arguments, const RenderLimits& limits) {
    // PNG unless the request names a format, given to the parser so that
    // its checks of the picture's options (--dpi) know what is drawn.
    const bool formatNamed = std::any_of(arguments.begin(), arguments.end(),
                                         [](const std::string& a) { return a.rfind("--format=", 0) == 0; });
    std::vector<std::string> withFormat;
    if (!formatNamed) {
        withFormat.reserve(arguments.size() + 1);
        withFormat.emplace_back("--format=png");
        withFormat.insert(withFormat.end(), arguments.begin(), arguments.end());
    }
    auto state = std::make_unique<EncodedSymbol::State>();
    state->options = parseSettings(formatNamed ? arguments : withFormat);
    const cli::Options& o = state->options;
    state->format = o.format.value_or(Format::Png);
    const cli::FormatRow& format = cli::formatRow(state->format);
    if (format.mimeType.empty()) {
        throw RequestError(400, "bad_setting",
                           "--format " + std::string(format.name) + " is not served; give " +
                               cli::formatList([](const cli::FormatRow& f) { return !f.mimeType.empty(); }));
    }
    if (!o.message && !o.rune) {
        throw RequestError(400, "bad_setting", "no message: give data=TEXT or data_base64=BYTES (or a rune)");
    }

    cli::Host& host = state->host.emplace(o, nullptr);
    if (o.message) host.setMessage(*o.message);
    if (o.split) {
        nlohmann::json symbols = nlohmann::json::array();
        RenderedSymbol& series = state->series.emplace();
        cli::forEachSeriesSymbol(o, host, [&](std::size_t i, const std::vector<SeriesPart>& parts) {
            if (format.pixels && host.pictureSide() > limits.maxPictureSide) refuseLargePicture(host.pictureSide(), limits);
            symbols.push_back({{"index", i + 1},
                               {"first", parts[i].begin + 1},
                               {"last", parts[i].end},
                               {"base64", base64(cli::symbolBytes(host, state->format))}});
            series.size = sizeName(host.control(), host.grid().size);
            series.capacityUsed = std::max(series.capacityUsed, capacityUsed(host.control()));
        });
        const nlohmann::json fileId = o.seriesId ? nlohmann::json(*o.seriesId) : nlohmann::json(nullptr);
        series.bytes = nlohmann::json{{"count", symbols.size()}, {"file_id", fileId},        {"size", series.size},
                                      {"format", format.name},   {"content_type", format.mimeType}, {"symbols", symbols}}
                           .dump();
        series.contentType = "application/json";
        series.extension = "json";
        return EncodedSymbol(std::move(state), 0);
    }
    host.encode();
    int64_t cost = 0;
    if (format.pixels) {
        const int32_t side = host.pictureSide();
        if (side > limits.maxPictureSide) refuseLargePicture(side, limits);
        cost = static_cast<int64_t>(side) * side;
    } else {
        const int64_t modules = host.grid().size;
        cost = modules * modules;
    }
    return EncodedSymbol(std::move(state), cost);
}

RenderedSymbol EncodedSymbol::draw() {
    if (state_->series) return std::move(*state_->series);
    cli::Host& host = *state_->host;
    const cli::FormatRow& format = cli::formatRow(state_->format);
    RenderedSymbol out;
    out.bytes = cli::symbolBytes(host, format.format);
    out.contentType = format.mimeType;
    out.extension = format.extensions[0].empty() ? format.name : format.extensions[0];
    out.size = sizeName(host.control(), host.grid().size);
    out.capacityUsed = capacityUsed(host.control());
    return out;
}

RenderedSymbol renderSymbol(const std::vector<std::string>& arguments, const RenderLimits& limits) {
    return encodeSymbol(arguments, limits).draw();
}

}  // namespace kestrin::serve
