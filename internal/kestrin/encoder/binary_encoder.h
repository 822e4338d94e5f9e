// The binary encoder: a whole message as one Binary Shift run.
#pragma once

#include "kestrin/core/bitstring.h"
#include "kestrin/core/utils.h"
#include "kestrin/encoder/structured_append.h"

namespace kestrin {

// Longest run one Binary Shift can count: 31 + 2^11 - 1 bytes.
inline constexpr int32_t MAX_BINARY_RUN = 31 + 2047;

// Header (while sa.enabled), then B/S, the count (5 bits, or 0 and 11 bits
// above 31) and the low 8 bits of every element.  An empty array writes no
// run; more than MAX_BINARY_RUN elements is a message-too-long error.
Bitstring encodeBytesAsBinary(const CodeArray& codes, const StructuredAppendSettings& sa = {});

}  // namespace kestrin
