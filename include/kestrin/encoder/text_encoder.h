// The text encoder: code array to Aztec data bits through the character modes.
#pragma once

#include <cstdint>

#include "kestrin/core/bitstring.h"
#include "kestrin/core/utils.h"
#include "kestrin/encoder/structured_append.h"
#include "kestrin/encoder/tilde.h"

namespace kestrin {

// Greedy one-pass compaction of B starting in mode initialSet (1..5).
// useControlChars: positions marked in controlChars become FLG sequences.
// addHeader: the structured-append header (while sa.enabled) comes first.
Bitstring encodeBytes(const CodeArray& B, int16_t initialSet, bool useControlChars, bool addHeader,
                      const ControlChars& controlChars = {}, const StructuredAppendSettings& sa = {});

}  // namespace kestrin
