// The message-too-long error in the user's terms: the message's size in
// bytes (or digits) against the nominal capacity of the largest size the
// settings allow, e.g. "message too long: 2400 bytes need more than the
// 1914-byte capacity of 151x151 at 23% error correction".
#pragma once

#include <cstddef>
#include <string>

#include "kestrin/control/rkestrin.h"

namespace kestrin::cli {

// `libraryMessage` is kept when the figures would not explain the failure
// (a message shorter than the capacity that still does not fit, because of
// its headers or the mode message's codeword count).
std::string explainTooLong(const RKestrin& control, const std::string& libraryMessage);

// The most characters the control takes in one message (its texts are
// indexed by 16-bit numbers); any longer text is more than a symbol holds.
inline constexpr std::size_t MAX_MESSAGE_CHARACTERS = 32767;

// The message-too-long error for a text of more than
// MAX_MESSAGE_CHARACTERS, with the capacity of the largest size the
// settings allow.
std::string explainTooLongText(const RKestrin& control, std::size_t characters);

// Nominal capacity of a row at an error-correction level, in bytes or, for
// digits, in digits: the table's figure at 23%, scaled by the data room the
// sizing rule leaves at other levels.
// Data bits a row leaves at an error-correction level: the total less the
// three extra codewords, times the data share.
double dataRoom(int16_t row, int16_t level);

int nominalCapacity(int16_t row, int16_t level, bool digits);

}  // namespace kestrin::cli
