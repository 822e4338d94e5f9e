/*
 * Pins down the character table and its two lookups. The first test checks single cells of the
 * 32-row table, where column 0 holds the row number and -1 marks an empty cell; the later tests
 * rely on that layout. Two case lists then give known answers of findCharSet and findInSet, and a
 * further test recomputes both answers by scanning the table itself. The last test covers set
 * numbers that have no column.
 */
#include "kestrin/encoder/charsets.h"

#include <gtest/gtest.h>

#include <vector>

#include "kestrin/core/error.h"

namespace kestrin {
namespace {

TEST(CharTable, Columns) {
    const CharTable& t = charTable();
    EXPECT_EQ(&t, &charTable());  // built once
    for (int r = 0; r < 32; ++r) EXPECT_EQ(t[r][0], r);
    for (int s = 1; s <= 5; ++s) {
        EXPECT_EQ(t[0][s], -1) << s;
        EXPECT_EQ(t[31][s], -1) << s;
    }
    for (int r = 28; r <= 30; ++r) {
        for (int s : {SET_UPPER, SET_LOWER, SET_MIXED}) EXPECT_EQ(t[r][s], -1) << r << " " << s;
    }
    for (int r = 14; r < 32; ++r) EXPECT_EQ(t[r][SET_DIGIT], -1) << r;

    // Letters sit two rows down, since row 0 is empty and row 1 holds the space: 'A' is row 2 and
    // 'Z' row 27.
    for (int r = 2; r <= 27; ++r) {
        EXPECT_EQ(t[r][SET_UPPER], 'A' + r - 2);
        EXPECT_EQ(t[r][SET_LOWER], 'a' + r - 2);
    }
    const std::vector<int16_t> mixed{32, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 27, 28, 29, 30, 31,
                                     64, 92, 94, 95, 96, 124, 126, 127};
    const std::vector<int16_t> punct{13, 3338, 11808, 11296, 14880, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,
                                     43, 44, 45, 46, 47, 58, 59, 60, 61, 62, 63, 91, 93, 123, 125};
    const std::vector<int16_t> digit{32, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 44, 46};
    // The vectors start at row 1, hence k + 1: digit[1], which is 48, is expected in row 2.
    for (std::size_t k = 0; k < mixed.size(); ++k) EXPECT_EQ(t[k + 1][SET_MIXED], mixed[k]) << k + 1;
    for (std::size_t k = 0; k < punct.size(); ++k) EXPECT_EQ(t[k + 1][SET_PUNCT], punct[k]) << k + 1;
    for (std::size_t k = 0; k < digit.size(); ++k) EXPECT_EQ(t[k + 1][SET_DIGIT], digit[k]) << k + 1;
    EXPECT_EQ(t[1][SET_UPPER], 32);
    EXPECT_EQ(t[1][SET_LOWER], 32);
}

TEST(CharSets, FindCharSet) {
    const struct {
        int16_t c;
        int16_t set;
    } cases[] = {
        {65, 1}, {97, 2}, {64, 3}, {10, 3},  {33, 4},  {53, 5},  {32, 1},  {13, 4}, {44, 5},
        {46, 5}, {0, -1}, {14, -1}, {128, -1}, {255, -1}, {3338, 4}, {-1, 1}, {126, 3}, {125, 4},
    };
    // A code held by several sets belongs to the one met first, row by row: 13 is in row 1 of set
    // 4 and row 14 of set 3, so 4 wins.
    for (const auto& c : cases) EXPECT_EQ(findCharSet(c.c), c.set) << c.c;
}

TEST(CharSets, FindInSet) {
    const struct {
        int16_t c;
        int16_t set;
        int16_t value;
    } cases[] = {
        {65, 1, 2},   {90, 1, 27},  {32, 1, 1},   {32, 5, 1},   {48, 5, 2},  {44, 5, 12},
        {44, 4, 17},  {46, 4, 19},  {13, 3, 14},  {13, 4, 1},   {127, 3, 27}, {125, 4, 30},
        {65, 2, -1},  {3338, 4, 2}, {14880, 4, 5}, {3338, 1, -1}, {5, 0, 5},   {31, 0, 31},
        {32, 0, -1},  {-1, 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(findInSet(c.c, c.set), c.value) << c.c << " in " << c.set;
    // -1 matches the empty cells of row 0 in every set.
    for (int16_t s = 1; s <= 5; ++s) EXPECT_EQ(findInSet(-1, s), 0) << s;
}

// The lookups are the row-major scans of the table for every code, whatever
// shortcut they take.
TEST(CharSets, LookupsAgreeWithTheTable) {
    const CharTable& t = charTable();
    std::vector<int16_t> codes{-32768, -2, 3338, 11808, 11296, 14880, 32767};
    for (int16_t c = -1; c <= 300; ++c) codes.push_back(c);
    for (const int16_t c : codes) {
        // The set == -1 conditions end both loops at the first hit, which makes the lowest row win
        // and then the lowest set.
        int16_t set = -1;
        for (int r = 0; r < 32 && set == -1; ++r) {
            for (int s = 1; s <= 5 && set == -1; ++s) {
                if (t[r][s] == c) set = static_cast<int16_t>(s);
            }
        }
        EXPECT_EQ(findCharSet(c), set) << c;
        for (int16_t s = 0; s <= 5; ++s) {
            int16_t value = -1;
            // Scanning upwards from row 31 lets the last match overwrite the others, so the lowest
            // row remains.
            for (int r = 31; r >= 0; --r) {
                if (t[r][s] == c) value = static_cast<int16_t>(r);
            }
            EXPECT_EQ(findInSet(c, s), value) << c << " in " << s;
        }
    }
}

TEST(CharSets, SetOutsideTheTable) {
    for (const int16_t s : {int16_t{-1}, int16_t{6}, int16_t{32767}}) {
        try {
            findInSet(65, s);
            // Reached only when the call returns normally; without it a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << "no error for " << s;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Subscript) << e.what();
        }
    }
}

}  // namespace
}  // namespace kestrin
