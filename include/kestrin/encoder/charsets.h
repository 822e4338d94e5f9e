// The Aztec character table (ISO/IEC 24778) and the two lookups in it.
#pragma once

#include <array>
#include <cstdint>

#include "kestrin/core/export.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

// Character-set numbers; SET_BINARY is the pseudo set of a character that no
// set holds and that goes through Binary Shift.
enum CharSet : int16_t {
    SET_UPPER = 1,
    SET_LOWER = 2,
    SET_MIXED = 3,
    SET_PUNCT = 4,
    SET_DIGIT = 5,
    SET_BINARY = 6,
};

// 32 rows by 6 columns: column 0 is the code value (the row number), columns
// 1..5 the character code the value stands for in sets 1..5, or -1.  The
// two-character Punct entries are packed as first * 256 + second (3338 CR LF,
// 11808 ". ", 11296 ", ", 14880 ": ").
using CharTable = std::array<std::array<int16_t, 6>, 32>;

// Built once, constant afterwards.
const CharTable& charTable();

// The set (1..5) whose entry for c lies in the lowest row (lowest set number
// within a row), or -1.
int16_t findCharSet(int16_t c);

// The code value (0..31) of c in set cset, or -1.  cset 0 searches the
// code-value column; cset outside 0..5 is a subscript error.
int16_t findInSet(int16_t c, int16_t cset);

}  // namespace kestrin
KESTRIN_PUBLIC_END
