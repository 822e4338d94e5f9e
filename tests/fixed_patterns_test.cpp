/*
 * Checks what initBitmap draws before any data is placed: the finder rings, the orientation marks
 * and, when its last argument is false, the grid lines. Cells are addressed from the middle, with
 * (0, 0) at the centre and negative coordinates above and to the left. Small areas are turned into
 * text by picture and glyph and compared with drawings, while larger ones are walked cell by cell
 * against a formula. Cells that must stay CELL_FREE are checked too, because anything drawn there
 * would take space from later content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrin/layout/bitmap.h"

namespace kestrin {
namespace {

// One character per cell: X dark, . light, # dark grid, + light grid,
// ? not written.
char glyph(int16_t v) {
    // An unexpected cell value becomes '!', which occurs in none of the expected pictures, so it
    // shows up as a mismatch.
    switch (v) {
        case CELL_DARK: return 'X';
        case CELL_LIGHT: return '.';
        case CELL_GRID_DARK: return '#';
        case CELL_GRID_LIGHT: return '+';
        case CELL_FREE: return '?';
        default: return '!';
    }
}

// Rows -ring .. ring of the square around the middle, top row first.
std::vector<std::string> picture(const Bitmap& bm, int ring) {
    std::vector<std::string> rows;
    for (int y = -ring; y <= ring; ++y) {
        std::string row;
        for (int x = -ring; x <= ring; ++x) row += glyph(bm.getBit(static_cast<int16_t>(x), static_cast<int16_t>(y)));
        rows.push_back(row);
    }
    return rows;
}

// Number of the square ring a cell lies on: (-3, 5) is on ring 5. Ring r is the edge of a square
// of 2r + 1 cells a side.
int ringOf(int x, int y) { return std::max(std::abs(x), std::abs(y)); }

TEST(FixedPatterns, CompactFinderAndOrientationMarks) {
    Bitmap bm;
    bm.initBitmap(15, 15, true);
    // Even rings are dark and odd ones light up to ring 4. On ring 5 the corners tell the
    // orientation: clockwise from the top left they hold 3, 2, 1 and 0 dark cells.
    const std::vector<std::string> expected = {
        "XX???????.X",  //
        "XXXXXXXXXXX",  //
        "?X.......X?",  //
        "?X.XXXXX.X?",  //
        "?X.X...X.X?",  //
        "?X.X.X.X.X?",  //
        "?X.X...X.X?",  //
        "?X.XXXXX.X?",  //
        "?X.......X?",  //
        ".XXXXXXXXXX",  //
        "..???????..",  //
    };
    EXPECT_EQ(picture(bm, 5), expected);
    // Rings 6 and 7 are untouched.
    for (int y = -7; y <= 7; ++y)
        for (int x = -7; x <= 7; ++x)
            if (ringOf(x, y) >= 6) {
                EXPECT_EQ(bm.getBit(static_cast<int16_t>(x), static_cast<int16_t>(y)), CELL_FREE);
            }
}

TEST(FixedPatterns, FullRangeFinderMarksAndGridOnTheMiddleLines) {
    Bitmap bm;
    bm.initBitmap(19, 19, false);
    // The finder reaches ring 6 here and the corner marks move to ring 7. On the middle lines x +
    // y is even exactly on the even rings, so grid and finder agree in colour, and the cell holds
    // the grid value.
    const std::vector<std::string> expected = {
        "XX?????+?????.X",  //
        "XXXXXXX#XXXXXXX",  //
        "?X.....+.....X?",  //
        "?X.XXXX#XXXX.X?",  //
        "?X.X...+...X.X?",  //
        "?X.X.XX#XX.X.X?",  //
        "?X.X.X.+.X.X.X?",  //
        "+#+#+#+#+#+#+#+",  //
        "?X.X.X.+.X.X.X?",  //
        "?X.X.XX#XX.X.X?",  //
        "?X.X...+...X.X?",  //
        "?X.XXXX#XXXX.X?",  //
        "?X.....+.....X?",  //
        ".XXXXXX#XXXXXXX",  //
        "..?????+?????..",  //
    };
    EXPECT_EQ(picture(bm, 7), expected);
    // 19 cells reach from -9 to 9, so these lie beyond the picture: the middle lines run on to the
    // edge, and a cell off them stays free.
    EXPECT_EQ(bm.getBit(0, 8), CELL_GRID_DARK);
    EXPECT_EQ(bm.getBit(0, 9), CELL_GRID_LIGHT);
    EXPECT_EQ(bm.getBit(9, 0), CELL_GRID_LIGHT);
    EXPECT_EQ(bm.getBit(-9, -8), CELL_FREE);
}

TEST(FixedPatterns, GridRunsAlongEverySixteenthLine) {
    Bitmap bm;
    // 37 cells reach from -18 to 18, which brings in the lines at -16 and 16. A grid cell is dark
    // when x + y is even: (-18, 16) gives -2 and is dark, (17, -16) gives 1 and is light.
    bm.initBitmap(37, 37, false);
    EXPECT_EQ(bm.getBit(16, 1), CELL_GRID_LIGHT);
    EXPECT_EQ(bm.getBit(16, 2), CELL_GRID_DARK);
    EXPECT_EQ(bm.getBit(-16, -16), CELL_GRID_DARK);
    EXPECT_EQ(bm.getBit(-18, 16), CELL_GRID_DARK);
    EXPECT_EQ(bm.getBit(17, -16), CELL_GRID_LIGHT);
    EXPECT_EQ(bm.getBit(15, 1), CELL_FREE);
    EXPECT_EQ(bm.getBit(17, 17), CELL_FREE);
}

TEST(FixedPatterns, RuneUsesTheCompactPatternAndLeavesRingSixFree) {
    Bitmap rune;
    rune.initBitmap(14, 14, true);
    Bitmap compact;
    compact.initBitmap(15, 15, true);
    EXPECT_EQ(picture(rune, 5), picture(compact, 5));
    for (int y = -6; y <= 6; ++y)
        for (int x = -6; x <= 6; ++x)
            if (ringOf(x, y) == 6) {
                EXPECT_EQ(rune.getBit(static_cast<int16_t>(x), static_cast<int16_t>(y)), CELL_FREE);
            }
}

// Outside the finder and its ring, every size holds exactly the grid lines
// (full range) and nothing else.
TEST(FixedPatterns, OutsideTheCoreOnlyGridLinesAreDrawn) {
    for (int layers = 1; layers <= 32; ++layers) {
        // One layer gives 15 + 4 + 0 = 19. With 5 layers the last term is 2 * (16 / 15) = 2 in
        // integer division, so the size is 37. The result is odd each time, so the middle is a
        // single cell.
        const int size = 15 + 4 * layers + 2 * ((2 * layers + 6) / 15);
        Bitmap bm;
        bm.initBitmap(size, size, false);
        const int half = size / 2;
        for (int y = -half; y <= half; ++y) {
            for (int x = -half; x <= half; ++x) {
                // Rings 0 to 7 are pinned by the full-range picture test, so the formula below
                // covers only what lies outside.
                if (ringOf(x, y) <= 7) continue;
                const int16_t v = bm.getBit(static_cast<int16_t>(x), static_cast<int16_t>(y));
                if (x % 16 == 0 || y % 16 == 0) {
                    // Comparing the remainder with 0 also works left of and above the middle,
                    // where it may be -1.
                    ASSERT_EQ(v, (x + y) % 2 == 0 ? CELL_GRID_DARK : CELL_GRID_LIGHT)
                        << "size " << size << " at (" << x << ", " << y << ")";
                } else {
                    ASSERT_EQ(v, CELL_FREE) << "size " << size << " at (" << x << ", " << y << ")";
                }
            }
        }
    }
    for (int layers = 1; layers <= 4; ++layers) {
        // Compact sizes run 15, 19, 23, 27 and have no grid, so everything beyond ring 5 must be
        // free.
        const int size = 11 + 4 * layers;
        Bitmap bm;
        bm.initBitmap(size, size, true);
        const int half = size / 2;
        for (int y = -half; y <= half; ++y)
            for (int x = -half; x <= half; ++x)
                if (ringOf(x, y) > 5) {
                    ASSERT_EQ(bm.getBit(static_cast<int16_t>(x), static_cast<int16_t>(y)), CELL_FREE);
                }
    }
}

}  // namespace
}  // namespace kestrin
