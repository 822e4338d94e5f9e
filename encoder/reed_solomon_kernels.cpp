// The division kernels behind the cached field's check words: one block
// loop, built portably and for AVX2, and the processor check that picks one.
#include "reed_solomon_kernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestrin::rs {

namespace {

// One block of words: a 32-byte vector (two 16-byte halves where AVX2 is off).
using Vector = uint64_t __attribute__((vector_size(32)));

template <class Word>
__attribute__((always_inline)) inline uint64_t load64(const Word* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class Word>
__attribute__((always_inline)) inline void xorBlock(Vector& v, const Word* p) {
    Vector w;
    std::memcpy(&w, p, sizeof w);
    v ^= w;
}

// N blocks of the register from word q on gain the rows of a block's steps:
// word q+j after the block gains row l's word q+j+steps-1-l.  Zeros beyond
// nc keep the stride's tail 0.
template <std::size_t N, class Word, std::size_t Groups>
__attribute__((always_inline)) inline void addRows(Word* out, std::size_t q,
                                                   const Word* const (&rows)[kBlock<Word>][Groups], std::size_t steps) {
    constexpr std::size_t block = kBlock<Word>;
    Vector acc[N];
#pragma GCC unroll 4
    for (std::size_t b = 0; b < N; ++b) std::memcpy(&acc[b], out + q + b * block, sizeof(Vector));
    for (std::size_t l = 0; l < steps; ++l) {
        for (std::size_t k = 0; k < Groups; ++k) {
            const Word* r = rows[l][k] + (steps - 1 - l) + q;
#pragma GCC unroll 4
            for (std::size_t b = 0; b < N; ++b) xorBlock(acc[b], r + b * block);
        }
    }
#pragma GCC unroll 4
    for (std::size_t b = 0; b < N; ++b) std::memcpy(out + q + b * block, &acc[b], sizeof(Vector));
}

// Groups == 1: one row per field element.  Groups == 2: two groups of Bits.
template <class Word, int Groups, int Bits>
__attribute__((always_inline)) inline void divideBlocks(Word* work, std::size_t nd, std::size_t nc,
                                                        const Word* table, Split split) {
    static_assert(Groups == 1 || Groups == 2);
    constexpr std::size_t block = kBlock<Word>;
    constexpr std::size_t half = block / 2;  // words in the 128-bit window
    constexpr unsigned wordBits = 8 * sizeof(Word);
    constexpr bool little = std::endian::native == std::endian::little;
    // The feedback word is a field element: below 2^8, or 2^(2 * Bits).
    constexpr uint64_t fieldMask = (uint64_t{1} << (Groups == 1 ? 8 : 2 * Bits)) - 1;
    const std::size_t stride = strideOf<Word>(nc);
    const std::size_t rowLength = stride + block;
    const Word* rows0 = table + block;
    const auto index = [](int group, unsigned f) -> std::size_t {
        if constexpr (Groups == 1) {
            return f;
        } else {
            return group == 0 ? f & ((1u << Bits) - 1) : (std::size_t{1} << Bits) + (f >> Bits);
        }
    };
    // The heads: the first 8 bytes of each, then the next 8.
    constexpr bool perElement = elementHeads(Split{Groups, Bits});
    constexpr std::size_t quarter = half / 2;
    const Word* headsLo = rows0 + rowsOf(split) * rowLength;
    const Word* headsHi = headsLo + headsOf(split) * quarter;
    // rows[l][k]: the row of group k of the block's feedback word l.
    const Word* rows[block][Groups];

    for (std::size_t i = 0; i < nd; i += block) {
        const std::size_t steps = std::min(block, nd - i);
        // The feedback words, one after the other, from a 128-bit window
        // (lo, hi) on the next words, shifted by a word per step, each step
        // adding its row's head.  The last step of the first half block
        // takes the second half from `ahead` instead: the block's words as
        // they stand after the steps before it (a row read from m+1 words
        // before its start adds to the words after m only: what lies before
        // a row is the previous row's zero tail).
        Vector ahead;
        std::memcpy(&ahead, work + i, sizeof ahead);
        uint64_t lo = ahead[0];
        uint64_t hi = ahead[1];
        const auto step = [&](std::size_t m) {
            // The window's first word is its low end where the processor
            // stores words low end first, else its high end.
            const auto f = static_cast<unsigned>((little ? lo : lo >> (64 - wordBits)) & fieldMask);
            if (m == half - 1) {
                lo = ahead[2];
                hi = ahead[3];
            } else if (little) {
                lo = (lo >> wordBits) | (hi << (64 - wordBits));
                hi >>= wordBits;
            } else {
                lo = (lo << wordBits) | (hi >> (64 - wordBits));
                hi <<= wordBits;
            }
            for (int k = 0; k < Groups; ++k) {
                const std::size_t r = index(k, f);
                if (!perElement) {
                    lo ^= load64(headsLo + r * quarter);
                    hi ^= load64(headsHi + r * quarter);
                } else if (k == 0) {
                    lo ^= load64(headsLo + f * quarter);
                    hi ^= load64(headsHi + f * quarter);
                }
                rows[m][k] = rows0 + r * rowLength;
                if (m + 1 < half) xorBlock(ahead, rows[m][k] - (m + 1));
            }
        };
        // A whole block's steps unrolled: the step's position is then known
        // to the compiler, and its tests cost nothing.
        if (steps == block) {
#pragma GCC unroll 32
            for (std::size_t m = 0; m < block; ++m) step(m);
        } else {
            for (std::size_t m = 0; m < steps; ++m) step(m);
        }
        // The rows into the register, four blocks of it at a time while they
        // last, so that each row's pointer is read once for four.
        Word* out = work + i + steps;
        std::size_t q = 0;
        for (; q + 4 * block <= stride; q += 4 * block) addRows<4>(out, q, rows, steps);
        if (q + 2 * block <= stride) {
            addRows<2>(out, q, rows, steps);
            q += 2 * block;
        }
        if (q < stride) addRows<1>(out, q, rows, steps);
    }
}

template <class Word>
__attribute__((always_inline)) inline void divideAny(Word* work, std::size_t nd, std::size_t nc, const Word* table,
                                                     Split split) {
    if constexpr (sizeof(Word) == 1) {
        return divideBlocks<Word, 1, 8>(work, nd, nc, table, split);
    } else {
        if (split.bits == 5) return divideBlocks<Word, 2, 5>(work, nd, nc, table, split);
        return divideBlocks<Word, 2, 6>(work, nd, nc, table, split);
    }
}

}  // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRIN_RS_AVX2 1
#endif

void divideScalar(uint8_t* work, std::size_t nd, std::size_t nc, const uint8_t* table, Split split) {
    divideAny(work, nd, nc, table, split);
}
void divideScalar(uint16_t* work, std::size_t nd, std::size_t nc, const uint16_t* table, Split split) {
    divideAny(work, nd, nc, table, split);
}

#ifdef KESTRIN_RS_AVX2
__attribute__((target("avx2"))) void divideAvx2(uint8_t* work, std::size_t nd, std::size_t nc, const uint8_t* table,
                                                Split split) {
    divideAny(work, nd, nc, table, split);
}
__attribute__((target("avx2"))) void divideAvx2(uint16_t* work, std::size_t nd, std::size_t nc,
                                                const uint16_t* table, Split split) {
    divideAny(work, nd, nc, table, split);
}

bool avx2Available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}
#else
void divideAvx2(uint8_t* work, std::size_t nd, std::size_t nc, const uint8_t* table, Split split) {
    divideAny(work, nd, nc, table, split);
}
void divideAvx2(uint16_t* work, std::size_t nd, std::size_t nc, const uint16_t* table, Split split) {
    divideAny(work, nd, nc, table, split);
}

bool avx2Available() { return false; }
#endif

void divide(uint8_t* work, std::size_t nd, std::size_t nc, const uint8_t* table, Split split) {
    if (avx2Available()) return divideAvx2(work, nd, nc, table, split);
    divideScalar(work, nd, nc, table, split);
}
void divide(uint16_t* work, std::size_t nd, std::size_t nc, const uint16_t* table, Split split) {
    if (avx2Available()) return divideAvx2(work, nd, nc, table, split);
    divideScalar(work, nd, nc, table, split);
}

}  // namespace kestrin::rs
