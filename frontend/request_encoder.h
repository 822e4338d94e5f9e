// A symbol request encoded by the library and drawn by the writers, with
// no control in between: the message prepared by its rules (text_input.h),
// tilde escapes checked strictly, the too-long error in the message's own
// terms, the picture held to its limits, and drawn in the request's style
// and format.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "formats.h"
#include "kestrin/encoder/series.h"
#include "kestrin/kestrin.h"
#include "request_error.h"
#include "symbol_request.h"
#include "writers/module_grid.h"

namespace kestrin::frontend {

// The library's settings of the request: its symbol options, with the
// compact/full shift of the preferred size.
EncodeOptions encodeOptions(const SymbolRequest& request);

// The picture's module size and its margin in pixels: the quiet zone in
// modules times the module (the default quiet zone unless a margin in
// pixels is given).
int32_t moduleOf(const SymbolRequest& request);
int32_t marginOf(const SymbolRequest& request);

// What the writer draws a symbol `modules` wide at: its module and margin in
// pixels and its resolution.  Without a physical size, the module and
// margin of moduleOf and marginOf and the dpi given.  With a width or
// module size (picture::resolveSize): a raster picture gets the whole-dot
// module and the margin that brings it to the width; a vector one keeps
// its pixels and gets the resolution that makes it the exact length asked.
// RequestError Missing for millimetres without a dpi, BadValue for a size
// below one dot a module (naming the smallest).
struct PictureScale {
    int32_t module = 0;
    int32_t margin = 0;
    double dpi = 0;  // 0: none given
    std::optional<picture::PhysicalSize> physical;  // what the physical size came to
};
PictureScale pictureScale(const SymbolRequest& request, int modules);

// The size a physical size came to, for the report: "10.01 mm wide at 300
// dpi, 4 dots a module (asked 10 mm)"; empty without a physical size.
std::string describeSize(const SymbolRequest& request, const PictureScale& scale);

// Pixels per side of the picture: margin + symbol + margin.
int64_t pictureSide(const SymbolRequest& request, int modules);

// The symbol of the request's message (or its rune).  Errors:
// RequestError BadEscape for a tilde escape the strict grammar refuses
// (with tilde on); cli::TooLongError with its figures, worded for
// `surface`; the preparation's and the library's kestrin::Error.
Symbol encodeRequest(const SymbolRequest& request, Surface surface);

// The series of a request with split (split-count, series-id), as
// encodeSeriesParts makes it of the prepared message.
std::vector<SeriesPart> encodeSeriesRequest(const SymbolRequest& request);

// The drawing of a symbol in the request's style: the matrix turned by its
// rotation, the module and margin in pixels, the colours and resolution.
cli::Drawing drawingOf(const SymbolRequest& request, const cli::ModuleGrid& grid);

// The symbol in the request's format (PNG unless it names one).
std::string renderRequest(const SymbolRequest& request, const Symbol& symbol);

// RequestError PictureTooLarge for a raster picture of `side` pixels a
// side beyond `maxSide` pixels a side or `maxPixels` in all, naming the
// module size `module` it is drawn at.  The physical size of `request`, when
// it asks one, is named instead, as the setting to lower.
void checkPictureSide(int64_t side, int32_t module, int64_t maxSide, int64_t maxPixels,
                      const SymbolRequest* request = nullptr);

struct PictureLimits {
    int32_t maxPictureSide = 2048;  // pixels per side of a raster picture (PNG, BMP)
};

struct RenderedSymbol {
    std::string bytes;
    std::string contentType;  // the format's MIME type
    std::string extension;    // "png", "svg", "bmp", "txt"
    std::string size;         // "19x19", "15x15 compact", "rune 11x11"
    double capacityUsed = 0;  // share of the size's data room at its error correction, 0..1
    std::string physicalSize; // describeSize, for a width or module size asked
};

// A symbol encoded, its drawing still to do: the drawing of a large picture
// is the long part of a request, and may be left to another thread.
class EncodedSymbol {
public:
    EncodedSymbol(EncodedSymbol&&) noexcept;
    EncodedSymbol& operator=(EncodedSymbol&&) noexcept;
    ~EncodedSymbol();

    // Pixels (raster formats) or modules (the others) the drawing paints.
    int64_t drawingCost() const noexcept { return cost_; }
    // The picture, once.
    RenderedSymbol draw();

private:
    friend EncodedSymbol encodeSymbol(SymbolRequest, const PictureLimits&, Surface);
    struct State;
    explicit EncodedSymbol(std::unique_ptr<State> state, int64_t cost);
    std::unique_ptr<State> state_;
    int64_t cost_ = 0;
};

// The request checked as a whole (finishRequest), PNG unless it names a
// format, encoded (encodeRequest), and its picture held to `limits`:
// RequestError PictureTooLarge beyond them.  With split (split-count) the
// answer is the series as JSON (application/json):
//   {"count": N, "file_id": "ID" or null, "size": "19x19", "format": "png",
//    "content_type": "image/png",
//    "symbols": [{"index": 1, "first": 1, "last": 40, "base64": "..."}, ...]}
EncodedSymbol encodeSymbol(SymbolRequest request, const PictureLimits& limits, Surface surface);

}  // namespace kestrin::frontend
