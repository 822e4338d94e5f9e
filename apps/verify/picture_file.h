// Pictures of symbols, from their files, as grey images for the reader:
//   PNG, BMP      decoded by picture_formats.h (libpng; BMP of 1, 8, 24 or 32 bits)
//   SVG, TXT      read into their modules by picture_formats.h (the SVG as
//                 kestrin writes it: one path of module runs; the rows of 0
//                 and 1) and drawn at DRAWN_MODULE_PIXELS
//   EPS           rasterised by Ghostscript (gs)
//   PDF           rasterised by poppler's pdftoppm
// The format is told by the content, not the name.
#pragma once

#include <stdexcept>
#include <string>

#include "verify/grey_image.h"

namespace kestrin::verify {

// A check that could not be made (a tool missing, the reader failing), as
// opposed to a symbol that failed it.
class CannotVerify : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoadedPicture {
    GreyImage image;
    std::string kind;  // "PNG", "BMP", "SVG", "EPS", "PDF", "TXT"
};

// Pixels per module where this code draws the modules itself (SVG, TXT).
inline constexpr int DRAWN_MODULE_PIXELS = 8;
// The side, in pixels, a printed page (EPS, PDF) is rasterised to.
inline constexpr int RASTER_SIDE = 1000;

// `bytes` is the file's content, `name` names it in errors.  InvalidArgument
// (kestrin::Error) for a picture of no known format or a broken one;
// CannotVerify when the tool a format needs is missing or fails.
LoadedPicture loadPicture(const std::string& bytes, const std::string& name);

}  // namespace kestrin::verify
