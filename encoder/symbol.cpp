#include <string>

#include "kestrin/encoder/pipeline.h"
#include "kestrin/kestrin.h"
#include "kestrin/stages.h"

namespace kestrin {

namespace {

SymbolInfo infoOf(const EncodeResult& result) {
    SymbolInfo info;
    info.row = result.selectedConfiguration;
    if (info.row < 0) return info;  // a Rune: compact, no layers, no codewords
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(info.row)];
    info.compact = isCompactConfiguration(info.row);
    info.layers = r.layers;
    info.codewordBits = r.codewordSize;
    info.dataCodewords = result.dataCodewords;
    return info;
}

}  // namespace

Symbol::Symbol(std::shared_ptr<const EncodeResult> result) : result_(std::move(result)), info_(infoOf(*result_)) {
    const Bitmap& b = result_->bitmap;
    size_ = b.MaxX() - b.MinX() + 1;
}

const Bitmap& Symbol::bitmap() const noexcept { return result_->bitmap; }

const EncodeResult& Symbol::stages() const noexcept { return *result_; }

bool Symbol::isDark(int x, int y) const {
    if (x < 0 || y < 0 || x >= size_ || y >= size_) {
        throwError(ErrorKind::Subscript, "subscript out of range: module (" + std::to_string(x) + ", " +
                                             std::to_string(y) + ") of a " + std::to_string(size_) + "x" +
                                             std::to_string(size_) + " symbol");
    }
    // Column x from the left is matrix column x, since MinX is the left edge.
    return Bitmap::isBlack(result_->bitmap.cellAt(x, y));
}

Symbol encode(std::string_view message, const EncodeOptions& options) {
    // One allocation for the stages and the matrix, built in place.
    auto result = std::make_shared_for_overwrite<EncodeResult>();  // no zeroing before the constructors
    encodeSymbolInto(message, options, *result);
    return Symbol(std::shared_ptr<const EncodeResult>(std::move(result)));
}

}  // namespace kestrin
