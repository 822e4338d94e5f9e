#include "kestrin/encoder/binary_encoder.h"

#include <string>

#include "kestrin/core/error.h"

namespace kestrin {

Bitstring encodeBytesAsBinary(const CodeArray& B, const StructuredAppendSettings& sa) {
    checkCodeArray(B);
    const int32_t n = B.count();
    if (n > MAX_BINARY_RUN) {
        throwError(ErrorKind::MessageTooLong,
                   "message too long: " + std::to_string(n) + " bytes are more than the " +
                       std::to_string(MAX_BINARY_RUN) + " that one Binary Shift run can count");
    }
    Bitstring R;
    R.reserve(5 + 16 + 8 * static_cast<std::size_t>(n) + (sa.enabled ? 64 + 16 * sa.fileId.size() : 0));
    addStructuredAppend(R, sa);
    if (n == 0) return R;  // no run at all: a count of 0 would start the long count
    R.append(31, 5);       // B/S; the stream is in Upper mode here
    if (n > 31) {
        R.append(0, 5);
        R.append(static_cast<uint32_t>(n - 31), 11);
    } else {
        R.append(static_cast<uint32_t>(n), 5);
    }
    const std::size_t base = static_cast<std::size_t>(-static_cast<int64_t>(B.lowerBound));
    for (int32_t i = 0; i < n; ++i) R.append(static_cast<uint16_t>(B.elements[base + i]) & 0xFFu, 8);
    return R;
}

}  // namespace kestrin
