// Test support: the service's pictures, held in memory, back to images or
// module matrices for the decoder.
#pragma once

#include <string>

#include "support/decode.h"

namespace kestrin::test {

// PNG bytes as grey (libpng's simplified reader); empty image on failure.
GreyImage greyFromPng(const std::string& bytes);

// A 24-bit bottom-up BMP as grey; empty image on failure.
GreyImage greyFromBmp(const std::string& bytes);

// An SVG of one path of dark runs "M<x> <y>h<n>v1h-<n>z" in module units,
// the margin from its viewBox; empty matrix on failure.
ModuleMatrix modulesFromSvg(const std::string& svg);

// Rows of '0' and '1', dark = 1; empty matrix when not square.
ModuleMatrix modulesFromRows(const std::string& text);

}  // namespace kestrin::test
