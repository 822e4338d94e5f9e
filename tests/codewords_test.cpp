#include "kestrin/encoder/codewords.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../encoder/stuffing.h"
#include "kestrin/core/error.h"

namespace kestrin {
namespace {

// Bit text written in readable groups: spaces are ignored.
Bitstring bits(std::string_view grouped) {
    std::string text;
    for (char c : grouped) {
        if (c != ' ') text += c;
    }
    return Bitstring(text);
}

// A codeword as text: its B-1 deciding bits, a space, its last bit.
std::string grouped(int16_t word, int B) {
    std::string out;
    for (int k = B - 1; k >= 0; --k) {
        out += ((word >> k) & 1) ? '1' : '0';
        if (k == 1) out += ' ';
    }
    return out;
}

std::vector<std::string> groups(const std::vector<int16_t>& words, int B) {
    std::vector<std::string> out;
    for (int16_t w : words) out.push_back(grouped(w, B));
    return out;
}

// The Aztec stuffing rule with the bit string's own interface members, one
// call per field: the behaviour that the packed implementation must keep.
std::vector<int16_t> byInterface(int16_t B, Bitstring bs) {
    const auto m = static_cast<int16_t>(B - 1);
    const int allOnes = (1 << m) - 1;
    std::vector<int16_t> out;
    while (bs.getLength() > 0) {
        const int v = bs.getAndRemoveBits(m);
        if (v == 0) out.push_back(1);
        else if (v == allOnes) out.push_back(static_cast<int16_t>(2 * v));
        else out.push_back(static_cast<int16_t>(2 * v + bs.getAndRemoveBits(1)));
    }
    return out;
}

struct StuffingCase {
    int16_t B;
    const char* stream;
    std::vector<std::string> codewords;
};

const StuffingCase kStuffing[] = {
    // Six-bit codewords: the first five bits decide.
    {6, "00000 00000", {"00000 1", "00000 1"}},  // all zeros: a stuffed 1 each time
    {6, "00000 1", {"00000 1", "11111 0"}},      // the lone 1 pads to all ones: stuffed 0
    {6, "11111", {"11111 0"}},                   // all ones: a stuffed 0
    {6, "11111 1", {"11111 0", "11111 0"}},
    {6, "101", {"10111 1"}},                     // padded with ones; the missing last bit is 1
    {6, "10110 1", {"10110 1"}},                 // neither: the sixth bit completes it
    {6, "10110 1 01100 0", {"10110 1", "01100 0"}},
    {6, "00000 11111 1", {"00000 1", "11111 0", "11111 0"}},  // each stuffed bit pushes one on
    {6, "0", {"01111 1"}},
    // The other codeword sizes follow the same rule with B-1 deciding bits.
    {8, "0000000 0000000", {"0000000 1", "0000000 1"}},
    {8, "1111111 1", {"1111111 0", "1111111 0"}},
    {8, "1010101 0 11", {"1010101 0", "1111111 0"}},
    {10, "000000000 1", {"000000000 1", "111111111 0"}},
    {12, "10000000000 0", {"10000000000 0"}},
    {12, "1111111111", {"11111111111 0"}},  // padding makes all ones
};

TEST(CreateCodewords, StuffingAndPadding) {
    for (const StuffingCase& c : kStuffing) {
        SCOPED_TRACE(std::to_string(c.B) + "-bit codewords of " + c.stream);
        Bitstring bs = bits(c.stream);
        EXPECT_EQ(countCodewords(bs, c.B), c.codewords.size());
        std::vector<int16_t> written(stuffedCodewordBound(bs.size(), c.B));
        written.resize(writeStuffedCodewords(bs, c.B, written.data()));
        EXPECT_EQ(groups(written, c.B), c.codewords);
        EXPECT_EQ(groups(createCodewords(c.B, bs), c.B), c.codewords);
        EXPECT_TRUE(bs.empty());
    }
}

TEST(CreateCodewords, EmptyStreamGivesNoCodewords) {
    Bitstring bs;
    EXPECT_TRUE(createCodewords(6, bs).empty());
    EXPECT_EQ(countCodewords(bs, 6), 0u);
}

TEST(CreateCodewords, TwelveBitsWithoutStuffingMakeTwoCodewords) {
    Bitstring bs = bits("10110 1 01100 0");
    EXPECT_EQ(countCodewords(bs, 6), 2u);
    EXPECT_EQ(bs.size(), 12u);  // counting leaves the stream alone
    EXPECT_EQ(createCodewords(6, bs).size(), 2u);
}

// The packed walk against the field-by-field rule on random streams, with
// runs of zeros and ones mixed in so that stuffing is frequent (or, in every
// third stream, rare, so that whole windows pass without any), for every
// codeword size up to 15 bits: random lengths, and every length around the
// ends of the first two 64-bit windows, where the last field is cut by the
// end of the stream.  The pipeline's writer and count (their own window
// loop for the row sizes) give the same words.
TEST(CreateCodewords, PackedWalkEqualsTheInterfaceRule) {
    std::mt19937 rng(20240611);
    const auto stream = [&](int16_t B, std::size_t length, bool rare) {
        std::string text;
        while (text.size() < length) {
            const unsigned kind = !rare ? rng() % 4 : rng() % 16 == 0 ? rng() % 2 : 2;
            const std::size_t run = 1 + rng() % (2 * static_cast<unsigned>(B));
            for (std::size_t k = 0; k < run && text.size() < length; ++k) {
                text += kind == 0 ? '0' : kind == 1 ? '1' : (rng() & 1) ? '1' : '0';
            }
        }
        return text;
    };
    std::vector<std::size_t> edges;
    for (std::size_t n = 1; n <= 20; ++n) edges.push_back(n);
    for (std::size_t n = 52; n <= 76; ++n) edges.push_back(n);
    for (std::size_t n = 116; n <= 140; ++n) edges.push_back(n);
    for (int16_t B = 2; B <= 15; ++B) {
        std::vector<std::pair<std::size_t, bool>> shapes;  // length, rare stuffing
        for (int trial = 0; trial < 60; ++trial) shapes.emplace_back(rng() % 400, trial % 3 == 0);
        for (const std::size_t n : edges) shapes.emplace_back(n, true);
        for (const auto& [length, rare] : shapes) {
            const std::string text = stream(B, length, rare);
            Bitstring bs(text);
            const std::vector<int16_t> expected = byInterface(B, bs);
            EXPECT_EQ(countCodewords(bs, B), expected.size()) << "B " << B << ", stream " << text;
            std::vector<int16_t> written(stuffedCodewordBound(bs.size(), B));
            written.resize(writeStuffedCodewords(bs, B, written.data()));
            EXPECT_EQ(written, expected) << "B " << B << ", stream " << text;
            EXPECT_EQ(createCodewords(B, bs), expected) << "B " << B << ", stream " << text;
            EXPECT_TRUE(bs.empty());
        }
    }
}

TEST(CreateCodewords, WideCodewordsOverflow) {
    // 16-bit codewords: 2 x 16384 + 1 leaves the 16-bit range.
    Bitstring bs = bits("100000000000000 1");
    try {
        createCodewords(16, bs);
        ADD_FAILURE() << "a 16-bit codeword of value 32769 accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Overflow);
    }
    // All zeros stay small: each 15-bit field gives the codeword 1.
    Bitstring zeros = bits("000000000000000 000000000000000");
    EXPECT_EQ(countCodewords(zeros, 16), 2u);
    EXPECT_EQ(createCodewords(16, zeros), (std::vector<int16_t>{1, 1}));
}

TEST(CreateCodewords, SizeBelowTwoIsInvalid) {
    for (int16_t B : {int16_t{1}, int16_t{0}, int16_t{-3}}) {
        Bitstring bs = bits("0101");
        try {
            createCodewords(B, bs);
            ADD_FAILURE() << "size " << B << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
        }
        EXPECT_THROW(countCodewords(bs, B), Error);
    }
}

TEST(ConvertByteArray, BytesBecomeIntegers) {
    const uint8_t bytes[] = {0, 65, 255};
    EXPECT_EQ(convertByteArray(bytes), (std::vector<int16_t>{0, 65, 255}));
    EXPECT_TRUE(convertByteArray({}).empty());
}

}  // namespace
}  // namespace kestrin
