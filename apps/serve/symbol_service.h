// A symbol for a request: its settings parsed by the command line's parser,
// encoded and drawn by the same host as the command line, in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrin::serve {

struct RenderLimits {
    int32_t maxPictureSide = 2048;  // pixels per side of a PNG or BMP picture
};

struct RenderedSymbol {
    std::string bytes;
    std::string contentType;
    std::string extension;     // "png", "svg", "bmp", "txt"
    std::string size;          // "19x19", "15x15 compact", "rune 11x11"
    double capacityUsed = 0;   // share of the size's data room at its error correction, 0..1
};

// `arguments` as request_settings.h makes them.  Errors: RequestError
// (a request the service refuses), cli::UsageError (a bad setting, the
// command line's message), kestrin::Error (the message cannot be encoded).
RenderedSymbol renderSymbol(const std::vector<std::string>& arguments, const RenderLimits& limits);

}  // namespace kestrin::serve
