/*
 * Pins the exact bits of a code array written as one Binary-shift run and of the structured-append
 * header that may stand before it. Encoder tests go through encodeBytesAsBinary, while header
 * tests call addStructuredAppend on a Bitstring to see the header apart from a run. Expected texts
 * group the codes with spaces, which bits() takes out.
 */
#include "kestrin/encoder/binary_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/encoder/structured_append.h"
#include "support/expect.h"

namespace kestrin {
namespace {

using kestrin::testing::bits;
using kestrin::testing::expectError;

CodeArray filled(std::size_t n, int16_t value = 65) { return CodeArray(std::vector<int16_t>(n, value)); }

// ---- binary encoder -----------------------------------------------------------

TEST(BinaryEncoder, OneRunOfBytes) {
    // The shift code and a 5-bit count precede 8 bits per element. Below, 321 is 256 + 65 and
    // leaves 01000001, and the 9 sits at index -1, where the walk does not reach it.
    EXPECT_EQ(encodeBytesAsBinary(CodeArray({65, 66, 67})).m_value(),
              bits("11111 00011 01000001 01000010 01000011"));
    // Only the low 8 bits of an element are written.
    EXPECT_EQ(encodeBytesAsBinary(CodeArray({321, -1})).m_value(), bits("11111 00010 01000001 11111111"));
    // Bounds -1..-1 (the empty text) and a negative lower bound walk from 0.
    EXPECT_EQ(encodeBytesAsBinary(CodeArray(-1, {9, 65})).m_value(), bits("11111 00001 01000001"));
}

TEST(BinaryEncoder, CountFields) {
    // Counts up to 31 fit the 5-bit field. From 32 on that field is zero and 11 more bits hold the
    // count less 31, so 32 gives 1, and 2047 + 31 = 2078 is the longest run.
    const struct {
        std::size_t n;
        const char* head;  // B/S and the count
    } cases[] = {
        {1, "11111 00001"},
        {31, "11111 11111"},
        {32, "11111 00000 00000000001"},
        {MAX_BINARY_RUN, "11111 00000 11111111111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const std::string out = encodeBytesAsBinary(filled(c.n)).m_value();
        const std::string head = bits(c.head);
        // A fatal check, because the substr calls below rely on this length. For 32 elements it is
        // 21 + 256 = 277 bits.
        ASSERT_EQ(out.size(), head.size() + 8 * c.n);
        EXPECT_EQ(out.substr(0, head.size()), head);
        EXPECT_EQ(out.substr(head.size(), 8), "01000001");
        EXPECT_EQ(out.substr(out.size() - 8), "01000001");
    }
}

TEST(BinaryEncoder, EmptyArrayWritesNoRun) {
    EXPECT_EQ(encodeBytesAsBinary(CodeArray(-1, {0})).m_value(), "");
    EXPECT_EQ(encodeBytesAsBinary(CodeArray()).m_value(), "");
    const StructuredAppendSettings sa{true, "", 1, 1};
    EXPECT_EQ(encodeBytesAsBinary(CodeArray(-1, {0}), sa).m_value(), bits("11101 11101 00001 00001 00010 00010"));
}

TEST(BinaryEncoder, TooManyBytesForOneRun) {
    expectError(ErrorKind::MessageTooLong, [] { encodeBytesAsBinary(filled(MAX_BINARY_RUN + 1)); }, "2079");
}

TEST(BinaryEncoder, ArrayBounds) {
    // Lower bound 1 leaves index 0 without an element. The 32769 elements below would need an
    // upper bound of 32768, one above int16_t, and that is reported instead of the run length.
    expectError(ErrorKind::Subscript, [] { encodeBytesAsBinary(CodeArray(1, {65})); });
    expectError(ErrorKind::Overflow, [] { encodeBytesAsBinary(filled(32769)); });
}

TEST(BinaryEncoder, HeaderPrecedesTheRun) {
    const StructuredAppendSettings sa{true, "ABC", 1, 3};
    EXPECT_EQ(encodeBytesAsBinary(CodeArray({65}), sa).m_value(),
              bits("11101 11101 00001 00010 00011 00100 00001 00010 00100") + bits("11111 00001 01000001"));
}

// ---- structured-append header --------------------------------------------------

struct HeaderCase {
    const char* fileId;
    // Index and counter are written as letters, 1 as A up to 26 as Z; A has code 2, so 26 becomes
    // 27, or 11011.
    int16_t index;
    int16_t counter;
    const char* bits;
};

// After FileId the header returns to Upper mode (D/L U/L from Lower, U/L from
// Mixed or Digit), so that the space and the two letters are Upper codes.
TEST(StructuredAppend, Header) {
    // In A1B2 the 1 is a 4-bit Digit code, B comes through a one-character shift (1111) and the 2
    // follows in Digit mode again, so a single U/L (1110) ends the name.
    const HeaderCase cases[] = {
        {"ABC", 1, 3, "11101 11101 00001 00010 00011 00100 00001 00010 00100"},
        {"", 2, 5, "11101 11101 00001 00001 00011 00110"},
        {"Z", 26, 26, "11101 11101 00001 11011 00001 11011 11011"},
        {"abc", 1, 2, "11101 11101 00001 11100 00010 00011 00100 11110 1110 00001 00010 00011"},
        {"A1B2", 1, 1, "11101 11101 00001 00010 11110 0011 1111 00011 0100 1110 00001 00010 00010"},
        {"x-y", 2, 2, "11101 11101 00001 11100 11001 00000 10010 11010 11110 1110 00001 00011 00011"},
        {"@", 1, 1, "11101 11101 00001 11101 10100 11101 00001 00010 00010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileId);
        Bitstring bs("0");
        addStructuredAppend(bs, {true, c.fileId, c.index, c.counter});
        EXPECT_EQ(bs.m_value(), std::string("0").append(bits(c.bits)));  // appended after what was there
    }
}

TEST(StructuredAppend, OffWritesNothingAndChecksNothing) {
    Bitstring bs("101");
    addStructuredAppend(bs, {false, "A B", 40, 0});
    EXPECT_EQ(bs.m_value(), "101");
}

TEST(StructuredAppend, InvalidSettings) {
    // The index must lie in 1 to counter, and the counter in 1 to 26.
    const struct {
        StructuredAppendSettings sa;
        const char* fragment;
    } cases[] = {
        {{true, "ABC", 0, 3}, "index 0"},
        {{true, "ABC", 4, 3}, "index 4"},
        {{true, "ABC", 27, 27}, "counter 27"},
        {{true, "ABC", 1, 0}, "counter 0"},
        {{true, "ABC", 32703, 32703}, "counter 32703"},
        {{true, "ABC", -1, 3}, "index -1"},
        {{true, "A B", 1, 1}, "space"},
        {{true, " ", 1, 1}, "space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        Bitstring bs;
        expectError(ErrorKind::InvalidArgument, [&] { addStructuredAppend(bs, c.sa); }, c.fragment);
        EXPECT_EQ(bs.size(), 0u);  // refused before anything is written
    }
}

}  // namespace
}  // namespace kestrin
