// Test support: the program's pictures, held in memory, back to images or
// module matrices for the decoder, read by kestrin verify's readers
// (verify/picture_formats.h); only the ZPL label is read here.
#pragma once

#include <string>

#include "support/decode.h"

namespace kestrin::test {

// PNG bytes as grey; empty image on failure.
GreyImage greyFromPng(const std::string& bytes);

// A BMP as grey; empty image on failure.
GreyImage greyFromBmp(const std::string& bytes);

// An SVG of one path of dark runs "M<x> <y>h<n>v1h-<n>z" in module units,
// the margin from its viewBox; empty matrix on failure.
ModuleMatrix modulesFromSvg(const std::string& svg);

// Rows of '0' and '1', dark = 1; empty matrix when not square.
ModuleMatrix modulesFromRows(const std::string& text);

// A ZPL label of one ^GFA graphic field, read as a printer reads it.
struct ZplLabel {
    std::string error;  // empty when the label was read
    int width = 0;      // ^PW
    int length = 0;     // ^LL
    int x = 0, y = 0;   // ^FO
    int totalBytes = 0, fieldBytes = 0, rowBytes = 0;  // the ^GFA field's counts
    int dataBytes = 0;  // the bytes its data expands to
    int rows = 0;
    GreyImage picture;  // the label, the graphic at its origin, white around it
};

// Reads ^XA, ^PW, ^LL, ^FO, ^GFA (ASCII hex with the compression of
// repeated digits: G..Y and g..z counts, ',' and '!' to the row's end, ':'
// for the row before), ^FS and ^XZ.
ZplLabel readZpl(const std::string& zpl);

}  // namespace kestrin::test
