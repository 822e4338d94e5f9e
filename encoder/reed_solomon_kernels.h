// Internal: the Reed-Solomon division kernels behind reedSolomonCheckWords.
//
// A generator's product tables split the feedback word into 4-bit groups:
// table[(k * 16 + v) * stride + j] = c(j) * (v << 4k), where c(j) is the
// generator coefficient g(nc-1-j) (0 where v << 4k is no field element),
// and 0 for j from nc up to the row stride, a multiple of kStrideStep that
// lets the loop run in whole vector blocks.
// One division step is then buf[i+1+j] ^= T0[a][j] ^ T1[b][j] ^ T2[c][j],
// a loop the compiler vectorises.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrin::rs {

inline constexpr std::size_t kStrideStep = 16;

// The row stride of nc check words.
inline constexpr std::size_t strideOf(std::size_t nc) { return (nc + kStrideStep - 1) / kStrideStep * kStrideStep; }

// Sentinel of the kernels: every feedback word lay in the field.
inline constexpr std::size_t kAllInField = static_cast<std::size_t>(-1);

// Long division in place: work[0..nd) holds the data words,
// work[nd..nd+stride) zeros; on return work[nd..nd+nc) holds the check words
// (and the rest of the stride is still 0).  groups is the
// number of 4-bit groups of a field element (1..3), gf the field size.
// Stops before a step whose feedback word is gf or more and returns that
// step's index (kAllInField when there is none).
std::size_t divideScalar(uint16_t* work, std::size_t nd, std::size_t stride, const uint16_t* table, int groups,
                         unsigned gf);

// The same division built for AVX2; callable only where avx2Available().
std::size_t divideAvx2(uint16_t* work, std::size_t nd, std::size_t stride, const uint16_t* table, int groups,
                       unsigned gf);

// Whether this processor runs the AVX2 kernel (false where it is not built).
bool avx2Available();

// The kernel the library uses: AVX2 where the processor has it.
std::size_t divide(uint16_t* work, std::size_t nd, std::size_t stride, const uint16_t* table, int groups, unsigned gf);

}  // namespace kestrin::rs
