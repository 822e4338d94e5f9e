// Codeword formation: bit stuffing and padding of the data stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kestrin/core/bitstring.h"

namespace kestrin {

// Cuts bs into codewords of `bits` bits (2 or more): the first bits-1 decide; all
// zeros get a stuffed 1, all ones a stuffed 0, anything else takes the next
// stream bit; the last codeword is padded with ones.  bs is emptied.
std::vector<int16_t> createCodewords(int16_t bits, Bitstring& bs);

// Number of codewords createCodewords(bits, copy of bs) would return, without
// consuming bs or allocating.
std::size_t countCodewords(const Bitstring& bs, int16_t bits);

// Bytes as 16-bit integers 0..255.
std::vector<int16_t> convertByteArray(std::span<const uint8_t> bytes);

}  // namespace kestrin
