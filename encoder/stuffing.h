// Internal: codeword formation without consuming the stream.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrin/core/bitstring.h"

namespace kestrin {

// Appends to `out` the codewords createCodewords(B, copy of bs) returns;
// B is 2..15.
void appendStuffedCodewords(const Bitstring& bs, int16_t B, std::vector<int16_t>& out);

}  // namespace kestrin
