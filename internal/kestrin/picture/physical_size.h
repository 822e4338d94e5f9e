// Physical sizes: a picture's width or a module's side given in millimetres,
// inches or pixels, turned into whole printer dots for raster pictures and
// into exact lengths for vector ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrin::picture {

enum class LengthUnit : uint8_t { Millimetre, Inch, Pixel };

struct Length {
    double value = 0;  // above 0, finite
    LengthUnit unit = LengthUnit::Pixel;
};

inline constexpr double MM_PER_INCH = 25.4;

// "10mm", "0.5in", "300px"; a bare number is pixels.  Spaces between the
// number and the unit are allowed, the unit's case is not significant.
// nullopt for anything else, zero, a negative, or an infinite value.
std::optional<Length> parseLength(std::string_view text) noexcept;

// The length in millimetres; pixels count at `dpi` (above 0).
double toMillimetres(const Length& length, double dpi) noexcept;

// How a raster module is snapped to whole dots.
enum class Fit : uint8_t {
    Within,   // the largest whole-dot module whose picture is no larger than asked
    Nearest,  // the whole-dot module nearest to what was asked
};

// What a physical size asks: a width for the whole picture (quiet zone
// included) or the side of one module, never both.
struct SizeRequest {
    std::optional<Length> width;
    std::optional<Length> module;
    double dpi = 0;  // dots per inch; 0 when not given
    Fit fit = Fit::Within;
};

enum class SizeProblem : uint8_t {
    None,
    BothGiven,  // a width and a module side together
    NeedsDpi,   // millimetres or inches for a raster picture without a dpi
    TooSmall,   // not even one dot a module fits the width or module asked
};

struct PhysicalSize {
    SizeProblem problem = SizeProblem::None;
    int32_t moduleDots = 0;  // raster: whole dots a module side; 0 for vector
    int32_t marginDots = 0;  // raster: light dots on each side (the quiet zone, widened to the width asked)
    double moduleMm = 0;     // the module side as drawn, in millimetres (0 when no dpi states it)
    double widthMm = 0;      // the whole picture's side, in millimetres (0 when no dpi states it)
    int32_t widthDots = 0;   // raster: the whole picture's side in dots
    double askedMm = 0;      // what was asked, in millimetres, for the report (0 for pixels without dpi)
};

// The module and picture side for a symbol `symbolModules` wide with a
// quiet zone of `quietZoneModules` on each side.
//  - Raster, width asked: the largest whole-dot module whose symbol and
//    quiet zones fit the width (with Fit::Within); the dots left over widen
//    the quiet zone, so that the picture is the width asked to within a dot.
//    With Fit::Nearest the module is the nearest whole-dot one and the
//    quiet zone stays as asked.
//  - Raster, module asked: the whole-dot module (largest within, or
//    nearest), the quiet zone as asked.
//  - Vector: the asked length exactly, the quiet zone as asked.
// A length in pixels counts at the dpi; vector pictures without a dpi take
// 96, the CSS pixel.
PhysicalSize resolveSize(const SizeRequest& request, int32_t symbolModules, int32_t quietZoneModules,
                         bool raster) noexcept;

}  // namespace kestrin::picture
