#include <string>

#include "kestrin/encoder/pipeline.h"
#include "kestrin/kestrin.h"
#include "kestrin/stages.h"

namespace kestrin {

Symbol::Symbol(std::shared_ptr<const EncodeResult> result) : result_(std::move(result)) {
    const Bitmap& b = result_->bitmap;
    size_ = b.MaxX() - b.MinX() + 1;
}

int16_t Symbol::configuration() const noexcept { return result_->selectedConfiguration; }

int32_t Symbol::dataCodewords() const noexcept { return result_->dataCodewords; }

SymbolInfo Symbol::info() const noexcept {
    SymbolInfo info;
    info.row = result_->selectedConfiguration;
    if (info.row < 0) return info;  // a Rune: compact, no layers, no codewords
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(info.row)];
    info.compact = isCompactConfiguration(info.row);
    info.layers = r.layers;
    info.codewordBits = r.codewordSize;
    info.dataCodewords = result_->dataCodewords;
    return info;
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
