#include "kestrin/encoder/mode_message.h"

#include <array>
#include <span>
#include <string>

#include "kestrin/core/error.h"
#include "kestrin/encoder/reed_solomon.h"

namespace kestrin {

namespace {

// The mode message's field: GF(16) with x^4 + x + 1.
constexpr int16_t kModeGf = 16;
constexpr int16_t kModePp = 19;

// value as the 16-bit integer the bit fields are cut from.
int32_t field16(int64_t value, const char* what) {
    if (value < -32768 || value > 32767) {
        throwError(ErrorKind::Overflow, std::string("overflow: the mode message's ") + what + " field value " +
                                            std::to_string(value) + " does not fit 16 bits");
    }
    return static_cast<int32_t>(value);
}

// Splits `bits` data bits (a multiple of 4, most significant first) into
// 4-bit words, adds `nc` check words and appends all words, each XOR `mask`.
Bitstring assemble(uint32_t dataBits, std::size_t nd, std::size_t nc, uint32_t mask) {
    std::array<int16_t, 10> words{};
    for (std::size_t i = 0; i < nd; ++i) {
        words[i] = static_cast<int16_t>((dataBits >> (4 * (nd - 1 - i))) & 0xFu);
    }
    reedSolomonCheckWords(std::span<const int16_t>(words.data(), nd), std::span<int16_t>(words.data() + nd, nc),
                          kModeGf, kModePp);
    Bitstring bs;
    bs.reserve(4 * (nd + nc));
    for (std::size_t i = 0; i < nd + nc; ++i) bs.append((static_cast<uint32_t>(words[i]) ^ mask) & 0xFu, 4);
    return bs;
}

}  // namespace

Bitstring getModeMessage(int32_t layers, int32_t codewords, bool compact, int16_t rune, bool readerInitialization) {
    if (rune >= 0) {
        // Aztec Rune: the value's low 8 bits, then every word inverted at
        // alternate bits (XOR 1010), ISO/IEC 24778.
        return assemble(static_cast<uint32_t>(rune) & 0xFFu, 2, 5, 0xAu);
    }
    const int32_t layerField = field16(int64_t{layers} - 1, "layer");
    int32_t count = field16(int64_t{codewords} - 1, "codeword count");
    if (compact) {
        // Layers - 1 in 2 bits, count - 1 in 6 bits; reader initialisation
        // sets the count's top bit when it is still clear.
        if (readerInitialization && count < 32) count += 32;
        const uint32_t bits = ((static_cast<uint32_t>(layerField) & 0x3u) << 6) | (static_cast<uint32_t>(count) & 0x3Fu);
        return assemble(bits, 2, 5, 0);
    }
    // Full range: layers - 1 in 5 bits, count - 1 in 11 bits.
    if (readerInitialization && count < 1024) count += 1024;
    const uint32_t bits = ((static_cast<uint32_t>(layerField) & 0x1Fu) << 11) | (static_cast<uint32_t>(count) & 0x7FFu);
    return assemble(bits, 4, 6, 0);
}

}  // namespace kestrin
