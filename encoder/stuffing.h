// Internal: codeword formation without consuming the stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kestrin/core/bitstring.h"

namespace kestrin {

// Writes to `out` the codewords createCodewords(B, copy of bs) returns and
// returns their count; B is 2..15 and out has room for
// stuffedCodewordBound(bs.size(), B) of them.
std::size_t writeStuffedCodewords(const Bitstring& bs, int16_t B, int16_t* out);

// The most codewords n stream bits can make at B bits: each takes at least
// B - 1 of them.
constexpr std::size_t stuffedCodewordBound(std::size_t n, int16_t B) {
    return n / static_cast<std::size_t>(B - 1) + 1;
}

}  // namespace kestrin
