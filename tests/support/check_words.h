// The check words that the sizing rule asks of a symbol, worked out here
// from the configuration table alone (apart from the encoder's own measure),
// for tests and fuzz targets to hold every symbol to.
//
// The rule: a row takes a data stream of D unstuffed bits at a level when
// D * 100 / (100 - level) plus three codewords scaled the same way fit the
// row's bits.  Bit stuffing may add codewords to a stream; a symbol keeps
// the rule when its stuffed data codewords are no more than the longest
// stream the rule takes in that row makes unstuffed, so that it has at least
// the check words any unstuffed stream there is left.
#pragma once

#include <cstdint>
#include <string>

#include "kestrin/encoder/configurations.h"
#include "kestrin/kestrin.h"
#include "kestrin/stages.h"

namespace kestrin::test {

inline int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Whether the rule takes `bits` unstuffed data bits in the row at the level.
inline bool ruleTakes(int64_t bits, const ConfigRow& row, int level) {
    const int64_t share = 100 - level;
    return ceilDiv(bits * 100, share) + ceilDiv(300, share) * row.codewordSize <= row.totalBits;
}

// The fewest check words the rule leaves any unstuffed stream in the row: the
// codewords less those of the longest stream it takes, found by bisection.
// -1 when the rule takes no stream there.
inline int32_t ruleCheckWords(const ConfigRow& row, int level) {
    if (!ruleTakes(1, row, level)) return -1;
    int64_t good = 1, bad = int64_t{row.totalBits} + 1;  // ruleTakes(good), !ruleTakes(bad)
    while (bad - good > 1) {
        const int64_t mid = good + (bad - good) / 2;
        (ruleTakes(mid, row, level) ? good : bad) = mid;
    }
    return row.codewords - static_cast<int32_t>(ceilDiv(good, row.codewordSize));
}

// Empty when a symbol of the row, with these data bits and data codewords,
// keeps the rule at the level; else what it lacks.
inline std::string checkWordShortfall(int16_t rowIndex, int64_t dataBits, int32_t dataCodewords, int level) {
    const ConfigRow& row = symbolConfigs()[static_cast<std::size_t>(rowIndex)];
    const int32_t check = row.codewords - dataCodewords;
    const int32_t asked = ruleCheckWords(row, level);
    if (asked >= 0 && check >= asked && ruleTakes(dataBits, row, level)) return {};
    return configurationName(rowIndex) + " at " + std::to_string(level) + "%: " + std::to_string(dataBits) +
           " data bits in " + std::to_string(dataCodewords) + " data codewords leave " + std::to_string(check) +
           " check words, the rule asks " + (asked < 0 ? std::string("a larger row") : std::to_string(asked));
}

inline std::string checkWordShortfall(const EncodeResult& r, int level) {
    return checkWordShortfall(r.selectedConfiguration, static_cast<int64_t>(r.dataBits.size()), r.dataCodewords,
                              level);
}

inline std::string checkWordShortfall(const Symbol& s, int level) { return checkWordShortfall(s.stages(), level); }

}  // namespace kestrin::test
