// The division kernels behind the cached field's check words: one portable
// loop, the same loop built for AVX2, and the processor check that picks one.
#include "reed_solomon_kernels.h"

namespace kestrin::rs {

namespace {

template <int Groups>
__attribute__((always_inline)) inline std::size_t divideGroups(uint16_t* work, std::size_t nd, std::size_t stride,
                                                               const uint16_t* table, unsigned gf) {
    constexpr std::size_t block = kStrideStep;  // elements per vector step
    // Rows of group k start at table + 16k * stride.
    const auto row = [table, stride](unsigned group, unsigned t) {
        return table + (16u * group + ((t >> (4 * group)) & 15u)) * stride;
    };
    for (std::size_t i = 0; i < nd; ++i) {
        const unsigned t = work[i];
        if (t == 0) continue;
        if (t >= gf) return i;
        uint16_t* __restrict out = work + i + 1;
        const uint16_t* __restrict a = row(0, t);
        if constexpr (Groups == 1) {
            for (std::size_t j = 0; j < stride; j += block)
                for (std::size_t q = 0; q < block; ++q) out[j + q] ^= a[j + q];
        } else if constexpr (Groups == 2) {
            const uint16_t* __restrict b = row(1, t);
            for (std::size_t j = 0; j < stride; j += block)
                for (std::size_t q = 0; q < block; ++q) out[j + q] ^= static_cast<uint16_t>(a[j + q] ^ b[j + q]);
        } else {
            const uint16_t* __restrict b = row(1, t);
            const uint16_t* __restrict c = row(2, t);
            for (std::size_t j = 0; j < stride; j += block)
                for (std::size_t q = 0; q < block; ++q)
                    out[j + q] ^= static_cast<uint16_t>(a[j + q] ^ b[j + q] ^ c[j + q]);
        }
    }
    return kAllInField;
}

__attribute__((always_inline)) inline std::size_t divideAny(uint16_t* work, std::size_t nd, std::size_t stride,
                                                            const uint16_t* table, int groups, unsigned gf) {
    switch (groups) {
        case 1: return divideGroups<1>(work, nd, stride, table, gf);
        case 2: return divideGroups<2>(work, nd, stride, table, gf);
        default: return divideGroups<3>(work, nd, stride, table, gf);
    }
}

}  // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRIN_RS_AVX2 1
#endif

std::size_t divideScalar(uint16_t* work, std::size_t nd, std::size_t stride, const uint16_t* table, int groups,
                         unsigned gf) {
    return divideAny(work, nd, stride, table, groups, gf);
}

#ifdef KESTRIN_RS_AVX2
__attribute__((target("avx2"))) std::size_t divideAvx2(uint16_t* work, std::size_t nd, std::size_t stride,
                                                       const uint16_t* table, int groups, unsigned gf) {
    return divideAny(work, nd, stride, table, groups, gf);
}

bool avx2Available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}
#else
std::size_t divideAvx2(uint16_t* work, std::size_t nd, std::size_t stride, const uint16_t* table, int groups,
                       unsigned gf) {
    return divideAny(work, nd, stride, table, groups, gf);
}

bool avx2Available() { return false; }
#endif

std::size_t divide(uint16_t* work, std::size_t nd, std::size_t stride, const uint16_t* table, int groups,
                   unsigned gf) {
    // Short registers gain nothing from the wide kernel.
    if (stride > kStrideStep && avx2Available()) return divideAvx2(work, nd, stride, table, groups, gf);
    return divideScalar(work, nd, stride, table, groups, gf);
}

}  // namespace kestrin::rs
