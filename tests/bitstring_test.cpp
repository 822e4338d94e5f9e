/*
 * Compares Bitstring, a queue of bits kept in packed words, with plain texts of '0' and '1'. Bits
 * are appended at the back and taken from the front or the back, and m_value gives the rest as
 * text. addBits, getAndRemoveBits and getLength work within 16-bit limits and raise Overflow
 * beyond them, while append, peek and peek64 handle wider fields. The longer tests build a model
 * string in step with the packed data and place reads across word boundaries.
 */
#include "kestrin/core/bitstring.h"

#include <gtest/gtest.h>

#include <string>

#include "kestrin/core/error.h"
#include "support/expect.h"

namespace kestrin {
namespace {

using kestrin::testing::bits;
using kestrin::testing::expectError;

TEST(Bitstring, AddBits) {
    Bitstring bs;
    EXPECT_EQ(bs.m_value(), "");
    bs.addBits(5, 8);
    EXPECT_EQ(bs.m_value(), bits("00000101"));
    // 300 is 100101100, whose low six bits are 101100. Widths of zero or less, tried below, append
    // nothing.
    bs.addBits(300, 6);  // only the low six bits
    EXPECT_EQ(bs.m_value(), bits("00000101 101100"));
    EXPECT_EQ(bs.getLength(), 14);
    bs.addBits(7, 0);
    bs.addBits(7, -3);
    EXPECT_EQ(bs.getLength(), 14);

    Bitstring ones;
    ones.addBits(-1, 15);
    EXPECT_EQ(ones.m_value(), std::string(15, '1'));
    ones.addBits(-1, 4);
    EXPECT_EQ(ones.getLength(), 19);
}

TEST(Bitstring, AddBitsOfSixteenOrMoreOverflows) {
    Bitstring bs("01");
    // The width alone decides, although the value 1 would fit; the earlier bits stay.
    expectError(ErrorKind::Overflow, [&] { bs.addBits(1, 16); });
    expectError(ErrorKind::Overflow, [&] { bs.addBits(1, 32767); });
    EXPECT_EQ(bs.m_value(), "01");
}

TEST(Bitstring, ValueTextIsReplacedWhole) {
    Bitstring bs("111");
    // Each character becomes one bit, spaces included, which is why grouped texts elsewhere go
    // through bits() first.
    bs.m_value("1x0 1");  // only '1' is a one bit
    EXPECT_EQ(bs.m_value(), "10001");
    bs.m_value("");
    EXPECT_TRUE(bs.empty());
}

TEST(Bitstring, GetAndRemoveBitsFromTheFront) {
    Bitstring bs("110100");
    EXPECT_EQ(bs.getAndRemoveBits(0), 0);
    EXPECT_EQ(bs.m_value(), "110100");
    EXPECT_EQ(bs.getAndRemoveBits(3), 6);
    EXPECT_EQ(bs.m_value(), "100");

    // Reading past the end fills the low bits with ones; empty gives 1.
    Bitstring short_("01");
    // The two real bits 01 are followed by two filled ones, and 0111 is 7. Once empty, the result
    // is 1 for the counts tried, 0 included, whereas count 0 on a filled string gives 0.
    EXPECT_EQ(short_.getAndRemoveBits(4), 7);
    EXPECT_EQ(short_.m_value(), "");
    EXPECT_EQ(short_.getAndRemoveBits(1), 1);
    EXPECT_EQ(short_.getAndRemoveBits(5), 1);
    EXPECT_EQ(short_.getAndRemoveBits(0), 1);

    Bitstring exact("0101");
    EXPECT_EQ(exact.getAndRemoveBits(4), 5);
    EXPECT_TRUE(exact.empty());
}

TEST(Bitstring, GetAndRemoveBitsFromTheBack) {
    Bitstring bs("110100");
    EXPECT_EQ(bs.getAndRemoveBitsFILO(2), 0);
    EXPECT_EQ(bs.m_value(), "1101");
    // The bits keep their order: 1101 gives up 101, which is 5. An empty string gives 0 here, not
    // 1 as at the front.
    EXPECT_EQ(bs.getAndRemoveBitsFILO(3), 5);
    EXPECT_EQ(bs.m_value(), "1");
    EXPECT_EQ(bs.getAndRemoveBitsFILO(4), 1);  // no filling
    EXPECT_EQ(bs.m_value(), "");
    EXPECT_EQ(bs.getAndRemoveBitsFILO(1), 0);
}

// Bits read off the back leave no trace: what is appended afterwards is
// exactly the bits appended, also across a packed word's boundary.
TEST(Bitstring, AnAppendAfterABackReadStartsClean) {
    // Zeros are appended because a one left behind in the word would show through them. The last
    // case keeps 59 bits and adds 15, so it passes bit 64.
    const struct {
        std::string start;
        int16_t removed;
        int16_t added;  // zero bits appended
        std::string expected;
    } cases[] = {
        {"1111", 2, 2, "1100"},
        {std::string(70, '1'), 10, 10, std::string(60, '1') + std::string(10, '0')},
        {std::string(64, '1'), 5, 15, std::string(59, '1') + std::string(15, '0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start + " less " + std::to_string(c.removed));
        Bitstring bs(c.start);
        (void)bs.getAndRemoveBitsFILO(c.removed);
        bs.addBits(0, c.added);
        EXPECT_EQ(bs.m_value(), c.expected);
    }
}

// Values of more than 15 significant bits overflow, after the bits left.
TEST(Bitstring, WideReads) {
    // A width above 15 is fine if the value fits: twenty zeros give 0. A lone 0 read as sixteen
    // bits is filled to 0 and fifteen ones, 32767, while a lone 1 becomes 65535 and overflows.
    const struct {
        const char* value;
        int16_t count;
        bool front;
        int result;  // -1: overflow
        const char* left;
    } cases[] = {
        {"0111111111111111 1", 16, true, 32767, "1"},
        {"1000000000000000 1", 16, true, -1, "1"},
        {"1", 16, true, -1, ""},  // filled to sixteen ones
        {"0", 16, true, 32767, ""},
        {"1 0111111111111111", 16, false, 32767, "1"},
        {"1 1000000000000000", 16, false, -1, "1"},
        {"0000000000000000000011", 20, true, 0, "11"},
        {"11 0000000000000000000011", 22, false, 3, "11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Bitstring bs(bits(c.value));
        const auto read = [&] { return c.front ? bs.getAndRemoveBits(c.count) : bs.getAndRemoveBitsFILO(c.count); };
        if (c.result < 0) {
            expectError(ErrorKind::Overflow, read);
        } else {
            EXPECT_EQ(read(), c.result);
        }
        // Checked after an overflow too: the bits are gone although no value came back.
        EXPECT_EQ(bs.m_value(), c.left);
    }
}

TEST(Bitstring, NegativeCountsAreRejected) {
    Bitstring bs("1010");
    expectError(ErrorKind::InvalidArgument, [&] { bs.getAndRemoveBits(-1); });
    expectError(ErrorKind::InvalidArgument, [&] { bs.getAndRemoveBitsFILO(-1); });
    EXPECT_EQ(bs.m_value(), "1010");
}

TEST(Bitstring, Concatenate) {
    Bitstring a("0");
    const Bitstring b("10");
    a.concatenate(b);
    EXPECT_EQ(a.m_value(), "010");
    EXPECT_EQ(b.m_value(), "10");
    // Appending a string to itself must use the length it had at the start.
    a.concatenate(a);
    EXPECT_EQ(a.m_value(), "010010");

    // Across word boundaries, with a front already taken off.
    std::string text;
    for (int k = 0; k < 150; ++k) text += (k * 7 % 3 == 0) ? '1' : '0';
    Bitstring left(text), right(text);
    // Removing five bits leaves 145, so the appended words do not start on a word boundary.
    left.getAndRemoveBits(5);
    left.concatenate(right);
    EXPECT_EQ(left.m_value(), text.substr(5) + text);
}

TEST(Bitstring, ConvertStringToInt) {
    EXPECT_EQ(Bitstring::convertStringToInt("0101"), 5);
    EXPECT_EQ(Bitstring::convertStringToInt(""), 0);
    expectError(ErrorKind::Overflow, [] { Bitstring::convertStringToInt(std::string(16, '1')); });
}

TEST(Bitstring, LengthAbove32767Overflows) {
    Bitstring bs;
    for (int k = 0; k < 32767; ++k) bs.addBits(1, 1);
    EXPECT_EQ(bs.getLength(), 32767);
    bs.addBits(0, 1);
    // Only the int16_t length fails; the bits are stored and size() still counts them.
    expectError(ErrorKind::Overflow, [&] { bs.getLength(); });
    EXPECT_EQ(bs.size(), 32768u);
}

// The packed members used by the pipeline agree with the text model.
TEST(Bitstring, PackedAccess) {
    Bitstring bs;
    std::string model;
    for (unsigned k = 0; k < 200; ++k) {
        // Widths run from 1 to 32 and round again, 3204 bits in all. The product wraps modulo
        // 2^32, and bits above the width are left out of the model, so append must ignore them.
        const unsigned width = 1 + k % 32;
        const uint32_t value = 0x9E3779B9u * (k + 1);
        bs.append(value, width);
        for (unsigned b = width; b-- > 0;) model += ((value >> b) & 1u) ? '1' : '0';
    }
    ASSERT_EQ(bs.m_value(), model);
    ASSERT_EQ(bs.size(), model.size());
    // 63 makes reads cross a word, and size - 32 lets the widest read end on the last bit.
    for (std::size_t pos : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{100},
                            model.size() - 32}) {
        for (unsigned width : {1u, 5u, 12u, 31u, 32u}) {
            uint32_t expected = 0;
            for (unsigned b = 0; b < width; ++b) expected = (expected << 1) | (model[pos + b] == '1');
            EXPECT_EQ(bs.peek(pos, width), expected) << pos << " " << width;
        }
        EXPECT_EQ(bs.bit(pos), model[pos] == '1');
    }
    // 64 bits at once, from inside the words, from a word boundary and
    // across the end (past which they read as 0).
    for (std::size_t pos : {std::size_t{0}, std::size_t{5}, std::size_t{64}, std::size_t{100},
                            model.size() - 64, model.size() - 20, model.size()}) {
        uint64_t expected = 0;
        for (std::size_t b = 0; b < 64; ++b) {
            // The position is tested first, so the model is not indexed past its end. At size - 20
            // the last 44 of the 64 bits are 0.
            expected = (expected << 1) | (pos + b < model.size() && model[pos + b] == '1' ? 1u : 0u);
        }
        EXPECT_EQ(bs.peek64(pos), expected) << pos;
    }
    // Past the end reads the fill bit.
    EXPECT_EQ(bs.peek(model.size() - 1, 3, true) & 3u, 3u);
    EXPECT_EQ(bs.peek(model.size() - 1, 3, false) & 3u, 0u);
    expectError(ErrorKind::Subscript, [&] { bs.bit(model.size()); });

    bs.dropFront(70);
    bs.dropBack(67);
    EXPECT_EQ(bs.m_value(), model.substr(70, model.size() - 137));
    bs.append(1, 1);  // appending after dropBack keeps the tail clean
    EXPECT_EQ(bs.m_value(), model.substr(70, model.size() - 137) + "1");
    // Equality goes by content, although one side had its front removed and the other was built
    // afresh.
    EXPECT_TRUE(bs == Bitstring(model.substr(70, model.size() - 137) + "1"));
    EXPECT_FALSE(bs == Bitstring(model.substr(70, model.size() - 137) + "0"));
}

// Taking most of a long buffer off its front keeps the rest intact.
TEST(Bitstring, LongFrontReads) {
    Bitstring bs;
    std::string model;
    // 4096 is 2^12, so each value fits its 12 bits. Of 144000 bits, 132000 are read off, leaving
    // 12000.
    for (int k = 0; k < 12000; ++k) {
        const int v = (k * 37) % 4096;
        bs.addBits(static_cast<int16_t>(v), 12);
        for (int b = 11; b >= 0; --b) model += ((v >> b) & 1) ? '1' : '0';
    }
    std::size_t taken = 0;
    for (int k = 0; k < 11000; ++k) {
        EXPECT_EQ(bs.getAndRemoveBits(12), (k * 37) % 4096) << k;
        taken += 12;
    }
    EXPECT_EQ(bs.m_value(), model.substr(taken));
    bs.addBits(3, 2);
    EXPECT_EQ(bs.m_value(), model.substr(taken) + "11");
}

}  // namespace
}  // namespace kestrin
