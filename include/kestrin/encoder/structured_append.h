// The structured-append header that marks a symbol as one of a set.
#pragma once

#include "kestrin/core/bitstring.h"
#include "kestrin/encode_options.h"

namespace kestrin {

// StructuredAppendSettings: kestrin/encode_options.h.

// Appends the header (M/L U/L, space, FileId, space, index letter, counter
// letter) while `sa.enabled`; nothing otherwise.  Invalid-argument errors for
// an index or counter outside 1..26, an index above the counter, or a FileId
// holding a space.
void addStructuredAppend(Bitstring& bs, const StructuredAppendSettings& sa);

}  // namespace kestrin
