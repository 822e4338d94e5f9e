/*
 * Holds two pixel planes of equal size, screen_ and image_, each stored row by row. A box is drawn
 * on screen_, and on image_ too while autoRedraw_ is set; clearing and resizing change both. Sizes
 * are checked before anything is allocated, which the index arithmetic relies on.
 */
#include "kestrin/runtime/surface.h"

#include <algorithm>
#include <string>

#include "kestrin/core/error.h"

namespace kestrin::runtime {

namespace {

std::size_t area(int32_t width, int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

// The product is taken in 64 bits, since two sides of 65536 would overflow 32 bits.
void Surface::checkSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0 || int64_t{width} * int64_t{height} > MAX_PIXELS) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: a surface of " + std::to_string(width) +
                                                   " x " + std::to_string(height) + " pixels (at most " +
                                                   std::to_string(MAX_PIXELS) + " pixels, no negative side)");
    }
}

Surface::Surface(int32_t width, int32_t height) {
    checkSize(width, height);
    width_ = width;
    height_ = height;
    screen_.assign(area(width, height), backColor_);
    image_ = screen_;
}

// The common top left part is kept and new area gets backColor_: going from 4 x 2 to 3 x 5 copies
// 3 columns of 2 rows. Both planes are built before a member changes, so a failed allocation
// leaves the surface whole.
void Surface::resize(int32_t width, int32_t height) {
    checkSize(width, height);
    if (width == width_ && height == height_) return;
    auto resized = [&](const std::vector<OleColor>& plane) {
        std::vector<OleColor> out(area(width, height), backColor_);
        const int32_t w = std::min(width, width_);
        const int32_t h = std::min(height, height_);
        for (int32_t y = 0; y < h; ++y) {
            // Row starts differ between the two widths: going from width 4 to 6, row 1 moves from
            // offset 4 to offset 6. This reads the old width_, so width_ may change only after
            // both planes are copied.
            std::copy_n(plane.begin() + static_cast<std::ptrdiff_t>(area(width_, y)), w,
                        out.begin() + static_cast<std::ptrdiff_t>(area(width, y)));
        }
        return out;
    };
    std::vector<OleColor> screen = resized(screen_);
    std::vector<OleColor> image = resized(image_);
    screen_ = std::move(screen);
    image_ = std::move(image);
    width_ = width;
    height_ = height;
}

void Surface::Cls() {
    std::fill(screen_.begin(), screen_.end(), backColor_);
    std::fill(image_.begin(), image_.end(), backColor_);
}

// Both corners are inclusive and must already lie inside the surface; Line clips them.
void Surface::fill(std::vector<OleColor>& plane, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   OleColor color) {
    for (int32_t y = y1; y <= y2; ++y) {
        auto row = plane.begin() + static_cast<std::ptrdiff_t>(area(width_, y));
        std::fill(row + x1, row + x2 + 1, color);
    }
}

void Surface::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, OleColor color) {
    // Counts calls, including those that draw nothing.
    ++boxCount_;
    color &= 0xFFFFFF;
    // Clip to the surface; an empty or fully outside box draws nothing.
    const int32_t left = std::max(x1, 0);
    // A box from (-5, 0) to (3, 2) is cut to columns 0 to 3. Corners are not swapped, so x1 above
    // x2 draws nothing, and a surface of width 0 makes right -1.
    const int32_t top = std::max(y1, 0);
    const int32_t right = std::min(x2, width_ - 1);
    const int32_t bottom = std::min(y2, height_ - 1);
    if (left > right || top > bottom) return;
    fill(screen_, left, top, right, bottom, color);
    if (autoRedraw_) fill(image_, left, top, right, bottom, color);
}

Picture Surface::Image() const {
    return Picture{width_, height_, image_};
}

Picture Surface::screen() const {
    return Picture{width_, height_, screen_};
}

OleColor Surface::pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        throwError(ErrorKind::Subscript, "subscript out of range: pixel (" + std::to_string(x) + ", " +
                                             std::to_string(y) + ") of a " + std::to_string(width_) + " x " +
                                             std::to_string(height_) + " surface");
    }
    return screen_[area(width_, y) + static_cast<std::size_t>(x)];
}

}  // namespace kestrin::runtime
