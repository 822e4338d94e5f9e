// Painting and sizing: the paint handler, paintBarcode's Redraw rule and
// module drawing, the painted sizes, overflow, setSize.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control_host.h"
#include "kestrin/control/rkestrin.h"

using namespace kestrin;
using kestrin::test::errorKindOf;
using kestrin::test::HostSite;

namespace {

constexpr OleColor RED = runtime::oleColor(255, 0, 0);
constexpr OleColor BLUE = runtime::oleColor(0, 0, 255);

// Every pixel of the surface is BarColor exactly where a dark module lies
// (a ModuleSize square from (Margin, Margin)), BackColor elsewhere.
void expectSurfaceShowsMatrix(const RKestrin& c) {
    // In a void helper a failed ASSERT only returns from the helper, so the calling test goes on.
    // The null check must come before the dereference in the next statement.
    ASSERT_NE(c.bitmap(), nullptr);
    const Bitmap& b = *c.bitmap();
    const runtime::Surface& s = c.surface();
    // ModuleSize is the divisor below, so callers need a size of at least 1. The test for sizes of
    // zero or less uses allPixels instead.
    const int m = c.Margin(), size = c.ModuleSize();
    // Both loops stop after five wrong pixels, so a shifted symbol does not flood the output.
    int wrong = 0;
    for (int y = 0; y < s.height() && wrong < 5; ++y) {
        for (int x = 0; x < s.width() && wrong < 5; ++x) {
            bool dark = false;
            // The tests against m come first because integer division rounds toward zero: with
            // Margin 30 and size 4, pixel 29 gives -1 / 4 = 0 and would count as column 0. The
            // upper bounds are inclusive, so MaxX 7 admits columns 0 to 14.
            if (x >= m && y >= m && (x - m) / size <= 2 * b.MaxX() && (y - m) / size <= 2 * b.MaxY()) {
                dark = Bitmap::isBlack(b.getValueAt(static_cast<int16_t>((x - m) / size + b.MinX()),
                                                    static_cast<int16_t>((y - m) / size + b.MinY())));
            }
            const OleColor want = dark ? c.BarColor() : c.BackColor();
            if (s.pixel(x, y) != want) {
                ++wrong;
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << s.pixel(x, y)
                              << ", want " << want;
            }
        }
    }
}

// Holds for a picture without pixels too.
bool allPixels(const runtime::Surface& s, OleColor color) {
    for (OleColor p : s.screen().pixels)
        if (p != color) return false;
    return true;
}

}  // namespace

TEST(Painting, FirstPaintOfANewControlDrawsTheDefaultSymbol) {
    HostSite site;
    RKestrin c(site);
    site.raisePaint();
    EXPECT_FALSE(c.Redraw());
    EXPECT_FALSE(c.firstPaint());
    EXPECT_FALSE(c.designMode()) << "the host runs";
    ASSERT_NE(c.bitmap(), nullptr);
    EXPECT_EQ(c.selectedConfiguration(), CONFIGURATION_15X15_COMPACT);
    EXPECT_EQ(c.bitmap()->MaxX(), 7);
    // Margin 30 plus 15 modules of 4 pixels makes 90. The left margin is counted, but nothing is
    // added on the right.
    EXPECT_EQ(c.paintedWidth(), 90);
    EXPECT_EQ(c.paintedHeight(), 90);
    // The symbol covers pixels 30..89: the finder's dark centre module sits
    // at module (7, 7), pixels 58..61.
    EXPECT_EQ(c.surface().pixel(58, 58), 0u);
    EXPECT_EQ(c.surface().pixel(61, 61), 0u);
    expectSurfaceShowsMatrix(c);
}

TEST(Painting, ModulesAtEverySizeAndMargin) {
    struct Case {
        int16_t moduleSize, margin;
    };
    // The widest case ends at 1 + 15 * 6 = 91, so each symbol fits the 140-pixel surface and
    // leaves background to check on its right and below.
    for (const Case k : {Case{1, 0}, Case{1, 5}, Case{2, 30}, Case{3, 7}, Case{6, 1}}) {
        HostSite site(140, 140);
        RKestrin c(site);
        c.ModuleSize(k.moduleSize);
        c.Margin(k.margin);
        c.paintBarcode();
        SCOPED_TRACE("ModuleSize " + std::to_string(k.moduleSize) + ", Margin " + std::to_string(k.margin));
        expectSurfaceShowsMatrix(c);
        EXPECT_EQ(c.paintedWidth(), k.margin + 15 * k.moduleSize);
    }
}

TEST(Painting, SmallerModulesRepaintTheSameMatrixWithoutEncoding) {
    RKestrin c;
    c.site().raisePaint();
    const auto first = c.bitmap();
    c.ModuleSize(2);
    c.site().raisePaint();
    // This compares the pointers, not the cells, because the same message encoded again would give
    // equal cells.
    EXPECT_EQ(c.bitmap(), first) << "no new matrix";
    EXPECT_EQ(c.paintedWidth(), 30 + (2 * 7 + 1) * 2);
    EXPECT_EQ(c.paintedHeight(), 60);
    expectSurfaceShowsMatrix(c);
}

TEST(Painting, ANewCodeShowsOnlyAfterRedraw) {
    RKestrin c;
    c.site().raisePaint();
    const auto first = c.bitmap();
    // Held by value, so later paints cannot change the picture that is compared below.
    const runtime::Picture shown = c.surface().screen();

    // Setting the code does not raise Redraw, which the first paint cleared. The next paint
    // therefore draws from the old matrix.
    c.code("A LONGER MESSAGE THAT NEEDS A LARGER SYMBOL");
    c.site().raisePaint();
    EXPECT_EQ(c.bitmap(), first);
    EXPECT_EQ(c.surface().screen(), shown) << "the previous symbol";

    c.Redraw(true);
    c.site().raisePaint();
    EXPECT_FALSE(c.Redraw());
    ASSERT_NE(c.bitmap(), first);
    // MaxX 7 belongs to a 15-module symbol. Margin and ModuleSize are unchanged, so a larger
    // matrix must also widen the painted size beyond 90.
    EXPECT_GT(c.bitmap()->MaxX(), 7);
    EXPECT_GT(c.paintedWidth(), 90);
}

TEST(Painting, ARuneIsThirteenModulesWide) {
    RKestrin c;
    c.site().raisePaint();
    ASSERT_EQ(c.selectedConfiguration(), 0);
    c.rune(25);
    c.ModuleSize(3);
    c.Redraw(true);
    c.paintBarcode();
    // MaxX 6 means 2 * 6 + 1 = 13 modules, which at size 3 end at pixel 30 + 39 = 69.
    EXPECT_EQ(c.bitmap()->MaxX(), 6);
    EXPECT_EQ(c.paintedWidth(), 30 + 13 * 3);
    EXPECT_EQ(c.selectedConfiguration(), 0) << "a Rune keeps the last selected configuration";
    expectSurfaceShowsMatrix(c);
}

// A Rune, whatever its value, leaves the last message's selected
// configuration and markers as they were.
TEST(Painting, ARuneKeepsTheLastMessagesConfiguration) {
    // 0 is in the list because it is a Rune value like the others and must not be taken for "no
    // Rune"; 255 is the upper end.
    for (const int16_t value : {0, 1, 255}) {
        SCOPED_TRACE(value);
        RKestrin c;
        c.code(std::string(100, 'A') + "~F");
        c.encodeBitmap();
        const int16_t selected = c.selectedConfiguration();
        const ControlChars marks = c.controlChars();
        // If the message had landed in row 0, a Rune that reset the configuration to 0 would go
        // unnoticed.
        ASSERT_GT(selected, 0);
        // The code stays set, but the Rune takes precedence over it in the next encoding.
        c.rune(value);
        c.encodeBitmap();
        EXPECT_EQ(c.bitmap()->MaxX(), 6) << "no Rune was made";
        EXPECT_EQ(c.selectedConfiguration(), selected);
        EXPECT_EQ(c.controlChars(), marks);
    }
}

TEST(Painting, LightCellsLeaveTheBackground) {
    RKestrin c;
    c.BackColor(RED);
    c.BarColor(BLUE);
    c.paintBarcode();
    int red = 0, blue = 0;
    for (OleColor p : c.surface().screen().pixels) {
        red += p == RED;
        blue += p == BLUE;
    }
    EXPECT_GT(red, 0);
    EXPECT_GT(blue, 0);
    // The default surface has 120 by 120 pixels. The two counts add up to 14400 only if no third
    // colour is left, such as the colours of a new control.
    EXPECT_EQ(red + blue, 120 * 120) << "only red and blue pixels";
    expectSurfaceShowsMatrix(c);
}

TEST(Painting, WithoutAMatrixOnlyTheBackgroundIsPainted) {
    RKestrin c;
    // A blue patch is drawn beforehand so that the check below proves the paint clears the
    // surface.
    c.surface().Line(0, 0, 5, 5, BLUE);
    c.BackColor(RED);
    // A new control starts with Redraw set, so it has to be lowered to reach a paint that has no
    // matrix.
    c.Redraw(false);
    c.site().raisePaint();
    EXPECT_EQ(c.bitmap(), nullptr) << "no encoding without Redraw";
    EXPECT_TRUE(allPixels(c.surface(), RED));
    EXPECT_EQ(c.paintedWidth(), 0);
    EXPECT_FALSE(c.firstPaint());
}

TEST(Painting, ModuleSizeZeroOrLessPaintsNoModules) {
    for (const int16_t size : {int16_t{0}, int16_t{-3}}) {
        RKestrin c;
        c.ModuleSize(size);
        c.paintBarcode();
        EXPECT_NE(c.bitmap(), nullptr);
        EXPECT_TRUE(allPixels(c.surface(), c.BackColor())) << size;
        EXPECT_EQ(c.surface().boxCount(), 0u) << size;
        // The painted size is computed even when no module is drawn: size 0 gives 30, and size -3
        // gives 30 - 45 = -15.
        EXPECT_EQ(c.paintedWidth(), 30 + 15 * size);
    }
}

TEST(Painting, PixelFiguresOutsideSixteenBitsOverflow) {
    struct Case {
        int16_t moduleSize, margin;
    };
    // (x + MaxX) * ModuleSize, and Margin + px.
    for (const Case k : {Case{3000, 0}, Case{4, 32767}}) {
        RKestrin c;
        c.paintBarcode();
        // The first paint has already drawn boxes and set the width to 90. Both serve as the
        // baseline for the failing paint.
        const uint64_t boxes = c.surface().boxCount();
        c.ModuleSize(k.moduleSize);
        c.Margin(k.margin);
        c.Redraw(true);
        SCOPED_TRACE("ModuleSize " + std::to_string(k.moduleSize) + ", Margin " + std::to_string(k.margin));
        EXPECT_EQ(errorKindOf([&] { c.paintBarcode(); }), ErrorKind::Overflow);
        // Redraw falls once the encoding succeeds, before any module is drawn, so a drawing error
        // does not bring it back. A failed encoding leaves it raised, as the next test shows.
        EXPECT_FALSE(c.Redraw()) << "the encoding step had passed";
        EXPECT_EQ(c.paintedWidth(), 90) << "the painted sizes keep their values";
        if (k.moduleSize == 3000) {
            EXPECT_GT(c.surface().boxCount(), boxes) << "earlier modules stay drawn";
        }
    }
}

TEST(Painting, AFailedEncodingEndsThePaintBeforeAnythingIsCleared) {
    RKestrin c;
    c.site().raisePaint();
    const runtime::Picture shown = c.surface().screen();
    const auto first = c.bitmap();
    c.ErrorCorrectionLevel(100);  // no room for data: the pipeline refuses
    c.Redraw(true);
    EXPECT_THROW(c.site().raisePaint(), Error);
    EXPECT_TRUE(c.Redraw()) << "the next paint tries again";
    EXPECT_EQ(c.bitmap(), first);
    // An unchanged picture shows that the encoding runs before the background is cleared.
    EXPECT_EQ(c.surface().screen(), shown);
}

TEST(Painting, AFailedFirstPaintLearnsTheModeAgain) {
    HostSite site(120, 120, /*userMode=*/false);
    RKestrin c(site);
    // At this size the encoding succeeds and the drawing overflows, so the first paint starts but
    // does not complete.
    c.ModuleSize(3000);
    EXPECT_EQ(errorKindOf([&] { site.raisePaint(); }), ErrorKind::Overflow);
    EXPECT_TRUE(c.firstPaint());
    EXPECT_EQ(site.refreshes, 0);
    site.setUserMode(true);
    c.ModuleSize(4);
    site.raisePaint();
    EXPECT_FALSE(c.firstPaint());
    EXPECT_FALSE(c.designMode()) << "read again at the paint that completed";
    site.setUserMode(false);
    site.raisePaint();
    EXPECT_FALSE(c.designMode()) << "learned once for the life of the control";
}

TEST(Sizing, SetSizeSetsTheHeightThenTheWidth) {
    HostSite site;
    RKestrin c(site);
    c.setSize(300, 200);
    // The calls are recorded as text, with the six decimals std::to_string gives a float.
    // Comparing the whole list also fixes their order and number.
    EXPECT_EQ(site.sizeCalls, (std::vector<std::string>{"Height 200.000000", "Width 300.000000"}));
    EXPECT_EQ(site.Width(), 300.0f);
    EXPECT_EQ(site.Height(), 200.0f);
    EXPECT_EQ(c.surface().width(), 300);
    EXPECT_EQ(c.surface().height(), 200);
    EXPECT_EQ(c.bitmap(), nullptr) << "nothing encoded";
    EXPECT_EQ(c.surface().boxCount(), 0u) << "nothing drawn";
}

TEST(Sizing, AFailedWidthKeepsTheNewHeight) {
    HostSite site;
    RKestrin c(site);
    // The height is assigned before the width is refused, and it is not rolled back.
    EXPECT_EQ(errorKindOf([&] { c.setSize(32767, 2000); }), ErrorKind::InvalidArgument);
    EXPECT_EQ(site.Height(), 2000.0f);
    EXPECT_EQ(site.Width(), 120.0f);
}
