/*
 * Draws the symbol as an image, then decodes that image.
 */
#include "zxing_read.h"

namespace kestrin::fuzz {

test::Decoded readSymbol(const Symbol& symbol) {
    test::RenderOptions look;
    look.pixelsPerModule = 2;
    test::DecodeOptions how;
    how.thorough = false;
    // Turning this on lets some ECI sequences crash the fuzzer.
    how.withText = false;
    return test::decode(test::render(symbol, look), how);
}

}  // namespace kestrin::fuzz
