// What an encoded message should read back as, derived from the input and
// the settings alone.
#pragma once

#include <string>
#include <vector>

#include "kestrin/core/utils.h"
#include "kestrin/encoder/tilde.h"
#include "stream_decoder.h"

namespace kestrin::fuzz {

// The units the encoders must write for the walked part (indices 0 to the
// upper bound) of `codes`: each element's low byte, except that with
// useControlChars a position marked in `markers` is FNC1 or an ECI.
std::vector<Token> expectedTokens(const CodeArray& codes, const ControlChars& markers, bool useControlChars);

// The bytes a reader reports for these units: ECIs leave no byte, FNC1 is
// GS (29).  Every GS is then removed, because zxing-cpp 1.4 reports FNC1 in
// first position as a symbology flag and a literal GS near the start as FNC1;
// the FNC1 positions are checked exactly on the data bit stream instead.
std::string readerBytes(const std::vector<Token>& tokens);

// The same normalisation of what a reader returned.
std::string withoutGs(std::string bytes);

}  // namespace kestrin::fuzz
