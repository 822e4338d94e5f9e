// An independent reader of the Aztec data bit stream (ISO/IEC 24778 character
// modes, Binary Shift, FLG(n)), written from the standard's tables alone so
// that the fuzzers can check the encoders against something that is not
// their own code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrin/core/bitstring.h"

namespace kestrin::fuzz {

// One decoded unit: a byte, FNC1, or an ECI number.
struct Token {
    enum Kind { Byte, Fnc1, Eci } kind = Byte;
    int32_t value = 0;  // the byte 0..255, or the ECI number

    friend bool operator==(const Token&, const Token&) = default;
};

struct DecodedStream {
    std::vector<Token> tokens;
    // Set when the stream began with M/L U/L (the structured-append mark);
    // the optional " ID " and the two sequence letters that follow are then
    // parsed into the fields below and are not in `tokens`.
    bool structuredAppend = false;
    std::string fileId;
    char indexLetter = 0;
    char counterLetter = 0;
};

// Reads the whole stream, starting in character set initialSet (1 Upper,
// 2 Lower, 3 Mixed, 4 Punct, 5 Digit); nullopt (with a reason) when it is
// malformed: a code cut short, a reserved FLG(7), a B/S run longer than the
// stream, or a malformed structured-append header.
std::optional<DecodedStream> decodeStream(const Bitstring& bits, int initialSet = 1, std::string* why = nullptr);

// A printable form of tokens for failure messages.
std::string describe(const std::vector<Token>& tokens);

}  // namespace kestrin::fuzz
