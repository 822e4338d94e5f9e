/*
 * Gives bounds-checked access to one pixel of a picture stored row by row.
 */
#include "kestrin/picture/picture.h"

#include <string>

#include "kestrin/core/error.h"

namespace kestrin::runtime {

OleColor Picture::pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        throwError(ErrorKind::Subscript, "subscript out of range: pixel (" + std::to_string(x) + ", " +
                                             std::to_string(y) + ") of a " + std::to_string(width) + " x " +
                                             std::to_string(height) + " picture");
    }
    // Both factors are widened before multiplying, so a large picture's index is not computed in
    // 32 bits.
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
}

}  // namespace kestrin::runtime
