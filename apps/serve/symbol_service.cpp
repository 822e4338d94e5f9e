#include "symbol_service.h"

#include <algorithm>

#include "host.h"
#include "kestrin/encoder/configurations.h"
#include "options.h"
#include "outputs.h"
#include "request_settings.h"
#include "too_long.h"

namespace kestrin::serve {

namespace {

using cli::Format;

const char* contentTypeOf(Format format) {
    switch (format) {
        case Format::Png:
            return "image/png";
        case Format::Bmp:
            return "image/bmp";
        case Format::Svg:
            return "image/svg+xml";
        default:
            return "text/plain; charset=utf-8";
    }
}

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

}  // namespace

RenderedSymbol renderSymbol(const std::vector<std::string>& arguments, const RenderLimits& limits) {
    const cli::Command command = cli::parseArguments(arguments);
    if (command.action != cli::Command::Action::Run) {
        throw RequestError(400, "bad_setting", "a request cannot ask for help or the version");
    }
    const cli::Options& o = command.options;
    const Format format = o.format.value_or(Format::Png);
    if (format == Format::Term) {
        throw RequestError(400, "bad_setting", "--format term draws in a terminal; give png, svg, bmp or txt");
    }
    if (!o.message && !o.rune) {
        throw RequestError(400, "bad_setting", "no message: give data=TEXT or data_base64=BYTES (or a rune)");
    }

    cli::Host host(o, nullptr);
    if (o.message) host.setMessage(*o.message);
    host.encode();
    RenderedSymbol out;
    if (format == Format::Png || format == Format::Bmp) {
        const int32_t side = host.pictureSide();
        if (side > limits.maxPictureSide) {
            throw RequestError(400, "picture_too_large",
                               "picture too large: " + std::to_string(side) + "x" + std::to_string(side) +
                                   " pixels is more than the " + std::to_string(limits.maxPictureSide) + "x" +
                                   std::to_string(limits.maxPictureSide) +
                                   " this service draws; lower --module or --margin, or ask for svg");
        }
    }
    out.bytes = cli::symbolBytes(host, format);
    out.contentType = contentTypeOf(format);
    out.extension = cli::formatName(format);
    out.size = sizeName(host.control(), host.grid().size);
    out.capacityUsed = capacityUsed(host.control());
    return out;
}

}  // namespace kestrin::serve
