#include "kestrin/encoder/codewords.h"

#include <cmath>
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

// Up to 64 bits of bs from pos (avail of them, 1..64, all inside the
// stream), at the top of a word.
inline uint64_t windowAt(const Bitstring& bs, std::size_t pos, unsigned avail) {
    const unsigned high = avail >= 32 ? 32u : avail;
    uint64_t w = uint64_t{bs.peek(pos, high)} << (64 - high);
    if (avail > 32) w |= uint64_t{bs.peek(pos + 32, avail - 32)} << (64 - avail);
    return w;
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
[[gnu::always_inline]] inline void walkCodewords(const Bitstring& bs, unsigned m, Emit emit) {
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
    std::size_t pos = 0;
    while (pos < n) {
        const std::size_t left = n - pos;
        if (left <= 65 - f) {
            // Every field left, the one running past the end included, lies
            // inside this window.
            const auto avail = static_cast<unsigned>(left);  // 1..63
            uint64_t window = windowAt(bs, pos, avail) | (~uint64_t{0} >> avail);
            for (unsigned consumed = 0; consumed < avail;) consumed += cut(window);
            return;
        }
        const unsigned avail = left >= 64 ? 64u : static_cast<unsigned>(left);
        uint64_t window = windowAt(bs, pos, avail);
        unsigned consumed = 0;
        while (consumed + f <= avail) consumed += cut(window);
        pos += consumed;
    }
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
    std::size_t count = 0;
    walkCodewords(bs, static_cast<unsigned>(bits - 1), [&](uint32_t) { ++count; });
    return count;
}

std::size_t writeStuffedCodewords(const Bitstring& bs, int16_t bits, int16_t* out) {
    int16_t* at = out;
    const auto put = [&](uint32_t word) { *at++ = static_cast<int16_t>(word); };
    switch (bits) {
        case 6: walkCodewords(bs, 5, put); break;  // the row sizes, with m a constant
        case 8: walkCodewords(bs, 7, put); break;
        case 10: walkCodewords(bs, 9, put); break;
        case 12: walkCodewords(bs, 11, put); break;
        default: walkCodewords(bs, static_cast<unsigned>(bits - 1), put); break;
    }
    return static_cast<std::size_t>(at - out);
}

std::vector<int16_t> convertByteArray(std::span<const uint8_t> bytes) {
    return std::vector<int16_t>(bytes.begin(), bytes.end());
}

}  // namespace kestrin
