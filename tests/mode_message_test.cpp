/*
 * Checks the mode message bit strings from getModeMessage in three ways: against fixed word lists,
 * against check words recomputed by ReedSolomon, and at the limits of its arguments. The first two
 * cut the bits into 4-bit words through one helper, so a mismatch shows as a list of small
 * numbers. The limit tests separate values that are reduced to a field's low bits from values that
 * throw.
 */
#include "kestrin/encoder/mode_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/encoder/reed_solomon.h"

namespace kestrin {
namespace {

// The message cut back into its 4-bit words.
std::vector<int> words(const Bitstring& bs) {
    std::vector<int> out;
    // Leftover bits short of a full word are dropped, so a wrong length can go unnoticed here;
    // WordLists compares the size separately.
    for (std::size_t i = 0; i + 4 <= bs.size(); i += 4) out.push_back(static_cast<int>(bs.peek(i, 4)));
    return out;
}

struct ModeCase {
    const char* name;
    int32_t layers;
    int32_t codewords;
    bool compact;
    // Zero or more asks for a rune; -1 asks for an ordinary message.
    int16_t rune;
    bool readerInitialization;
    // Two data words for compact symbols and runes, four for full-range. Compact with 2 layers and
    // 29 codewords stores 1 in 2 bits and 28 in 6: 01 011100, read as 5, 12.
    std::vector<int> words;  // data words first, then check words
};

const ModeCase kCases[] = {
    {"rune 0", 0, 0, true, 0, false, {10, 10, 10, 10, 10, 10, 10}},
    {"rune 255", 0, 0, true, 255, false, {5, 5, 14, 11, 9, 14, 6}},
    {"rune 256 keeps the low 8 bits", 0, 0, true, 256, false, {10, 10, 10, 10, 10, 10, 10}},
    {"rune ignores layers, count and kind", 7, 900, false, 0, true, {10, 10, 10, 10, 10, 10, 10}},
    {"compact 1 layer, 10 codewords", 1, 10, true, -1, false, {0, 9, 12, 2, 3, 1, 9}},
    {"compact 1 layer, 10 codewords, reader init", 1, 10, true, -1, true, {2, 9, 5, 9, 10, 9, 12}},
    {"compact 2 layers, 29 codewords", 2, 29, true, -1, false, {5, 12, 1, 12, 2, 12, 13}},
    {"compact 4 layers, 64 codewords", 4, 64, true, -1, false, {15, 15, 4, 1, 3, 4, 12}},
    {"compact 3 layers, 40 codewords, reader init leaves 39", 3, 40, true, -1, true, {10, 7, 15, 14, 10, 0, 5}},
    {"compact 3 layers, 40 codewords", 3, 40, true, -1, false, {10, 7, 15, 14, 10, 0, 5}},
    {"compact 3 layers, 32 codewords, reader init", 3, 32, true, -1, true, {11, 15, 5, 4, 2, 7, 6}},
    {"compact 3 layers, 32 codewords", 3, 32, true, -1, false, {9, 15, 12, 15, 11, 15, 3}},
    {"full 5 layers, 100 codewords", 5, 100, false, -1, false, {2, 0, 6, 3, 7, 14, 10, 8, 4, 14}},
    {"full 5 layers, 100 codewords, reader init", 5, 100, false, -1, true, {2, 4, 6, 3, 15, 4, 4, 7, 9, 8}},
    {"full 32 layers, 1664 codewords", 32, 1664, false, -1, false, {15, 14, 7, 15, 9, 15, 3, 15, 6, 12}},
};

TEST(GetModeMessage, WordLists) {
    for (const ModeCase& c : kCases) {
        const Bitstring bs = getModeMessage(c.layers, c.codewords, c.compact, c.rune, c.readerInitialization);
        // A rune has the 28-bit length even when compact is false, as in the case with 7 layers.
        EXPECT_EQ(bs.size(), c.compact || c.rune >= 0 ? 28u : 40u) << c.name;
        EXPECT_EQ(words(bs), c.words) << c.name;
    }
}

// Every compact message and a spread of full-range ones: the check words are
// those of the reference Reed-Solomon routine over the data words.
TEST(GetModeMessage, CheckWordsAreThoseOfTheReferenceRoutine) {
    const auto expectReference = [](const Bitstring& bs, int16_t nd, int16_t nc) {
        const std::vector<int> w = words(bs);
        std::vector<int16_t> wd(w.begin(), w.begin() + nd);
        // The routine gets one element beyond the data and check words; the comparison leaves it
        // out again.
        wd.resize(static_cast<std::size_t>(nd + nc + 1), 0);
        ReedSolomon(wd, nd, nc, 16, 19);
        EXPECT_EQ(std::vector<int>(wd.begin(), wd.end() - 1), w) << bs.m_value();
    };
    for (int32_t layers = 1; layers <= 4; ++layers)
        for (int32_t count = 1; count <= 64; ++count) expectReference(getModeMessage(layers, count, true, -1), 2, 5);
    // The steps give layers 1 to 31 and counts 1 to 2036; the table above covers 32 layers.
    for (int32_t layers = 1; layers <= 32; layers += 3)
        for (int32_t count = 1; count <= 2048; count += 37) expectReference(getModeMessage(layers, count, false, -1), 4, 6);
}

TEST(GetModeMessage, FieldsKeepOnlyTheirLowBits) {
    // 5 layers do not fit 2 bits: they read as 1 layer; 65 codewords as 1.
    EXPECT_EQ(getModeMessage(5, 65, true, -1), getModeMessage(1, 1, true, -1));
    // 2049 codewords read as 1 in the 11-bit field; 33 layers as 1.
    EXPECT_EQ(getModeMessage(33, 2049, false, -1), getModeMessage(1, 1, false, -1));
}

TEST(GetModeMessage, ValuesBeyondSixteenBitsOverflow) {
    // The range applies to the value minus one: 39999 is above 32767 and -32769 is below -32768.
    const struct {
        int32_t layers, codewords;
    } cases[] = {{40000, 10}, {1, 40000}, {-32768, 10}};
    for (const auto& c : cases) {
        try {
            getModeMessage(c.layers, c.codewords, false, -1);
            // Reached only when nothing was thrown; without it, a silently accepted value would
            // pass.
            ADD_FAILURE() << "layers " << c.layers << ", codewords " << c.codewords << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Overflow);
        }
    }
    // 32768 layers still give a 16-bit layers - 1.
    EXPECT_EQ(getModeMessage(32768, 10, false, -1).size(), 40u);
}

}  // namespace
}  // namespace kestrin
