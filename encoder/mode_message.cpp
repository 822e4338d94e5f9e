#include "kestrin/encoder/mode_message.h"

#include <array>
#include <span>
#include <string>

#include "kestrin/core/error.h"
#include "kestrin/encoder/galois_fields.h"
#include "kestrin/encoder/reed_solomon.h"

namespace kestrin {

namespace {

// value as the 16-bit integer the bit fields are cut from.
int32_t field16(int64_t value, const char* what) {
    if (value < -32768 || value > 32767) {
        throwError(ErrorKind::Overflow, std::string("overflow: the mode message's ") + what + " field value " +
                                            std::to_string(value) + " does not fit 16 bits");
    }
    return static_cast<int32_t>(value);
}

// Check words are linear in the data bits: the check words of a message are
// the XOR of those of its one bits.  basis[b] holds, 4 bits per word with the
// first check word highest, the check words of the data with only bit b set
// (bit 0 = least significant bit of the last data word); made once per shape
// by the Reed-Solomon routine itself.
struct CheckBasis {
    std::array<uint32_t, 16> basis{};
    // byByte[k][v]: the XOR of basis[8k + b] over the one bits b of v.
    std::array<std::array<uint32_t, 256>, 2> byByte{};
};

CheckBasis makeBasis(std::size_t nd, std::size_t nc) {
    CheckBasis cb;
    for (std::size_t b = 0; b < 4 * nd; ++b) {
        std::array<int16_t, 4> words{};
        words[nd - 1 - b / 4] = static_cast<int16_t>(1u << (b % 4));
        std::array<int16_t, 6> check{};
        reedSolomonCheckWords(std::span<const int16_t>(words.data(), nd), std::span<int16_t>(check.data(), nc),
                              kModeMessageField.gf, kModeMessageField.pp);
        uint32_t packed = 0;
        for (std::size_t j = 0; j < nc; ++j) packed = (packed << 4) | static_cast<uint32_t>(check[j]);
        cb.basis[b] = packed;
    }
    for (std::size_t k = 0; k < 2; ++k) {
        for (uint32_t v = 1; v < 256; ++v) {
            uint32_t check = 0;
            for (uint32_t b = 0; b < 8; ++b) {
                if ((v >> b) & 1u) check ^= cb.basis[8 * k + b];
            }
            cb.byByte[k][v] = check;
        }
    }
    return cb;
}

// The `nd` 4-bit data words of `dataBits` (most significant first), their
// `nc` check words, all words XOR `mask`, appended to bs.
void assemble(Bitstring& bs, uint32_t dataBits, std::size_t nd, std::size_t nc, uint32_t mask) {
    if (nd == 2) {  // compact and Rune: 8 data bits, 28 bits in all
        static const CheckBasis shortForm = makeBasis(2, 5);
        const uint32_t all = ((dataBits << 20) | shortForm.byByte[0][dataBits & 0xFFu]) ^ (mask * (0xFFFFFFFu / 15));
        bs.append(all, 28);
        return;
    }
    static const CheckBasis longForm = makeBasis(4, 6);  // full range: 16 data bits, 40 in all
    const uint32_t check = longForm.byByte[0][dataBits & 0xFFu] ^ longForm.byByte[1][(dataBits >> 8) & 0xFFu];
    uint64_t all = (uint64_t{dataBits} << (4 * nc)) | check;
    all ^= mask * (((uint64_t{1} << 40) - 1) / 15);  // mask in every 4-bit word
    bs.append(static_cast<uint32_t>(all >> 20), 20);
    bs.append(static_cast<uint32_t>(all & 0xFFFFFu), 20);
}

}  // namespace

Bitstring getModeMessage(int32_t layers, int32_t codewords, bool compact, int16_t rune, bool readerInitialization) {
    Bitstring bs;
    appendModeMessage(bs, layers, codewords, compact, rune, readerInitialization);
    return bs;
}

void appendModeMessage(Bitstring& bs, int32_t layers, int32_t codewords, bool compact, int16_t rune,
                       bool readerInitialization) {
    if (rune >= 0) {
        // Aztec Rune: the value's low 8 bits, then every word inverted at
        // alternate bits (XOR 1010), ISO/IEC 24778.
        return assemble(bs, static_cast<uint32_t>(rune) & 0xFFu, 2, 5, 0xAu);
    }
    const int32_t layerField = field16(int64_t{layers} - 1, "layer");
    int32_t count = field16(int64_t{codewords} - 1, "codeword count");
    if (compact) {
        // Layers - 1 in 2 bits, count - 1 in 6 bits; reader initialisation
        // sets the count's top bit when it is still clear.
        if (readerInitialization && count < 32) count += 32;
        const uint32_t bits = ((static_cast<uint32_t>(layerField) & 0x3u) << 6) | (static_cast<uint32_t>(count) & 0x3Fu);
        return assemble(bs, bits, 2, 5, 0);
    }
    // Full range: layers - 1 in 5 bits, count - 1 in 11 bits.
    if (readerInitialization && count < 1024) count += 1024;
    const uint32_t bits = ((static_cast<uint32_t>(layerField) & 0x1Fu) << 11) | (static_cast<uint32_t>(count) & 0x7FFu);
    return assemble(bs, bits, 4, 6, 0);
}

}  // namespace kestrin
