// The painted picture as PNG bytes (libpng): 1-bit greyscale when every
// pixel is black or white, 8-bit RGB otherwise.
#pragma once

#include <string>

#include "kestrin/runtime/picture.h"

namespace kestrin::cli {

// kestrin::Error (Io) when libpng fails.
std::string encodePng(const runtime::Picture& picture);

}  // namespace kestrin::cli
