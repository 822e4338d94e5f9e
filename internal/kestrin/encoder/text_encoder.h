// The text encoder: code array to Aztec data bits through the character modes.
#pragma once

#include <cstdint>
#include <string_view>

#include "kestrin/core/bitstring.h"
#include "kestrin/core/utils.h"
#include "kestrin/encoder/structured_append.h"
#include "kestrin/encoder/tilde.h"

namespace kestrin {

// Greedy one-pass compaction of codes starting in mode initialSet (1..5).
// useControlChars: positions marked in controlChars become FLG sequences.
// addHeader: the structured-append header (while sa.enabled) comes first.
//
// Markers: -1 ordinary, 0 FNC1 (FLG(0)), MARK_ECI_ZERO the ECI number 0
// (FLG(1) and the digit 0), 1..999999 an ECI number; any other value at a
// visited position is an invalid-argument error.  A code outside 0..255
// that is not one of the packed Punct pairs (3338, 11808, 11296, 14880) and
// an initialSet outside 1..5 are invalid-argument errors.  From Punct mode
// (initialSet 4 only) the encoder leaves through U/L 31: a Digit character
// gets U/L 31 D/L 30, a byte U/L 31 B/S 31 (then Upper), and FLG(n) is
// written without P/S, since Punct code 0 is FLG(n) itself.
Bitstring encodeBytes(const CodeArray& codes, int16_t initialSet, bool useControlChars, bool addHeader,
                      const ControlChars& controlChars = {}, const StructuredAppendSettings& sa = {});

// The body of encodeBytes without the header: appends the encoding of codes to
// `out` and returns the mode the stream ends in (what the structured-append
// header needs to get back to Upper mode after FileId).
int16_t appendEncodedBytes(Bitstring& out, const CodeArray& codes, int16_t initialSet, bool useControlChars,
                           const ControlChars& controlChars = {});

// appendEncodedBytes(out, stringToCodes(text), ...) straight from the bytes
// of the text, without the code array.
int16_t appendEncodedText(Bitstring& out, std::string_view text, int16_t initialSet, bool useControlChars,
                          const ControlChars& controlChars = {});

}  // namespace kestrin
