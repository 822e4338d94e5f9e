#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kestrin/layout/bitmap.h"

namespace kestrin {
namespace {

using Cell = std::pair<int, int>;

// Cells from `from` to `to` inclusive along a row or column.
void segment(std::vector<Cell>& out, Cell from, Cell to) {
    const int dx = (to.first > from.first) - (to.first < from.first);
    const int dy = (to.second > from.second) - (to.second < from.second);
    for (Cell c = from;; c.first += dx, c.second += dy) {
        out.push_back(c);
        if (c == to) break;
    }
}

// The mode message cells by bit number, side by side.
std::vector<Cell> compactCells() {
    std::vector<Cell> cells;
    segment(cells, {-3, -5}, {3, -5});  // bits 0-6
    segment(cells, {5, -3}, {5, 3});    // bits 7-13
    segment(cells, {3, 5}, {-3, 5});    // bits 14-20
    segment(cells, {-5, 3}, {-5, -3});  // bits 21-27
    return cells;
}

std::vector<Cell> fullRangeCells() {
    std::vector<Cell> cells;
    segment(cells, {-5, -7}, {-1, -7});  // bits 0-9
    segment(cells, {1, -7}, {5, -7});
    segment(cells, {7, -5}, {7, -1});  // bits 10-19
    segment(cells, {7, 1}, {7, 5});
    segment(cells, {5, 7}, {1, 7});  // bits 20-29
    segment(cells, {-1, 7}, {-5, 7});
    segment(cells, {-7, 5}, {-7, 1});  // bits 30-39
    segment(cells, {-7, -1}, {-7, -5});
    return cells;
}

int16_t at(const Bitmap& bm, Cell c) {
    return bm.getBit(static_cast<int16_t>(c.first), static_cast<int16_t>(c.second));
}

// Cells of ring R whose code changed between two states.
std::vector<Cell> changedOnRing(const Bitmap& before, const Bitmap& after, int R) {
    std::vector<Cell> changed;
    for (int y = -R; y <= R; ++y)
        for (int x = -R; x <= R; ++x)
            if (std::max(std::abs(x), std::abs(y)) == R && at(before, {x, y}) != at(after, {x, y}))
                changed.push_back({x, y});
    return changed;
}

struct Layout {
    const char* name;
    int32_t size;
    bool compact;
    int ring;
    std::vector<Cell> (*cells)();
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class ModeMessagePlacement : public ::testing::TestWithParam<Layout> {};

// Each bit, sent alone as a one among zeros, lands in exactly its cell.
TEST_P(ModeMessagePlacement, EveryBitLandsInItsCell) {
    const Layout& l = GetParam();
    const std::vector<Cell> cells = l.cells();
    for (std::size_t bit = 0; bit < cells.size(); ++bit) {
        Bitmap bm;
        bm.initBitmap(l.size, l.size, l.compact);
        Bitmap zeros = bm;
        std::string text(cells.size(), '0');
        Bitstring allZero(text);
        zeros.placeModeMessage(allZero, l.compact);
        text[bit] = '1';
        Bitstring bs(text);
        bm.placeModeMessage(bs, l.compact);
        EXPECT_TRUE(bs.empty());
        const std::vector<Cell> ones = changedOnRing(zeros, bm, l.ring);
        ASSERT_EQ(ones.size(), 1u) << "bit " << bit;
        EXPECT_EQ(ones[0], cells[bit]) << "bit " << bit;
        EXPECT_EQ(at(bm, cells[bit]), CELL_DARK);
    }
}

// The walk, the orientation marks and the grid cells cover the ring, and
// nothing outside the ring is touched.
TEST_P(ModeMessagePlacement, CoversTheRingAndNothingElse) {
    const Layout& l = GetParam();
    Bitmap bm;
    bm.initBitmap(l.size, l.size, l.compact);
    const Bitmap before = bm;
    Bitstring bs(std::string(l.cells().size(), '1'));
    bm.placeModeMessage(bs, l.compact);
    EXPECT_TRUE(bs.empty());
    for (int y = bm.MinY(); y <= bm.MaxY(); ++y) {
        for (int x = bm.MinX(); x <= bm.MaxX(); ++x) {
            if (std::max(std::abs(x), std::abs(y)) == l.ring) {
                EXPECT_NE(at(bm, {x, y}), CELL_FREE) << x << "," << y;
            } else {
                EXPECT_EQ(at(bm, {x, y}), at(before, {x, y})) << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Symbols, ModeMessagePlacement,
                         ::testing::Values(Layout{"Compact15", 15, true, 5, compactCells},
                                           Layout{"Rune", 14, true, 5, compactCells},
                                           Layout{"Full19", 19, false, 7, fullRangeCells},
                                           Layout{"Full151", 151, false, 7, fullRangeCells}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModeMessagePlacementCases, FirstBitsAndLastBitOfACompactMessage) {
    Bitmap bm;
    bm.initBitmap(15, 15, true);
    Bitstring bs("10" + std::string(25, '0') + "1");
    bm.placeModeMessage(bs, true);
    EXPECT_EQ(bm.getBit(-3, -5), CELL_DARK);
    EXPECT_EQ(bm.getBit(-2, -5), CELL_LIGHT);
    EXPECT_EQ(bm.getBit(-5, -3), CELL_DARK);  // bit 27
}

TEST(ModeMessagePlacementCases, FullRangeStepsOverTheGridCells) {
    Bitmap bm;
    bm.initBitmap(19, 19, false);
    Bitstring bs(std::string(40, '1'));
    bm.placeModeMessage(bs, false);
    EXPECT_EQ(bm.getBit(0, -7), CELL_GRID_LIGHT);
    EXPECT_EQ(bm.getBit(7, 0), CELL_GRID_LIGHT);
    EXPECT_EQ(bm.getBit(0, 7), CELL_GRID_LIGHT);
    EXPECT_EQ(bm.getBit(-7, 0), CELL_GRID_LIGHT);
}

// The cells per side come from the length alone: 26 / 4 = 6.5 gives 6
// cells and leaves two bits; 30 / 4 = 7.5 gives 8 cells, and the two cells
// after the end of the stream read a one, as an empty front read does.
TEST(ModeMessagePlacementCases, CellsPerSideRoundHalfToEven) {
    {
        Bitmap bm;
        bm.initBitmap(15, 15, true);
        Bitstring bs(std::string(26, '1'));
        bm.placeModeMessage(bs, true);
        EXPECT_EQ(bs.size(), 2u);
        EXPECT_EQ(bm.getBit(2, -5), CELL_DARK);
        EXPECT_EQ(bm.getBit(3, -5), CELL_FREE);   // 7th top cell not reached
        EXPECT_EQ(bm.getBit(-5, -2), CELL_DARK);  // 6th and last left cell
        EXPECT_EQ(bm.getBit(-5, -3), CELL_FREE);
    }
    {
        Bitmap bm;
        bm.initBitmap(15, 15, true);
        Bitstring bs(std::string(30, '0'));
        bm.placeModeMessage(bs, true);
        EXPECT_TRUE(bs.empty());
        EXPECT_EQ(bm.getBit(4, -5), CELL_LIGHT);  // 8th top cell
        EXPECT_EQ(bm.getBit(-5, -2), CELL_LIGHT);  // bit 29
        EXPECT_EQ(bm.getBit(-5, -3), CELL_DARK);   // past the end
        EXPECT_EQ(bm.getBit(-5, -4), CELL_DARK);
    }
}

}  // namespace
}  // namespace kestrin
