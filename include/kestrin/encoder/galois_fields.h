// The Galois fields of a symbol: for each codeword width, GF(2^width) and
// its primitive polynomial.  The one table that the configuration table, the
// check words and the mode message read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kestrin/core/export.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

struct FieldParameters {
    int16_t gf;  // elements: 2^width
    int16_t pp;  // primitive polynomial, bit k the coefficient of x^k
};

struct CodewordField {
    int16_t width;  // bits per codeword
    FieldParameters field;
};

// The mode message's 4-bit words, then the data codeword widths of the rows.
inline constexpr int16_t kModeMessageWordWidth = 4;
inline constexpr std::array<CodewordField, 5> kCodewordFields{{
    {4, {16, 19}},       // x^4 + x + 1
    {6, {64, 67}},       // x^6 + x + 1
    {8, {256, 301}},     // x^8 + x^5 + x^3 + x^2 + 1
    {10, {1024, 1033}},  // x^10 + x^3 + 1
    {12, {4096, 4201}},  // x^12 + x^6 + x^5 + x^3 + 1
}};

// The rows go up by two bits from the mode message's width, so a width's
// row is found by arithmetic.
constexpr bool widthsStepByTwo() {
    for (std::size_t i = 0; i < kCodewordFields.size(); ++i) {
        if (kCodewordFields[i].width != kModeMessageWordWidth + 2 * static_cast<int>(i)) return false;
    }
    return true;
}
static_assert(widthsStepByTwo());

// The field of codewords `width` bits wide; nullptr for a width no symbol uses.
constexpr const FieldParameters* fieldOfWidth(int width) noexcept {
    const int i = (width - kModeMessageWordWidth) / 2;
    if (width % 2 != 0 || i < 0 || i >= static_cast<int>(kCodewordFields.size())) return nullptr;
    return &kCodewordFields[static_cast<std::size_t>(i)].field;
}

// The mode message's field, GF(16).
inline constexpr FieldParameters kModeMessageField = *fieldOfWidth(kModeMessageWordWidth);

}  // namespace kestrin
KESTRIN_PUBLIC_END
