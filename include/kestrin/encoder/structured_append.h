// The structured-append header that marks a symbol as one of a set.
#pragma once

#include <cstdint>
#include <string>

#include "kestrin/core/bitstring.h"

namespace kestrin {

struct StructuredAppendSettings {
    bool enabled = false;       // StructuredAppend
    std::string fileId = "ABC"; // FileId
    int16_t index = 1;          // StructuredAppendIndex, 1..counter
    int16_t counter = 1;        // StructuredAppendCounter, 1..26
};

// Appends the header (M/L U/L, space, FileId, space, index letter, counter
// letter) while `sa.enabled`; nothing otherwise.  Invalid-argument errors for
// an index or counter outside 1..26, an index above the counter, or a FileId
// holding a space.
void addStructuredAppend(Bitstring& bs, const StructuredAppendSettings& sa);

}  // namespace kestrin
