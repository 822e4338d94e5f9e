/*
 * Checks the coordinate system of Bitmap, in which signed positions centred on (0, 0) map onto
 * zero-based matrix cells. A bitmap gets its bounds and fixed patterns from initBitmap; tests then
 * write with setBit, read back with getBit and look at the storage itself through cellAt. Copies
 * taken before a failing call are compared with the bitmap afterwards to show that nothing
 * changed.
 */
#include "kestrin/layout/bitmap.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kestrin/core/error.h"
#include "support/expect.h"

namespace kestrin {
namespace {

using kestrin::testing::errorKindOf;

struct BoundsCase {
    int32_t size;
    bool compact;
    int16_t min, max;
};

// Becomes part of the test name, so it must stay alphanumeric and differ between cases.
std::string caseName(const BoundsCase& c) {
    return std::to_string(c.size) + (c.compact ? "Compact" : "Full");
}

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << caseName(c); }

class BitmapBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(BitmapBounds, CentredAndRoundedHalfToEven) {
    const BoundsCase c = GetParam();
    Bitmap bm;
    bm.initBitmap(c.size, c.size, c.compact);
    EXPECT_EQ(bm.MinX(), c.min);
    EXPECT_EQ(bm.MinY(), c.min);
    EXPECT_EQ(bm.MaxX(), c.max);
    EXPECT_EQ(bm.MaxY(), c.max);
    EXPECT_EQ(bm.matrixWidth(), c.size);
    EXPECT_EQ(bm.matrixHeight(), c.size);
    EXPECT_EQ(bm.compact(), c.compact);
}

// The bounds are plus and minus (size - 1) / 2, so 15 gives 7 and 151 gives 75; even sizes end in
// a half and show the rounding.
INSTANTIATE_TEST_SUITE_P(Sizes, BitmapBounds,
                         ::testing::Values(BoundsCase{15, true, -7, 7}, BoundsCase{19, false, -9, 9},
                                           BoundsCase{151, false, -75, 75},
                                           // -6.5 and 6.5 go to the even neighbours -6 and 6
                                           BoundsCase{14, true, -6, 6},
                                           // -5.5 and 5.5 go to -6 and 6
                                           BoundsCase{12, true, -6, 6}),
                         [](const ::testing::TestParamInfo<BoundsCase>& i) { return "Side" + caseName(i.param); });

TEST(Bitmap, RectangularBoundsFollowEachSide) {
    Bitmap bm;
    // Unequal sides reveal a swap of width and height, which square sizes cannot.
    bm.initBitmap(15, 19, true);
    EXPECT_EQ(bm.MinX(), -7);
    EXPECT_EQ(bm.MaxX(), 7);
    EXPECT_EQ(bm.MinY(), -9);
    EXPECT_EQ(bm.MaxY(), 9);
}

TEST(Bitmap, FreshBitmapHasNoCells) {
    const Bitmap bm;
    EXPECT_EQ(bm.MinX(), 0);
    EXPECT_EQ(bm.MaxY(), 0);
    // Bounds of 0 to 0 do not mean that a cell (0, 0) exists.
    EXPECT_EQ(errorKindOf([&] { (void)bm.getBit(0, 0); }), ErrorKind::Subscript);
}

TEST(Bitmap, SetAndGetAnyValue) {
    Bitmap bm;
    bm.initBitmap(15, 15, true);
    // With both minimums at -7, this is column 3 + 7 = 10 and row -2 + 7 = 5.
    bm.setBit(3, -2, 65);
    EXPECT_EQ(bm.getBit(3, -2), 65);
    EXPECT_EQ(bm.getValueAt(3, -2), 65);
    // Row-major storage: column x - MinX, row y - MinY.
    EXPECT_EQ(bm.cellAt(10, 5), 65);
}

TEST(Bitmap, OutOfRangeAccessIsASubscriptErrorAndWritesNothing) {
    Bitmap bm;
    bm.initBitmap(15, 15, true);
    const Bitmap before = bm;
    // One step past each edge, then the extremes: 32767 + 7 does not fit int16_t, so a wrapped
    // index must not slip through.
    for (auto [x, y] : {std::pair<int16_t, int16_t>{8, 0}, {-8, 0}, {0, 8}, {0, -8}, {32767, -32768}}) {
        EXPECT_EQ(errorKindOf([&] { bm.setBit(x, y, 1); }), ErrorKind::Subscript) << x << "," << y;
        EXPECT_EQ(errorKindOf([&] { (void)bm.getBit(x, y); }), ErrorKind::Subscript) << x << "," << y;
        EXPECT_EQ(errorKindOf([&] { (void)bm.getValueAt(x, y); }), ErrorKind::Subscript) << x << "," << y;
    }
    EXPECT_EQ(bm, before);
}

TEST(Bitmap, SubscriptMessageGivesTheFigures) {
    Bitmap bm;
    bm.initBitmap(15, 15, true);
    try {
        bm.setBit(8, 0, 1);
        FAIL() << "no error raised";
    } catch (const Error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("subscript out of range"), std::string::npos) << what;
        EXPECT_NE(what.find("(8, 0)"), std::string::npos) << what;
        EXPECT_NE(what.find("15 x 15"), std::string::npos) << what;
    }
}

// MinX is -6, so x = 7 is column 13, the last of 14. Access is limited by the cells and not by
// MaxX: x = 8 would be column 14 and x = -7 column -1.
TEST(Bitmap, RuneMatrixHasAnUnaddressedLastColumnAndRow) {
    Bitmap bm;
    bm.initBitmap(14, 14, true);
    EXPECT_EQ(bm.cellAt(13, 6), CELL_FREE);
    EXPECT_EQ(bm.cellAt(6, 13), CELL_FREE);
    // x = 7 lies outside MaxX but still inside the 14-cell matrix.
    bm.setBit(7, 0, 1);
    EXPECT_EQ(bm.cellAt(13, 6), 1);
    EXPECT_EQ(bm.getBit(7, 0), 1);
    const Bitmap before = bm;
    EXPECT_EQ(errorKindOf([&] { bm.setBit(8, 0, 1); }), ErrorKind::Subscript);
    EXPECT_EQ(errorKindOf([&] { bm.setBit(-7, 0, 1); }), ErrorKind::Subscript);
    EXPECT_EQ(bm, before);
}

TEST(Bitmap, IsBlackOnlyForDarkCodes) {
    // 2 shows that nonzero is not enough, and 65 that an odd value is not.
    for (int16_t v : {-1, 0, 2, 65}) EXPECT_FALSE(Bitmap::isBlack(v)) << v;
    for (int16_t v : {1, 3}) EXPECT_TRUE(Bitmap::isBlack(v)) << v;
}

TEST(Bitmap, InitReplacesTheEarlierMatrix) {
    Bitmap fresh;
    fresh.initBitmap(15, 15, true);
    Bitmap reused;
    reused.initBitmap(19, 19, false);
    // The mark at (9, 9) lies outside a matrix of side 15 and must leave no trace after the second
    // init.
    reused.setBit(9, 9, 1);
    reused.initBitmap(15, 15, true);
    EXPECT_EQ(reused, fresh);
}

TEST(Bitmap, InitRejectsSizesOutsideTheRange) {
    Bitmap bm;
    // 32768 is one above int16_t. Sizes are refused before the bitmap changes, so it still equals
    // a new one.
    EXPECT_EQ(errorKindOf([&] { bm.initBitmap(-1, 15, true); }), ErrorKind::InvalidArgument);
    EXPECT_EQ(errorKindOf([&] { bm.initBitmap(15, 32768, true); }), ErrorKind::InvalidArgument);
    EXPECT_EQ(bm, Bitmap{});
}

TEST(Bitmap, SizesTooSmallForThePatternsFail) {
    Bitmap bm;
    // These sizes pass the range check and fail as Subscript errors; one cell more, 11 compact and
    // 15 full, is enough.
    EXPECT_EQ(errorKindOf([&] { bm.initBitmap(10, 10, true); }), ErrorKind::Subscript);
    EXPECT_EQ(errorKindOf([&] { bm.initBitmap(14, 14, false); }), ErrorKind::Subscript);
    EXPECT_NO_THROW(bm.initBitmap(11, 11, true));
    EXPECT_NO_THROW(bm.initBitmap(15, 15, false));
}

TEST(Bitmap, DebugprintChangesNothing) {
    Bitmap bm;
    bm.initBitmap(19, 19, false);
    const Bitmap before = bm;
    bm.debugprint();
    EXPECT_EQ(bm, before);
}

}  // namespace
}  // namespace kestrin
