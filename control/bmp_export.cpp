// BMP export: paints into the surface's retained image and writes it.
#include <string>

#include "kestrin/control/rkestrin.h"
#include "kestrin/picture/save_picture.h"

namespace kestrin {

int16_t RKestrin::saveToBMP(std::string_view F) {
    runtime::Surface& s = surface();
    s.AutoRedraw(true);
    paintBarcode();
    const runtime::Picture image = s.Image();
    // The extension is always appended, also to a name that ends in it.
    const std::string fileName = std::string(F) + ".bmp";
    runtime::SavePicture(image, fileName);
    s.Cls();
    s.AutoRedraw(false);
    return 0;
}

}  // namespace kestrin
