// A symbol request encoded by the library and drawn by the writers, with
// no control in between: the message prepared by its rules (text_input.h),
// tilde escapes checked strictly, the too-long error in the message's own
// terms, and the picture in the request's style and format.
#pragma once

#include <string>

#include "formats.h"
#include "kestrin/kestrin.h"
#include "request_error.h"
#include "symbol_request.h"
#include "writers/module_grid.h"

namespace kestrin::frontend {

// The symbol of the request's message (or its rune).  Errors:
// RequestError BadEscape for a tilde escape the strict grammar refuses
// (with tilde on); cli::TooLongError with its figures, worded for
// `surface`; the preparation's and the library's kestrin::Error.
Symbol encodeRequest(const SymbolRequest& request, Surface surface);

// The drawing of a symbol in the request's style: the matrix turned by its
// rotation, the module and margin in pixels, the colours and resolution.
cli::Drawing drawingOf(const SymbolRequest& request, const cli::ModuleGrid& grid);

// Pixels per side of the picture: margin + symbol + margin.
int64_t pictureSide(const SymbolRequest& request, int modules);

// The symbol in the request's format (PNG unless it names one).
std::string renderRequest(const SymbolRequest& request, const Symbol& symbol);

}  // namespace kestrin::frontend
