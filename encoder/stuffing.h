// Internal: codeword formation without consuming the stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kestrin/core/bitstring.h"

namespace kestrin {

// Writes to `out` the codewords createCodewords(bits, copy of bs) returns and
// returns their count; bits is 2..15 and out has room for
// stuffedCodewordBound(bs.size(), bits) of them.
std::size_t writeStuffedCodewords(const Bitstring& bs, int16_t bits, int16_t* out);

// The most codewords n stream bits can make at `bits` bits a codeword: each takes at least
// bits - 1 of them.
constexpr std::size_t stuffedCodewordBound(std::size_t n, int16_t bits) {
    return n / static_cast<std::size_t>(bits - 1) + 1;
}

}  // namespace kestrin
