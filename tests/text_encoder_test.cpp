#include "kestrin/encoder/text_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/encoder/charsets.h"
#include "kestrin/encoder/tilde.h"
#include "support/expect.h"

namespace kestrin {
namespace {

using kestrin::testing::bits;

// The message as the pipeline passes it: escapes expanded, markers used.
std::string encodeMessage(std::string_view message, int16_t initialSet = SET_UPPER) {
    ControlChars marks;
    const std::string text = applyTilde(message, marks);
    return encodeBytes(stringToCodes(text), initialSet, true, false, marks).m_value();
}

struct MessageCase {
    const char* message;
    const char* bits;
};

// Mode switching from Upper through every path of the switch table, with the
// look-aheads that decide Digit latches and Upper shifts.
TEST(TextEncoder, MessagesFromUpperMode) {
    const MessageCase cases[] = {
        {"AZTEC TEST", "00010 11011 10101 00110 00100 00001 10101 00110 10100 10101"},
        {"Test", "10101 11100 00110 10100 10101"},
        {"abcDEF", "11100 00010 00011 00100 11100 00101 11100 00110 11100 00111"},  // capitals shifted
        {"12AB", "11110 0011 0100 1111 00010 1111 00011"},                           // U/S twice
        {"12ABC", "11110 0011 0100 1110 00010 00011 00100"},                         // U/L
        {"1AB1", "11110 0011 1111 00010 1111 00011 0011"},  // second look-ahead char not Upper
        {"A 1", "00010 11110 0001 0011"},                    // a space before a digit latches
        {" 1", "11110 0001 0011"},
        {"a 1", "11100 00010 11110 0001 0011"},                // also from Lower
        {"a b", "11100 00010 00001 00011"},                    // a space before a letter stays in Lower
        {"A  1", "00010 11110 0001 0001 0011"},                // a space is in the Digit set too
        {"A.", "00010 11110 1101"},
        {"A,", "00010 11110 1100"},
        {"1!", "11110 0011 0000 00110"},
        {"A\rB", "00010 00000 00001 00011"},                  // CR found in Punct first
        {"A\r\nB", "00010 00000 00001 11101 01011 11101 00011"},  // no CR LF pair code
        {"1\r", "11110 0011 0000 00001"},
        {"\xE9", "11111 00001 11101001"},
        {"\xE9\xE9", "11111 00001 11101001 11111 00001 11101001"},  // runs are not merged
        {"1\xE9" "A", "11110 0011 1110 11111 00001 11101001 00010"},  // byte from Digit: back in Upper
        {"1a", "11110 0011 1110 11100 00010"},
        {"1@", "11110 0011 1110 11101 10100"},
        {"@12", "11101 10100 11101 11110 0011 0100"},
        {"@a", "11101 10100 11100 00010"},
        {"@,", "11101 10100 11101 11110 1100"},
        {"@\xE9@", "11101 10100 11111 00001 11101001 10100"},
        {"a@", "11100 00010 11101 10100"},
        {"a12", "11100 00010 11110 0011 0100"},
        {"aB", "11100 00010 11100 00011"},
        {"a!", "11100 00010 00000 00110"},
        {"a\xE9" "b", "11100 00010 11111 00001 11101001 00011"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(encodeMessage(c.message), bits(c.bits));
    }
}

// FNC1 and ECI markers become FLG(n) sequences; the placeholder is not
// written, but counts for the look-aheads.
TEST(TextEncoder, FunctionCharacters) {
    const MessageCase cases[] = {
        {"A~FB", "00010 00000 00000 000 00011"},
        {"A~E000026B", "00010 00000 00000 010 0100 1000 00011"},
        {"12~E0000033", "11110 0011 0100 0000 00000 001 0101 0101"},  // P/S in Digit is 4 bits
        {"A1~FB", "00010 11110 0011 0000 00000 000 1111 00011"},
        {"12~F", "11110 0011 0100 0000 00000 000"},
        {"A~E000000B", "00010 00000 00000 001 0010 00011"},  // ECI 0: FLG(1) and the digit 0, not FNC1
        {"A~E999999", "00010 00000 00000 110 1011 1011 1011 1011 1011 1011"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(encodeMessage(c.message), bits(c.bits));
    }
}

TEST(TextEncoder, MarkersAreIgnoredWithoutUseControlChars) {
    const ControlChars marks{-1, 0, -1};
    EXPECT_EQ(encodeBytes(stringToCodes("A0B"), SET_UPPER, false, false, marks).m_value(),
              bits("00010 11110 0010 1111 00011"));
}

TEST(TextEncoder, MarkerValuesOutsideTheKnownOnesAreRejected) {
    for (const int32_t bad : {-3, -100, 1000000}) {
        SCOPED_TRACE(bad);
        const ControlChars marks{-1, bad};
        try {
            encodeBytes(stringToCodes("A0"), SET_UPPER, true, false, marks);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
            EXPECT_NE(std::string(e.what()).find(std::to_string(bad)), std::string::npos) << e.what();
        }
    }
    // Markers past the end of the message are never read.
    const ControlChars beyond{-1, -1, -7};
    EXPECT_EQ(encodeBytes(stringToCodes("AB"), SET_UPPER, true, false, beyond).m_value(), bits("00010 00011"));
}

// Arrays from CodeBinary: the packed pair values reach their Punct codes;
// other values outside 0..255 are refused.
TEST(TextEncoder, CodeArrays) {
    EXPECT_EQ(encodeBytes(CodeArray({3338}), SET_UPPER, false, false).m_value(), bits("00000 00010"));
    EXPECT_EQ(encodeBytes(CodeArray({3338, 11808, 11296, 14880}), SET_UPPER, false, false).m_value(),
              bits("00000 00010 00000 00011 00000 00100 00000 00101"));
    EXPECT_EQ(encodeBytes(CodeArray({0, 255}), SET_UPPER, false, false).m_value(),
              bits("11111 00001 00000000 11111 00001 11111111"));
    for (const int16_t bad : {int16_t{-1}, int16_t{256}, int16_t{-32768}, int16_t{3339}}) {
        SCOPED_TRACE(bad);
        try {
            encodeBytes(CodeArray({65, bad}), SET_UPPER, false, false);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
            EXPECT_NE(std::string(e.what()).find("position 1"), std::string::npos) << e.what();
        }
    }
}

TEST(TextEncoder, ArrayBounds) {
    // Bounds -1..-1 (the empty text) and a negative lower bound walk from 0.
    EXPECT_EQ(encodeBytes(CodeArray(-1, {0}), SET_UPPER, false, false).m_value(), "");
    EXPECT_EQ(encodeBytes(CodeArray(-1, {'Z', 'A'}), SET_UPPER, false, false).m_value(), bits("00010"));
    try {
        encodeBytes(CodeArray(1, {65}), SET_UPPER, false, false);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Subscript);
    }
}

struct InitialSetCase {
    int16_t initialSet;
    const char* message;
    const char* bits;
};

// Every initial mode; Punct is left through U/L 31, with U/L 31 D/L 30
// before a Digit character and U/L 31 B/S 31 before a byte (then Upper).
TEST(TextEncoder, InitialSets) {
    const InitialSetCase cases[] = {
        {SET_LOWER, "a", "00010"},
        {SET_LOWER, "A", "11100 00010"},
        {SET_MIXED, "@", "10100"},
        {SET_MIXED, "A", "11101 00010"},
        {SET_DIGIT, "12", "0011 0100"},
        {SET_DIGIT, "A", "1111 00010"},
        {SET_PUNCT, "!!", "00110 00110"},
        {SET_PUNCT, "!A", "00110 11111 00010"},
        {SET_PUNCT, "a", "11111 11100 00010"},
        {SET_PUNCT, "@", "11111 11101 10100"},
        {SET_PUNCT, "1", "11111 11110 0011"},
        {SET_PUNCT, "12", "11111 11110 0011 0100"},
        {SET_PUNCT, "\xE9" "A", "11111 11111 00001 11101001 00010"},
        {SET_PUNCT, "~F!", "00000 000 00110"},  // FLG(n) is Punct code 0 itself: no P/S
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.initialSet) + " " + c.message);
        EXPECT_EQ(encodeMessage(c.message, c.initialSet), bits(c.bits));
    }
}

TEST(TextEncoder, InitialSetOutsideOneToFiveIsRejected) {
    for (const int16_t set : {int16_t{0}, int16_t{6}, int16_t{-1}}) {
        SCOPED_TRACE(set);
        try {
            encodeBytes(stringToCodes("A"), set, false, false);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
        }
    }
    // Checked even for an empty message.
    EXPECT_THROW(encodeBytes(stringToCodes(""), 0, false, false), Error);
}

TEST(TextEncoder, HeaderComesFirst) {
    const StructuredAppendSettings sa{true, "ABC", 1, 3};
    const std::string header = bits("11101 11101 00001 00010 00011 00100 00001 00010 00100");
    EXPECT_EQ(encodeBytes(stringToCodes("A"), SET_UPPER, true, true, {}, sa).m_value(), header + bits("00010"));
    EXPECT_EQ(encodeBytes(stringToCodes(""), SET_UPPER, true, true, {}, sa).m_value(), header);
    // Without addHeader the settings are not read.
    EXPECT_EQ(encodeBytes(stringToCodes("A"), SET_UPPER, true, false, {}, sa).m_value(), bits("00010"));
}

TEST(TextEncoder, FinalModeIsReported) {
    const struct {
        const char* message;
        int16_t mode;
    } cases[] = {{"AB", SET_UPPER}, {"ab", SET_LOWER}, {"@", SET_MIXED}, {"12", SET_DIGIT},
                 {"1B", SET_DIGIT}, {"a!", SET_LOWER}, {"", SET_UPPER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Bitstring out("1");  // appends after what is there
        EXPECT_EQ(appendEncodedBytes(out, stringToCodes(c.message), SET_UPPER, false), c.mode);
        EXPECT_EQ(out.m_value(),
                  std::string("1").append(encodeBytes(stringToCodes(c.message), SET_UPPER, false, false).m_value()));
    }
}

// A long message in one pass: every character is accounted for.
TEST(TextEncoder, LongMessage) {
    std::string text;
    for (int k = 0; k < 3000; ++k) text += "AZ";
    EXPECT_EQ(encodeBytes(stringToCodes(text), SET_UPPER, false, false).size(), 6000u * 5u);
}

}  // namespace
}  // namespace kestrin
