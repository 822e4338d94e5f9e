/*
 * Range-checked conversions between texts, bit texts, doubles and 16-bit values, plus the checks
 * for arrays whose first index need not be 0. Whatever does not fit is reported through
 * throwError() instead of being wrapped.
 */
#include "kestrin/core/utils.h"

#include <cmath>
#include <string>

#include "kestrin/core/error.h"

namespace kestrin {

int16_t CodeArray::at(int32_t index) const {
    // 64-bit arithmetic, as an index near the int32_t limit minus a negative lower bound would
    // overflow.
    const int64_t k = static_cast<int64_t>(index) - lowerBound;
    if (k < 0 || k >= static_cast<int64_t>(elements.size())) {
        throwError(ErrorKind::Subscript,
                   "subscript out of range: index " + std::to_string(index) + " of an array with bounds " +
                       std::to_string(lowerBound) + ".." + std::to_string(upperBound()));
    }
    return elements[static_cast<std::size_t>(k)];
}

// Leading zeros are free and an empty text gives 0; characters other than '1' count as 0.
int16_t bitsToInt(std::string_view s) {
    int32_t value = 0;
    for (char c : s) {
        value = value * 2 + (c == '1' ? 1 : 0);
        if (value > 32767) {
            throwError(ErrorKind::Overflow, "overflow: the bit text '" + std::string(s.substr(0, 40)) +
                                                (s.size() > 40 ? "...'" : "'") +
                                                " is worth more than 32767");
        }
    }
    return static_cast<int16_t>(value);
}

CodeArray stringToCodes(std::string_view s) {
    if (s.size() > 32767) {
        throwError(ErrorKind::Overflow, "overflow: a text of " + std::to_string(s.size()) +
                                            " characters is longer than 32767");
    }
    // An empty text becomes a single 0 at index -1, so at(0) throws while at(-1) gives 0.
    if (s.empty()) return CodeArray(-1, {0});
    std::vector<int16_t> codes(s.size());
    // Through unsigned char, byte 0xE9 becomes 233 and not -23.
    for (std::size_t k = 0; k < s.size(); ++k) codes[k] = static_cast<unsigned char>(s[k]);
    return CodeArray(0, std::move(codes));
}

int16_t roundUp(double x) {
    const double f = std::floor(x);
    // 2.1 gives 3 and -2.5 gives -2; a whole number stays as it is.
    const double result = f < x ? f + 1 : x;
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected
    // before the cast.
    if (!(result >= -32768.0 && result <= 32767.0)) {
        throwError(ErrorKind::Overflow,
                   "overflow: the ceiling of " + std::to_string(x) + " is outside the 16-bit range");
    }
    return static_cast<int16_t>(result);
}

// Lower bounds below 0 pass; a bound above 0 would leave index 0 without an element.
void checkCodeArray(const CodeArray& codes) {
    if (codes.lowerBound > 0) {
        throwError(ErrorKind::Subscript, "subscript out of range: the array starts at index " +
                                             std::to_string(codes.lowerBound) + ", above 0");
    }
    if (codes.upperBound() > 32767) {
        throwError(ErrorKind::Overflow, "overflow: an array of " + std::to_string(codes.upperBound() + 1) +
                                            " elements has an upper bound above 32767");
    }
}

}  // namespace kestrin
