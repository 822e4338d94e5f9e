// The division kernels behind the cached field's check words: one block
// loop, built portably and for AVX2, and the processor check that picks one.
#include "reed_solomon_kernels.h"

#include <algorithm>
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

// Groups == 1: one row per field element.  Otherwise Groups groups of Bits.
template <class Word, int Groups, int Bits>
__attribute__((always_inline)) inline void divideBlocks(Word* work, std::size_t nd, std::size_t nc,
                                                        const Word* table, Split split) {
    constexpr std::size_t block = kBlock<Word>;
    constexpr std::size_t half = block / 2;  // words in the 128-bit window
    constexpr unsigned wordBits = 8 * sizeof(Word);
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
        for (std::size_t m = 0; m < steps; ++m) {
            const auto f = static_cast<unsigned>(lo & fieldMask);
            if (m == half - 1) {
                lo = ahead[2];
                hi = ahead[3];
            } else {
                lo = (lo >> wordBits) | (hi << (64 - wordBits));
                hi >>= wordBits;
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
        }
        // The rows into the register: word i+steps+q gains row l's word
        // q+steps-1-l.  Zeros beyond nc keep the stride's tail 0.  Four
        // blocks of the register at a time while they last, so that each
        // row's pointer is read once for four.
        Word* out = work + i + steps;
        const std::size_t shift = steps - 1;
        std::size_t q = 0;
        for (; q + 4 * block <= stride; q += 4 * block) {
            Vector a0, a1, a2, a3;
            std::memcpy(&a0, out + q, sizeof a0);
            std::memcpy(&a1, out + q + block, sizeof a1);
            std::memcpy(&a2, out + q + 2 * block, sizeof a2);
            std::memcpy(&a3, out + q + 3 * block, sizeof a3);
            for (std::size_t l = 0; l < steps; ++l) {
                for (int k = 0; k < Groups; ++k) {
                    const Word* r = rows[l][k] + (shift - l) + q;
                    xorBlock(a0, r);
                    xorBlock(a1, r + block);
                    xorBlock(a2, r + 2 * block);
                    xorBlock(a3, r + 3 * block);
                }
            }
            std::memcpy(out + q, &a0, sizeof a0);
            std::memcpy(out + q + block, &a1, sizeof a1);
            std::memcpy(out + q + 2 * block, &a2, sizeof a2);
            std::memcpy(out + q + 3 * block, &a3, sizeof a3);
        }
        if (q + 2 * block <= stride) {
            Vector a0, a1;
            std::memcpy(&a0, out + q, sizeof a0);
            std::memcpy(&a1, out + q + block, sizeof a1);
            for (std::size_t l = 0; l < steps; ++l) {
                for (int k = 0; k < Groups; ++k) {
                    const Word* r = rows[l][k] + (shift - l) + q;
                    xorBlock(a0, r);
                    xorBlock(a1, r + block);
                }
            }
            std::memcpy(out + q, &a0, sizeof a0);
            std::memcpy(out + q + block, &a1, sizeof a1);
            q += 2 * block;
        }
        if (q < stride) {
            Vector a;
            std::memcpy(&a, out + q, sizeof a);
            for (std::size_t l = 0; l < steps; ++l)
                for (int k = 0; k < Groups; ++k) xorBlock(a, rows[l][k] + (shift - l) + q);
            std::memcpy(out + q, &a, sizeof a);
        }
    }
}

template <class Word>
__attribute__((always_inline)) inline void divideAny(Word* work, std::size_t nd, std::size_t nc, const Word* table,
                                                     Split split) {
    if constexpr (sizeof(Word) == 1) {
        return divideBlocks<Word, 1, 8>(work, nd, nc, table, split);  // (Bits only sets the heads' kind)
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
