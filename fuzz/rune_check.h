// Structure of an Aztec Rune, read back from the painted modules (the
// decoder in use reads no Runes): the compact finder, the orientation marks,
// and the 28-bit mode message ring with its GF(16) check words (ISO/IEC
// 24778).
#pragma once

#include <string>

#include "kestrin/kestrin.h"

namespace kestrin::fuzz {

// Empty when the symbol is a well-formed Rune of this value; otherwise what
// is wrong.
std::string checkRune(const Symbol& symbol, int value);

}  // namespace kestrin::fuzz
