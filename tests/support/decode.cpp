/*
 * Turns an encoded symbol into a greyscale picture and reads it back through ZXing, so a result
 * comes from an independent reader. A symbol is copied into a module matrix, the matrix is drawn
 * as pixels, and the pixels are decoded; the short overloads enter this chain at an earlier stage
 * with default options. Keeping the matrix as a separate stage lets a caller alter modules before
 * drawing. The remaining helpers write an image to disk and print bytes as hex.
 */
#include "support/decode.h"

// Must precede the ZXing headers: it makes their text functions return std::string in UTF-8
// instead of wide strings.
#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace kestrin::test {

std::size_t ModuleMatrix::index(int x, int y) const {
    if (x < 0 || y < 0 || x >= size || y >= size) {
        throw std::out_of_range("module (" + std::to_string(x) + ", " + std::to_string(y) + ") outside a " +
                                std::to_string(size) + "x" + std::to_string(size) + " matrix");
    }
    // Row-major order: in a matrix of size 15, module (3, 2) is at 2 * 15 + 3 = 33.
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x);
}

ModuleMatrix modulesOf(const Symbol& symbol) {
    ModuleMatrix m(symbol.size());
    for (int y = 0; y < m.size; ++y)
        for (int x = 0; x < m.size; ++x) m.set(x, y, symbol.isDark(x, y));
    return m;
}

GreyImage render(const ModuleMatrix& modules, const RenderOptions& options) {
    const int ppm = options.pixelsPerModule;
    // The quiet zone is counted in modules and added on both sides: 15 modules, a zone of 2 and 4
    // pixels per module give (15 + 4) * 4 = 76.
    const int side = (modules.size + 2 * options.quietZone) * ppm;
    GreyImage img;
    img.width = img.height = side;
    // Everything starts white, quiet zone included, so the loops paint dark modules only.
    img.pixels.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 255);
    for (int y = 0; y < modules.size; ++y) {
        for (int x = 0; x < modules.size; ++x) {
            if (!modules.at(x, y)) continue;
            const int px = (x + options.quietZone) * ppm;
            const int py = (y + options.quietZone) * ppm;
            for (int dy = 0; dy < ppm; ++dy) {
                uint8_t* row = img.pixels.data() + static_cast<std::size_t>(py + dy) * static_cast<std::size_t>(side);
                for (int dx = 0; dx < ppm; ++dx) row[px + dx] = 0;
            }
        }
    }
    return img;
}

GreyImage render(const Symbol& symbol, const RenderOptions& options) { return render(modulesOf(symbol), options); }

void writePgm(const GreyImage& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << image.width << ' ' << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    // A failed open is caught here too, since the stream stays in its failed state through the
    // writes.
    if (!out) throw std::runtime_error("cannot write image " + path);
}

Decoded decode(const GreyImage& image, const DecodeOptions& options) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Aztec);
    hints.setTryHarder(options.thorough);
    hints.setTryRotate(options.thorough);
    hints.setIsPure(options.pure);
    // Bytes outside an ECI are ISO-8859-1, as the encoder writes them.
    hints.setCharacterSet("ISO-8859-1");

    // The view borrows the pixels, so the image must outlive the read.
    const ZXing::ImageView view(image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);

    Decoded d;
    d.ok = r.isValid();
    if (!d.ok) {
        // An invalid result without an error means nothing was detected, as opposed to a symbol
        // that was found but failed to decode.
        d.error = r.error() ? ZXing::ToString(r.error()) : std::string("no Aztec symbol found");
        return d;
    }
    d.format = ZXing::ToString(r.format());
    d.bytes.assign(r.bytes().begin(), r.bytes().end());
    if (options.withText) d.text = r.text();
    d.symbologyIdentifier = r.symbologyIdentifier();
    d.hasECI = r.hasECI();
    if (options.withText) {
        const ZXing::ByteArray eci = r.bytesECI();
        d.bytesECI.assign(eci.begin(), eci.end());
    }
    d.contentType = ZXing::ToString(r.contentType());
    d.readerInit = r.readerInit();
    d.sequenceIndex = r.sequenceIndex();
    d.sequenceSize = r.sequenceSize();
    d.sequenceId = r.sequenceId();
    return d;
}

Decoded decode(const Symbol& symbol) { return decode(render(symbol)); }
Decoded decode(const ModuleMatrix& modules) { return decode(render(modules)); }

std::string hexBytes(const std::string& bytes, std::size_t limit) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        // Without the unsigned cast, a negative char would be sign-extended and print more than
        // two digits.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        if (i) out += ' ';
        out += buf;
    }
    // The total shows how much was cut: "abcde" with limit 3 gives "61 62 63 ... (5 bytes)".
    if (bytes.size() > limit) out += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

}  // namespace kestrin::test
