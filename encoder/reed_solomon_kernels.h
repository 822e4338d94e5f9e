// Internal: the Reed-Solomon division kernels behind reedSolomonCheckWords.
//
// The division runs in place over a work buffer of Word (uint8_t for fields
// of up to 8 bits, uint16_t otherwise): work[0..nd) the data words, then the
// register.  Step i takes the feedback word f = work[i] and adds f * c(j) into
// work[i+1+j], j < nc, where c(j) is the generator coefficient g(nc-1-j).
//
// A product table splits f into `groups` groups of `bits` bits.  It opens
// with one block of zeros; row r = (k << bits) + v follows at
// block + r * rowLength and holds c(j) * (v << (bits * k)) for j < nc, and 0
// for nc <= j < rowLength or where v << (bits * k) is no field element.  A
// row is rowLengthOf(nc) long: the stride (nc rounded up to a whole block)
// plus one block of zeros, so that a row may be read from up to a block
// before its start to up to a block past its stride.  After the rows come
// the heads, the first 8 bytes of every head, then the next 8 bytes of
// every head.  The steps read these while they find the feedback words one
// after the other.  In fields of up to 10 bits there is a head per element
// f, the first half block of f's product row (the XOR of its groups' rows);
// in wider fields, where that would crowd the level-1 cache, a head per row,
// that row's first half block.
//
// The kernels take the steps a block at a time (a block is one 32-byte
// vector of words): first the block's feedback words, one after the other,
// from a 128-bit window on the next half block; then all the block's rows
// added into the register at once, in whole vectors whose loads meet the
// previous block's stores exactly.  Taken a step at a time, each step's loads
// would straddle the previous step's stores and wait for them, one after the
// other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrin::rs {

// Words per block (and per 32-byte vector).
template <class Word>
inline constexpr std::size_t kBlock = 32 / sizeof(Word);

// The register stride of nc check words: nc rounded up to a whole block.
template <class Word>
constexpr std::size_t strideOf(std::size_t nc) {
    return (nc + kBlock<Word> - 1) / kBlock<Word> * kBlock<Word>;
}

// The length of one product-table row.
template <class Word>
constexpr std::size_t rowLengthOf(std::size_t nc) {
    return strideOf<Word>(nc) + kBlock<Word>;
}

// How a product table splits the feedback word: groups * bits covers the
// field's width.
struct Split {
    int groups;  // 1 or 2
    int bits;    // bits per group: 5 or 6, or the field's width in one group
};

// Rows of a table of this split.
constexpr std::size_t rowsOf(Split split) { return static_cast<std::size_t>(split.groups) << split.bits; }

// Whether a table of this split has a head per field element (else per row).
constexpr bool elementHeads(Split split) { return split.groups * split.bits <= 10; }

// Heads of a table of this split.
constexpr std::size_t headsOf(Split split) {
    return elementHeads(split) ? std::size_t{1} << (split.groups * split.bits) : rowsOf(split);
}

// Words of a whole product table: the leading block, the rows, the heads.
template <class Word>
constexpr std::size_t tableSizeOf(std::size_t nc, Split split) {
    return kBlock<Word> + rowsOf(split) * rowLengthOf<Word>(nc) + headsOf(split) * kBlock<Word> / 2;
}

// Long division in place: work[0..nd) holds the data words, all of them
// field elements, and work[nd..nd+strideOf(nc)) zeros; on return
// work[nd..nd+nc) holds the check words, and the rest of the stride is still
// 0.  The splits the kernels take: for 8-bit words {1, width} (one row per
// field element); for 16-bit words {2, 5} and {2, 6}.
void divideScalar(uint8_t* work, std::size_t nd, std::size_t nc, const uint8_t* table, Split split);
void divideScalar(uint16_t* work, std::size_t nd, std::size_t nc, const uint16_t* table, Split split);

// The same division built for AVX2; callable only where avx2Available().
void divideAvx2(uint8_t* work, std::size_t nd, std::size_t nc, const uint8_t* table, Split split);
void divideAvx2(uint16_t* work, std::size_t nd, std::size_t nc, const uint16_t* table, Split split);

// Whether this processor runs the AVX2 kernel (false where it is not built).
bool avx2Available();

// The kernel the library uses: AVX2 where the processor has it.
void divide(uint8_t* work, std::size_t nd, std::size_t nc, const uint8_t* table, Split split);
void divide(uint16_t* work, std::size_t nd, std::size_t nc, const uint16_t* table, Split split);

}  // namespace kestrin::rs
