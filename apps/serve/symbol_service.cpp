#include "symbol_service.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "formats.h"
#include "host.h"
#include "kestrin/encoder/configurations.h"
#include "options.h"
#include "outputs.h"
#include "request_settings.h"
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
// result for the arguments other than --data (the message has no check of
// its own) and puts the message in.
cli::Options parseSettings(const std::vector<std::string>& arguments) {
    constexpr std::size_t CACHED = 256;
    thread_local std::unordered_map<std::string, cli::Options> parsed;
    auto isData = [](const std::string& a) { return a.rfind("--data=", 0) == 0; };
    const auto messages = std::count_if(arguments.begin(), arguments.end(), isData);
    if (messages != 1) {
        // No message, or more than one for the parser to refuse: no shortcut.
        const cli::Command command = cli::parseArguments(arguments);
        if (command.action != cli::Command::Action::Run) {
            throw RequestError(400, "bad_setting", "a request cannot ask for help or the version");
        }
        return command.options;
    }
    std::string key;
    std::string message;
    std::vector<std::string> rest;
    for (const std::string& a : arguments) {
        if (isData(a)) {
            message = a.substr(7);
        } else {
            key += a;
            key += '\0';
            rest.push_back(a);
        }
    }
    auto found = parsed.find(key);
    if (found == parsed.end()) {
        const cli::Command command = cli::parseArguments(rest);
        if (command.action != cli::Command::Action::Run) {
            throw RequestError(400, "bad_setting", "a request cannot ask for help or the version");
        }
        if (parsed.size() >= CACHED) parsed.clear();
        found = parsed.emplace(std::move(key), command.options).first;
    }
    cli::Options options = found->second;
    options.message = std::move(message);
    return options;
}

}  // namespace

RenderedSymbol renderSymbol(const std::vector<std::string>& arguments, const RenderLimits& limits) {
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
    const cli::Options o = parseSettings(formatNamed ? arguments : withFormat);
    const cli::FormatRow& format = cli::formatRow(o.format.value_or(Format::Png));
    if (format.mimeType.empty()) {
        throw RequestError(400, "bad_setting",
                           "--format " + std::string(format.name) + " is not served; give " +
                               cli::formatList([](const cli::FormatRow& f) { return !f.mimeType.empty(); }));
    }
    if (!o.message && !o.rune) {
        throw RequestError(400, "bad_setting", "no message: give data=TEXT or data_base64=BYTES (or a rune)");
    }

    cli::Host host(o, nullptr);
    if (o.message) host.setMessage(*o.message);
    host.encode();
    RenderedSymbol out;
    if (format.pixels) {
        const int32_t side = host.pictureSide();
        if (side > limits.maxPictureSide) {
            throw RequestError(400, "picture_too_large",
                               "picture too large: " + std::to_string(side) + "x" + std::to_string(side) +
                                   " pixels is more than the " + std::to_string(limits.maxPictureSide) + "x" +
                                   std::to_string(limits.maxPictureSide) +
                                   " this service draws; lower --module or --margin, or ask for svg");
        }
    }
    out.bytes = cli::symbolBytes(host, format.format);
    out.contentType = format.mimeType;
    out.extension = format.extensions[0].empty() ? format.name : format.extensions[0];
    out.size = sizeName(host.control(), host.grid().size);
    out.capacityUsed = capacityUsed(host.control());
    return out;
}

}  // namespace kestrin::serve
