// The optimal text encoder: the shortest data bit stream for a text over all
// latches and shifts among the character modes and Binary Shift runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrin/core/bitstring.h"
#include "kestrin/encoder/tilde.h"

namespace kestrin {

// Appends to `out` the shortest encoding of the bytes of `text`, starting in
// Upper mode, and returns the mode (a CharSet) the stream ends in.  It reads
// back as the same code text as the greedy encoder's stream (appendEncodedText
// with initial set Upper): the same bytes, with FNC1 and ECI (FLG(n)) at the
// positions marked in controlChars when useControlChars is set.  It uses
// every latch and shift, the Punct pairs CR LF, ". ", ", " and ": ", and
// Binary Shift runs of any length (the 5-bit count up to 31 bytes, the
// 11-bit long count up to 31 + 2047, long stretches split where that is
// shorter).  An invalid marker is the invalid-argument error of the greedy
// encoder; a text over 32767 characters an overflow error.
int16_t appendOptimalText(Bitstring& out, std::string_view text, bool useControlChars,
                          const ControlChars& controlChars = {});

// appendOptimalText by the search alone, for every text (what the tests
// hold appendSingleModeText to).
int16_t appendSearchedOptimalText(Bitstring& out, std::string_view text, bool useControlChars,
                                  const ControlChars& controlChars = {});

// The shortcut appendOptimalText takes for a text without markers whose
// shortest stream is the codes of one mode (Upper, Lower or Digit, with at
// most a latch in front), when no other stream is as short: appends that
// stream, sets endMode and returns true; returns false, with `out` as it
// was, for any other text.
bool appendSingleModeText(Bitstring& out, std::string_view text, int16_t& endMode);

// The length in bits of that stream, without writing it.
std::size_t optimalTextBits(std::string_view text, bool useControlChars, const ControlChars& controlChars = {});

// optimalTextBits by the plain search that the fast one is tested against:
// the full step at every position, and monotone queues for the runs.
std::size_t referenceOptimalTextBits(std::string_view text, bool useControlChars,
                                     const ControlChars& controlChars = {});

}  // namespace kestrin
