/*
 * Encodes the codes from index 0 up as one Binary Shift run: optional structured append header,
 * shift code, length, then 8 bits per code.
 */
#include "kestrin/encoder/binary_encoder.h"

#include <string>

#include "kestrin/core/error.h"

namespace kestrin {

Bitstring encodeBytesAsBinary(const CodeArray& codes, const StructuredAppendSettings& sa) {
    checkCodeArray(codes);
    const int32_t n = codes.count();
    if (n > MAX_BINARY_RUN) {
        throwError(ErrorKind::MessageTooLong,
                   "message too long: " + std::to_string(n) + " bytes are more than the " +
                       std::to_string(MAX_BINARY_RUN) + " that one Binary Shift run can count");
    }
    Bitstring bits;
    bits.reserve(5 + 16 + 8 * static_cast<std::size_t>(n) + (sa.enabled ? 64 + 16 * sa.fileId.size() : 0));
    addStructuredAppend(bits, sa);
    if (n == 0) return bits;  // no run at all: a count of 0 would start the long count
    bits.append(31, 5);       // B/S; the stream is in Upper mode here
    // Up to 31 bytes the count fits 5 bits. Beyond that, five zeros announce an 11-bit count less
    // 31: 40 bytes are written as 0, then 9.
    if (n > 31) {
        bits.append(0, 5);
        bits.append(static_cast<uint32_t>(n - 31), 11);
    } else {
        bits.append(static_cast<uint32_t>(n), 5);
    }
    // Position of index 0 within elements: a lower bound of -2 gives 2. checkCodeArray() has ruled
    // out positive bounds.
    const std::size_t base = static_cast<std::size_t>(-static_cast<int64_t>(codes.lowerBound));
    // Just the low byte is written, so 321 goes out as 65.
    for (int32_t i = 0; i < n; ++i) bits.append(static_cast<uint16_t>(codes.elements[base + i]) & 0xFFu, 8);
    return bits;
}

}  // namespace kestrin
