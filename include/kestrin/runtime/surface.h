// Surface: the control's raster drawing area, in pixels, origin top-left,
// x to the right and y downward.
//
// It keeps two pixel planes of the same size: the screen (what the surface
// shows) and the retained image.  With AutoRedraw false, drawing goes to the
// screen only; with AutoRedraw true it goes into the retained image, which
// the surface shows, so both planes receive it.  Cls clears both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrin/picture/color.h"
#include "kestrin/picture/picture.h"

namespace kestrin::runtime {

class Surface {
public:
    // Largest surface, in pixels (width x height).
    static constexpr int64_t MAX_PIXELS = Picture::MAX_PIXELS;

    // A surface of width x height pixels in the background colour (white).
    // Invalid-argument error for a negative size or one above MAX_PIXELS.
    explicit Surface(int32_t width = 0, int32_t height = 0);

    int32_t width() const noexcept { return width_; }
    int32_t height() const noexcept { return height_; }

    // Changes the size; the pixels both sizes share keep their colour, new
    // pixels take the background colour.  Same limits as the constructor;
    // on error the surface is unchanged.
    void resize(int32_t width, int32_t height);

    // The colour Cls clears to.  Setting it changes no pixel.
    OleColor BackColor() const noexcept { return backColor_; }
    void BackColor(OleColor color) noexcept { backColor_ = color & 0xFFFFFF; }

    // The whole surface and its retained image take the background colour.
    void Cls();

    // Filled box: every pixel with x1 <= x <= x2 and y1 <= y <= y2 takes the
    // colour; both corners are included.  Corners are not reordered, so a
    // box whose second corner lies before the first covers no pixel.
    // Pixels outside the surface are clipped.
    void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, OleColor color);

    bool AutoRedraw() const noexcept { return autoRedraw_; }
    void AutoRedraw(bool on) noexcept { autoRedraw_ = on; }

    // The retained image of the whole surface at its current size.
    Picture Image() const;

    // What the surface shows at (x, y) (subscript error outside it).
    OleColor pixel(int32_t x, int32_t y) const;
    // What the surface shows, as a picture.
    Picture screen() const;

    // Number of filled boxes drawn since creation (a drawing-cost counter
    // for hosts and tests).
    uint64_t boxCount() const noexcept { return boxCount_; }

private:
    static void checkSize(int32_t width, int32_t height);
    void fill(std::vector<OleColor>& plane, int32_t x1, int32_t y1, int32_t x2, int32_t y2, OleColor color);

    int32_t width_ = 0;
    int32_t height_ = 0;
    OleColor backColor_ = COLOR_WHITE;
    bool autoRedraw_ = false;
    uint64_t boxCount_ = 0;
    std::vector<OleColor> screen_;  // row-major, row 0 at the top
    std::vector<OleColor> image_;   // the retained image, same layout
};

}  // namespace kestrin::runtime
