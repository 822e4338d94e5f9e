#include "kestrin/encoder/codewords.h"

#include <array>
#include <bit>
#include <cmath>
#include <utility>
#include <string>

#include "kestrin/core/error.h"
#include "stuffing.h"

namespace kestrin {

namespace {

void checkCodewordSize(int16_t bits) {
    // With fewer than 2 bits no stream bit would ever be consumed.
    if (bits < 2) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: codewords need at least 2 bits, got " +
                                                   std::to_string(bits));
    }
}

// Walks the stream as codeword formation does, from bit 0 of `bs`, and hands
// each codeword to `emit`.  For sizes 2..15 every field fits one peek and no
// codeword can leave the 16-bit range.
//
// Per codeword: the next m = bits-1 bits, filled with ones past the end, decide.
// All zeros: a stuffed 1 follows.  All ones: a stuffed 0 follows.  Otherwise
// the next stream bit completes the codeword, or a 1 once the stream is used
// up (the pad bit of the last codeword).  Codewords are cut from a 64-bit
// window loaded once per 64 bits, without branches inside; in the last window
// every bit past the end of the stream is set, which is the rule for the last
// field.  Always inlined, so that a constant m (the sizes of the symbol rows)
// is folded into the loop.
template <typename Emit>
[[gnu::always_inline]] inline void walkCodewords(const Bitstring& bs, unsigned m, Emit emit, std::size_t pos = 0) {
    const unsigned f = m + 1;  // the deciding bits and the one after them, at most 15
    const uint32_t allOnes = (1u << m) - 1u;
    const auto cut = [&](uint64_t& window) {
        const auto x = static_cast<uint32_t>(window >> (64 - f));
        const uint32_t v = x >> 1;
        const uint32_t zeros = v == 0 ? 1u : 0u;
        const uint32_t ones = v == allOnes ? 1u : 0u;
        emit((x | zeros) & ~ones);
        const unsigned used = f - (zeros | ones);
        window <<= used;
        return used;
    };
    const std::size_t n = bs.size();
    while (pos < n) {
        const std::size_t left = n - pos;
        if (left <= 65 - f) {
            // Every field left, the one running past the end included, lies
            // inside this window.
            const auto avail = static_cast<unsigned>(left);  // 1..63
            uint64_t window = bs.peek64(pos) | (~uint64_t{0} >> avail);
            for (unsigned consumed = 0; consumed < avail;) consumed += cut(window);
            return;
        }
        const unsigned avail = left >= 64 ? 64u : static_cast<unsigned>(left);
        uint64_t window = bs.peek64(pos);  // zeros past the end
        unsigned consumed = 0;
        while (consumed + f <= avail) consumed += cut(window);
        pos += consumed;
    }
}

// The codewords of M + 1 bits where the stream runs on for 64 bits or more:
// the K = 64 / (M + 1) fields of a 64-bit window at the offsets they have
// when nothing is stuffed, cut at once; the fields before the first one
// that needs a stuffed bit are codewords as they stand, and that one takes
// its stuffed bit.  `take(fields, j)` receives the window's K fields (the
// first j of them codewords, j = K when none needs a stuffed bit) and
// `stuffed(word)` the codeword of the field at j < K.  Returns the stream
// position where the last window ends: fewer than 64 bits are left behind.
template <unsigned M, typename Take, typename Stuffed>
[[gnu::always_inline]] inline std::size_t walkWholeWindows(const Bitstring& bs, Take take, Stuffed stuffed) {
    constexpr unsigned kField = M + 1;
    constexpr unsigned kFields = 64 / kField;
    constexpr uint32_t kOnes = (1u << M) - 1u;
    const std::size_t n = bs.size();
    std::size_t pos = 0;
    while (n - pos >= 64) {
        const uint64_t window = bs.peek64(pos);
        std::array<uint32_t, kFields> x;
        uint32_t special = 0;  // bit k: field k is all zeros or all ones in its first M bits
        [&]<std::size_t... K>(std::index_sequence<K...>) {
            ((x[K] = static_cast<uint32_t>(window >> (64 - kField * (K + 1))) & ((1u << kField) - 1u)), ...);
            // (v + 1) & kOnes is 1 for v == 0, 0 for v == kOnes, 2 or more otherwise.
            ((special |= (((x[K] >> 1) + 1u) & kOnes) < 2u ? 1u << K : 0u), ...);
        }(std::make_index_sequence<kFields>{});
        if (special == 0) {  // the usual case, kept apart so that the next window's load need not wait
            take(x, kFields);
            pos += kFields * kField;
            continue;
        }
        const auto j = static_cast<unsigned>(std::countr_zero(special));  // below kFields
        take(x, j);
        const uint32_t v = x[j] >> 1;
        stuffed(v == 0 ? 1u : v << 1);  // a stuffed 1 after zeros, a stuffed 0 after ones
        pos += std::size_t{j} * kField + M;
    }
    return pos;
}

// writeStuffedCodewords for a constant codeword size M + 1.
template <unsigned M>
std::size_t writeStuffedOf(const Bitstring& bs, int16_t* out) {
    int16_t* at = out;
    // Every field of a window is written; only the first j are kept.  The
    // stream left behind the window makes at least as many codewords as a
    // window has fields, so these writes stay inside the codewords.
    const std::size_t pos = walkWholeWindows<M>(
        bs,
        [&](const auto& x, unsigned j) {
            for (std::size_t k = 0; k < x.size(); ++k) at[k] = static_cast<int16_t>(x[k]);
            at += j;
        },
        [&](uint32_t word) { *at++ = static_cast<int16_t>(word); });
    walkCodewords(bs, M, [&](uint32_t word) { *at++ = static_cast<int16_t>(word); }, pos);
    return static_cast<std::size_t>(at - out);
}

// countCodewords for a constant codeword size M + 1.
template <unsigned M>
std::size_t countStuffedOf(const Bitstring& bs) {
    std::size_t count = 0;
    const std::size_t pos = walkWholeWindows<M>(
        bs, [&](const auto&, unsigned j) { count += j; }, [&](uint32_t) { ++count; });
    walkCodewords(bs, M, [&](uint32_t) { ++count; }, pos);
    return count;
}

// The general rule with the bit string's own readers, for codeword sizes
// above 15 bits, where fields and codewords can leave the 16-bit range and
// raise an overflow just as the readers do.
std::vector<int16_t> createCodewordsWide(int16_t bits, Bitstring& bs) {
    const auto m = static_cast<int16_t>(bits - 1);
    const double allOnes = std::pow(2.0, m) - 1.0;
    std::vector<int16_t> result;
    while (!bs.empty()) {
        const int32_t v = bs.getAndRemoveBits(m);
        int32_t word;
        if (v == 0) {
            word = 1;
        } else if (static_cast<double>(v) == allOnes) {
            word = 2 * v;
        } else {
            word = 2 * v + bs.getAndRemoveBits(1);
        }
        if (word > 32767) {
            throwError(ErrorKind::Overflow, "overflow: a codeword of " + std::to_string(bits) + " bits is worth " +
                                                std::to_string(word) + ", more than 32767");
        }
        result.push_back(static_cast<int16_t>(word));
    }
    return result;
}

}  // namespace

std::vector<int16_t> createCodewords(int16_t bits, Bitstring& bs) {
    checkCodewordSize(bits);
    if (bits > 15) return createCodewordsWide(bits, bs);
    const auto m = static_cast<unsigned>(bits - 1);
    std::vector<int16_t> result;
    result.reserve(bs.size() / m + 1);
    walkCodewords(bs, m, [&](uint32_t word) { result.push_back(static_cast<int16_t>(word)); });
    bs.clear();
    return result;
}

std::size_t countCodewords(const Bitstring& bs, int16_t bits) {
    checkCodewordSize(bits);
    if (bits > 15) {
        Bitstring copy = bs;
        return createCodewordsWide(bits, copy).size();
    }
    switch (bits) {
        case 6: return countStuffedOf<5>(bs);  // the row sizes
        case 8: return countStuffedOf<7>(bs);
        case 10: return countStuffedOf<9>(bs);
        case 12: return countStuffedOf<11>(bs);
        default: break;
    }
    std::size_t count = 0;
    walkCodewords(bs, static_cast<unsigned>(bits - 1), [&](uint32_t) { ++count; });
    return count;
}

std::size_t writeStuffedCodewords(const Bitstring& bs, int16_t bits, int16_t* out) {
    switch (bits) {
        case 6: return writeStuffedOf<5>(bs, out);  // the row sizes
        case 8: return writeStuffedOf<7>(bs, out);
        case 10: return writeStuffedOf<9>(bs, out);
        case 12: return writeStuffedOf<11>(bs, out);
        default: break;
    }
    int16_t* at = out;
    walkCodewords(bs, static_cast<unsigned>(bits - 1), [&](uint32_t word) { *at++ = static_cast<int16_t>(word); });
    return static_cast<std::size_t>(at - out);
}

std::vector<int16_t> convertByteArray(std::span<const uint8_t> bytes) {
    return std::vector<int16_t>(bytes.begin(), bytes.end());
}

}  // namespace kestrin
