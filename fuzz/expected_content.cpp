/*
 * Works out from the input what a symbol should decode to, first as tokens and then as the bytes a
 * barcode reader should report. The byte form has lost every GS, so reader output must go through
 * withoutGs before the two are compared.
 */
#include "expected_content.h"

#include <algorithm>

namespace kestrin::fuzz {

std::vector<Token> expectedTokens(const CodeArray& codes, const ControlChars& markers, bool useControlChars) {
    std::vector<Token> out;
    for (int32_t i = 0; i <= codes.upperBound(); ++i) {
        // Positions beyond the end of the markers count as unmarked.
        const int32_t mark =
            useControlChars && static_cast<std::size_t>(i) < markers.size() ? markers[static_cast<std::size_t>(i)]
                                                                           : MARK_NONE;
        if (mark == MARK_FNC1) {
            out.push_back({Token::Fnc1, 0});
        } else if (mark == MARK_ECI_ZERO) {
            out.push_back({Token::Eci, 0});
        } else if (mark > 0) {
            out.push_back({Token::Eci, mark});
        } else {
            // Elements are wider than a byte: -1 gives 255 and 256 gives 0.
            out.push_back({Token::Byte, codes.at(i) & 0xFF});
        }
    }
    return out;
}

std::string readerBytes(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        if (t.kind == Token::Byte) out.push_back(static_cast<char>(t.value));
    }
    return withoutGs(std::move(out));
}

std::string withoutGs(std::string bytes) {
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\x1d'), bytes.end());
    return bytes;
}

}  // namespace kestrin::fuzz
