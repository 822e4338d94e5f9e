// SavePicture: writes a picture to a Windows BMP file.
#pragma once

#include <string>

#include "kestrin/picture/picture.h"

namespace kestrin::runtime {

// The BMP bytes of a picture: BITMAPFILEHEADER, BITMAPINFOHEADER (40 bytes,
// 24 bits per pixel, no compression, 96 dpi), then the rows bottom-up, each
// pixel blue, green, red, each row padded with zeros to a multiple of 4
// bytes.  Every pixel keeps its exact colour.
std::string encodeBmp(const Picture& picture);

// Writes encodeBmp(picture) to fileName atomically (atomic_file.h): an
// existing file is replaced, and a failed write leaves no file behind and
// an existing file untouched.  Io error with the file name and the reason.
void SavePicture(const Picture& picture, const std::string& fileName);

}  // namespace kestrin::runtime
