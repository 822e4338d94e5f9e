/*
 * Runs zxing-cpp on a grey image, looking for Aztec symbols only, and copies its result into a
 * Reading. The caller's `report` runs once when nothing is found and otherwise twice, with the
 * same Reading filled further the second time. The fields that need no text conversion go out
 * first, so they are already delivered if the later calls crash.
 */
#include "verify/symbol_reader.h"

// Must stand before the ZXing headers: it makes text() return UTF-8 in a std::string.
#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>
#include <ZXing/ZXVersion.h>

#include <cctype>
#include <string>

namespace kestrin::verify {

namespace {

// The ECI switches of the reader's ECI-protocol rendering: the symbology
// identifier, then the bytes with "\NNNNNN" where an ECI stands and a
// literal backslash doubled.
std::vector<std::pair<int, int>> eciSwitches(const ZXing::ByteArray& eciBytes) {
    std::vector<std::pair<int, int>> out;
    std::size_t i = eciBytes.size() >= 3 && eciBytes[0] == ']' ? 3 : 0;
    int offset = 0;
    while (i < eciBytes.size()) {
        // Tested before the ECI case: a doubled backslash is one content byte, even with digits
        // after it.
        if (eciBytes[i] == '\\' && i + 1 < eciBytes.size() && eciBytes[i + 1] == '\\') {
            i += 2;
            ++offset;
            continue;
        }
        // In "]z3A\000026B" the scan starts at A, records (1, 26) at the backslash and leaves the
        // offset at 1, so B is content byte 1.
        if (eciBytes[i] == '\\' && i + 6 < eciBytes.size() && std::isdigit(eciBytes[i + 1]) != 0) {
            int eci = 0;
            for (std::size_t k = 1; k <= 6; ++k) eci = eci * 10 + (eciBytes[i + k] - '0');
            out.emplace_back(offset, eci);
            i += 7;
            continue;
        }
        ++i;
        ++offset;
    }
    return out;
}

}  // namespace

void readSymbol(const GreyImage& image, const std::function<void(const Reading&, bool)>& report) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Aztec);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // Bytes outside an ECI are ISO-8859-1, as the encoder writes them.
    hints.setCharacterSet("ISO-8859-1");
    // The view only points at the pixels, so `image` must outlive the reading.
    const ZXing::ImageView view(image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);

    Reading reading;
    reading.found = r.isValid();
    if (!reading.found) {
        reading.error = r.error() ? ZXing::ToString(r.error()) : std::string("no Aztec symbol found");
        report(reading, true);
        return;
    }
    reading.bytes.assign(r.bytes().begin(), r.bytes().end());
    reading.symbologyIdentifier = r.symbologyIdentifier();
    reading.gs1 = r.contentType() == ZXing::ContentType::GS1;
    reading.readerInit = r.readerInit();
    reading.sequenceIndex = r.sequenceIndex();
    reading.sequenceSize = r.sequenceSize();
    reading.sequenceId = r.sequenceId();
    const ZXing::Position& p = r.position();
    for (std::size_t k = 0; k < 4; ++k)
        reading.corners[k] = {p[static_cast<int>(k)].x, p[static_cast<int>(k)].y};
    report(reading, false);

    // An empty list means that there are no ECIs; unset would mean that this stage was not
    // reached.
    reading.ecis = r.hasECI() ? eciSwitches(r.bytesECI()) : std::vector<std::pair<int, int>>{};
    reading.text = r.text();
    report(reading, true);
}

// Taken from the headers at compile time, not asked of the loaded library.
std::string readerVersion() {
    return std::to_string(ZXING_VERSION_MAJOR) + "." + std::to_string(ZXING_VERSION_MINOR) + "." +
           std::to_string(ZXING_VERSION_PATCH);
}

}  // namespace kestrin::verify
