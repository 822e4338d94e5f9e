// Which character sets may hold a code point, for a search that would
// otherwise ask every set: one lookup per code point instead of one
// conversion per set.
#pragma once

#include <cstdint>

namespace kestrin {

// Bit i set where eciCharsets()[i] may hold `cp`: the set has a code for some
// code point of cp's page of 256 (the Unicode forms and GB 18030 hold every
// page).  A clear bit means encodeCodePoint() gives 0 for that set; a set
// bit means nothing more.
uint64_t eciCharsetsMayHold(char32_t cp) noexcept;

}  // namespace kestrin
