// Conversion helpers: bit text to number, text to code array, ceiling.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kestrin/core/export.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

// An array of 16-bit codes with an explicit lower bound, walked by every
// consumer from index 0 to upperBound().  An upper bound of -1 is an empty
// message (stringToCodes gives bounds -1..-1 holding one element 0 for the
// empty text; a default-constructed array has bounds 0..-1).
struct CodeArray {
    int32_t lowerBound = 0;
    std::vector<int16_t> elements;

    CodeArray() = default;
    CodeArray(int32_t lower, std::vector<int16_t> values)
        : lowerBound(lower), elements(std::move(values)) {}
    explicit CodeArray(std::vector<int16_t> values) : elements(std::move(values)) {}

    int32_t upperBound() const noexcept {
        return lowerBound + static_cast<int32_t>(elements.size()) - 1;
    }
    // Number of elements an encoder walks (indices 0..upperBound()).
    int32_t count() const noexcept { return upperBound() < 0 ? 0 : upperBound() + 1; }
    // Element at index (checked: a subscript error outside the bounds).
    int16_t at(int32_t index) const;

    friend bool operator==(const CodeArray&, const CodeArray&) = default;
};

// Value of a bit text: doubles and adds 1 for each character that is exactly
// '1'; other characters count as 0.  Overflow error above 32767.
int16_t bitsToInt(std::string_view s);

// Codes of a text in ISO-8859-1: each byte is its code 0..255.  The empty
// text gives bounds -1..-1 with one element 0.  Overflow error for a text
// longer than 32767 characters.
CodeArray stringToCodes(std::string_view s);

// Smallest integer >= x, as a 16-bit integer; overflow error outside
// -32768..32767 (and for a value that is not a number).
int16_t roundUp(double x);

// Checks an encoder's input array: subscript error for a lower bound above
// 0, overflow error for an upper bound above 32767.
void checkCodeArray(const CodeArray& codes);

}  // namespace kestrin
KESTRIN_PUBLIC_END
