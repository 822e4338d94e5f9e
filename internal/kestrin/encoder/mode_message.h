// The mode message: layers and data codeword count (or a Rune's value),
// protected by its own check words over GF(16).
#pragma once

#include <cstdint>

#include "kestrin/core/bitstring.h"

namespace kestrin {

// 28 bits (compact symbol, Rune) or 40 bits (full range).  rune >= 0 builds a
// Rune's message from its low 8 bits, each 4-bit word XOR 1010.  With
// readerInitialization the count field's top bit is set by adding 32
// (compact) or 1024 (full range) when the value is below that.
Bitstring getModeMessage(int32_t layers, int32_t codewords, bool compact, int16_t rune,
                         bool readerInitialization = false);

// getModeMessage appended to `out` (the pipeline writes it straight into
// its result).
void appendModeMessage(Bitstring& out, int32_t layers, int32_t codewords, bool compact, int16_t rune,
                       bool readerInitialization = false);

}  // namespace kestrin
