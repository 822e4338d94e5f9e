// Reads a symbol back with zxing-cpp, in-process, for the fuzzers: the raw
// content bytes and the flags, without the text conversion, because
// zxing-cpp 1.4 crashes converting some ECI sequences to text (a SEGV in
// TextDecoder::Append, or std::length_error) and the bytes are what the
// fuzzers compare.
#pragma once

#include "kestrin/kestrin.h"
#include "support/decode.h"

namespace kestrin::fuzz {

// Fills the fields of test::Decoded except `text` (crisp, one pass).
test::Decoded readSymbol(const Symbol& symbol);

}  // namespace kestrin::fuzz
