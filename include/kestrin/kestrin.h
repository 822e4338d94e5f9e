// Kestrin: Aztec Code symbols from a message, without a control object.
//
//     kestrin::Symbol s = kestrin::encode("AZTEC TEST");
//     for (int y = 0; y < s.size(); ++y)
//         for (int x = 0; x < s.size(); ++x) draw(x, y, s.isDark(x, y));
#pragma once

#include <memory>
#include <string_view>

#include "kestrin/core/error.h"
#include "kestrin/encoder/pipeline.h"

namespace kestrin {

// A finished symbol; immutable.
class Symbol {
public:
    explicit Symbol(EncodeResult result);

    // Modules per side of the painted area (MinX..MaxX; 13 for a Rune).
    int size() const noexcept { return size_; }
    // Module at column x, row y, counted from 0 at the top-left.
    bool isDark(int x, int y) const;

    bool isRune() const noexcept { return result_->selectedConfiguration < 0; }
    // The configuration row (0..35), -1 for a Rune.
    int16_t configuration() const noexcept { return result_->selectedConfiguration; }
    int32_t dataCodewords() const noexcept { return result_->dataCodewords; }
    const Bitmap& bitmap() const noexcept { return result_->bitmap; }
    // The stages that made it.
    const EncodeResult& stages() const noexcept { return *result_; }

private:
    friend Symbol encode(std::string_view message, const EncodeOptions& options);
    explicit Symbol(std::shared_ptr<const EncodeResult> result);

    std::shared_ptr<const EncodeResult> result_;
    int size_ = 0;
};

// `message` is the code text, one byte per character (ISO-8859-1).
Symbol encode(std::string_view message, const EncodeOptions& options = {});

}  // namespace kestrin
