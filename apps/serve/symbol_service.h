// A symbol for a request: its settings in a symbol request (frontend/),
// encoded by the library and drawn by the writers, in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "symbol_request.h"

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
    // The picture, once.
    RenderedSymbol draw();

private:
    friend EncodedSymbol encodeSymbol(frontend::SymbolRequest, const RenderLimits&);
    struct State;
    explicit EncodedSymbol(std::unique_ptr<State> state, int64_t cost);
    std::unique_ptr<State> state_;
    int64_t cost_ = 0;
};

// `request` as request_settings.h fills it.  Errors: RequestError (a
// request the service refuses), frontend::RequestError (a bad setting, or
// settings that contradict), kestrin::Error (the message cannot be encoded;
// cli::TooLongError with its figures).
EncodedSymbol encodeSymbol(frontend::SymbolRequest request, const RenderLimits& limits);

// encodeSymbol, then draw.
RenderedSymbol renderSymbol(frontend::SymbolRequest request, const RenderLimits& limits);

}  // namespace kestrin::serve
