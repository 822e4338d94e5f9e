#include "zxing_read.h"

#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

namespace kestrin::fuzz {

test::Decoded readSymbol(const Symbol& symbol) {
    test::RenderOptions look;
    look.pixelsPerModule = 2;
    const test::GreyImage image = test::render(symbol, look);

    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Aztec);
    hints.setIsPure(true);
    hints.setTryHarder(false);
    hints.setTryRotate(false);
    const ZXing::ImageView view(image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);

    test::Decoded d;
    d.ok = r.isValid();
    if (!d.ok) {
        d.error = r.error() ? ZXing::ToString(r.error()) : std::string("no Aztec symbol found");
        return d;
    }
    d.format = ZXing::ToString(r.format());
    d.bytes.assign(r.bytes().begin(), r.bytes().end());
    d.symbologyIdentifier = r.symbologyIdentifier();
    d.hasECI = r.hasECI();
    d.readerInit = r.readerInit();
    d.sequenceIndex = r.sequenceIndex();
    d.sequenceSize = r.sequenceSize();
    d.sequenceId = r.sequenceId();
    return d;
}

}  // namespace kestrin::fuzz
