// The structured-append header that marks a symbol as one of a set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kestrin/core/bitstring.h"
#include "kestrin/encode_options.h"
#include "kestrin/encoder/tilde.h"

namespace kestrin {

// StructuredAppendSettings: kestrin/encode_options.h.

// Appends the header (M/L U/L, space, FileId, space, index letter, counter
// letter) while `sa.enabled`; nothing otherwise.  Invalid-argument errors for
// an index or counter outside 1..26, an index above the counter, or a FileId
// holding a space.
void addStructuredAppend(Bitstring& bs, const StructuredAppendSettings& sa);

// The header's characters after M/L U/L as the optimal compaction writes
// them: a space, the FileId and a space (nothing for an empty FileId: a
// reader takes an ID only after a leading space), then the index and counter
// letters.  The errors of addStructuredAppend.
std::string structuredAppendText(const StructuredAppendSettings& sa);

// While `sa.enabled`, M/L U/L, then the header's characters and the text in
// one shortest search (appendOptimalText, markers of the text in
// controlChars); the text alone otherwise.  Returns the mode the stream ends
// in.  The errors of addStructuredAppend and appendOptimalText.
int16_t appendOptimalTextWithHeader(Bitstring& out, std::string_view text, const ControlChars& controlChars,
                                    const StructuredAppendSettings& sa);

}  // namespace kestrin
