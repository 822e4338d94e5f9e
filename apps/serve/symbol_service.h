// A symbol for a request: its settings parsed by the command line's parser,
// encoded and drawn by the same host as the command line, in memory.
#pragma once

#include <cstdint>
#include <memory>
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

// A symbol encoded, its drawing still to do: the drawing of a large picture
// is the long part of a request, and may be left to another thread.
class EncodedSymbol {
public:
    EncodedSymbol(EncodedSymbol&&) noexcept;
    EncodedSymbol& operator=(EncodedSymbol&&) noexcept;
    ~EncodedSymbol();

    // Pixels (PNG, BMP) or modules (the other formats) the drawing paints.
    int64_t drawingCost() const noexcept { return cost_; }
    // The picture, once; kestrin::Error as encodeSymbol.
    RenderedSymbol draw();

private:
    friend EncodedSymbol encodeSymbol(const std::vector<std::string>&, const RenderLimits&);
    struct State;
    explicit EncodedSymbol(std::unique_ptr<State> state, int64_t cost);
    std::unique_ptr<State> state_;
    int64_t cost_ = 0;
};

// `arguments` as request_settings.h makes them.  With --split (split=true,
// split-count=N) the answer is the series as JSON (application/json):
//   {"count": N, "file_id": "ID" or null, "size": "19x19", "format": "png",
//    "content_type": "image/png",
//    "symbols": [{"index": 1, "first": 1, "last": 40, "base64": "..."}, ...]}
// each symbol's file in base64, with the message positions it carries;
// every symbol is held to the picture limit.  Errors: RequestError
// (a request the service refuses), cli::UsageError (a bad setting, the
// command line's message), kestrin::Error (the message cannot be encoded).
EncodedSymbol encodeSymbol(const std::vector<std::string>& arguments, const RenderLimits& limits);

// encodeSymbol, then draw.
RenderedSymbol renderSymbol(const std::vector<std::string>& arguments, const RenderLimits& limits);

}  // namespace kestrin::serve
