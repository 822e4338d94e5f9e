// Kestrin: Aztec Code symbols from a message, without a control object.
//
//     kestrin::Symbol s = kestrin::encode("AZTEC TEST");
//     for (int y = 0; y < s.size(); ++y)
//         for (int x = 0; x < s.size(); ++x) draw(x, y, s.isDark(x, y));
//
// This header is all a caller needs.  The stages behind a symbol (data bits,
// codewords, mode message, matrix cells) are in kestrin/stages.h, for those
// who want to look inside.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/core/export.h"
#include "kestrin/encode_options.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

class Bitmap;        // kestrin/layout/bitmap.h
struct EncodeResult; // kestrin/stages.h

// The size of a symbol as the configuration table states it.
struct SymbolInfo {
    int16_t row = -1;          // configuration row 0..35; -1 for a Rune
    bool compact = true;       // compact core (a Rune's is compact)
    int16_t layers = 0;        // data layers around the core; 0 for a Rune
    int16_t codewordBits = 0;  // bits per codeword (6, 8, 10, 12); 0 for a Rune
    int32_t dataCodewords = 0; // codewords that carry data (the rest are check words)
};

// A finished symbol; immutable, cheap to copy (copies share the matrix).
// Only encode() makes one.
class Symbol {
public:
    // Modules per side of the painted area (15 to 151; 13 for a Rune).
    int size() const noexcept { return size_; }
    // Whether the module at column x, row y (from 0 at the top-left) is dark.
    // Throws kestrin::Error of kind Subscript when x or y is outside
    // 0..size()-1.
    bool isDark(int x, int y) const;

    bool isRune() const noexcept { return configuration() < 0; }
    // The configuration row (0..35), -1 for a Rune.
    int16_t configuration() const noexcept;
    int32_t dataCodewords() const noexcept;
    // Row, core, layers, codeword size and data codewords together.
    SymbolInfo info() const noexcept;

    // The matrix with its cell codes (complete type in kestrin/layout/bitmap.h).
    const Bitmap& bitmap() const noexcept;
    // Every stage of the encode (complete type in kestrin/stages.h).
    const EncodeResult& stages() const noexcept;

private:
    friend Symbol encode(std::string_view message, const EncodeOptions& options);
    friend Symbol encodeLiteral(std::string_view bytes, const EncodeOptions& options);  // the library's own
    friend Symbol encodeMarked(std::string_view processed, const std::vector<int32_t>& controlChars,
                               const EncodeOptions& options);  // the library's own
    explicit Symbol(std::shared_ptr<const EncodeResult> result);

    std::shared_ptr<const EncodeResult> result_;
    int size_ = 0;
};

// The symbol of `message`, the code text, one byte per character
// (ISO-8859-1); tilde escapes are read unless options.processTilde is off.
// Throws kestrin::Error, whose text gives the figures, of kind
//   EmptyMessage     nothing to encode (an empty text, or escapes that leave none);
//   MessageTooLong   no admissible configuration holds the data;
//   InvalidArgument  a setting out of its range (ErrorCorrectionLevel,
//                    PreferredConfiguration, rune, structured append, a bad
//                    escape, reader initialisation where it cannot be flagged);
//   Overflow         a text or CodeBinary longer than 32767 or a code above
//                    its range;
//   Subscript        a CodeBinary whose lower bound is above 0;
// and std::bad_alloc when memory runs out.
Symbol encode(std::string_view message, const EncodeOptions& options = {});

}  // namespace kestrin
KESTRIN_PUBLIC_END
