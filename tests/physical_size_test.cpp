/*
 * Checks how a size asked for in print becomes one that can be drawn. parseLength turns text into
 * a Length, a SizeRequest carries it as either the picture width or the module size together with
 * dpi and Fit, and resolveSize works out the PhysicalSize. Its last argument selects raster
 * output, counted in whole dots, or vector output, kept exact in millimetres. Several tests use a
 * side of 19 modules with a quiet zone of 2 on both sides, so their figures rest on 19 + 2 * 2 =
 * 23 modules. A refusal is reported in the problem field, which is looked at before the figures.
 */
#include "kestrin/picture/physical_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kestrin::picture;

namespace {

// For an invalid text, value and unit are fillers that are not compared.
struct ParseCase {
    std::string text;
    bool valid;
    double value;
    LengthUnit unit;
};

TEST(PhysicalSize, ParsesLengthsWithUnits) {
    // The table fixes the accepted grammar: outer blanks and letter case do not matter, a bare
    // number means pixels, and "10." is a number. Zero, negative, exponent, infinite and NaN forms
    // are refused, as are unknown units and trailing text.
    const ParseCase cases[] = {
        {"10mm", true, 10, LengthUnit::Millimetre},   {"0.5in", true, 0.5, LengthUnit::Inch},
        {"300px", true, 300, LengthUnit::Pixel},      {"300", true, 300, LengthUnit::Pixel},
        {" 12.25 MM ", true, 12.25, LengthUnit::Millimetre}, {"1In", true, 1, LengthUnit::Inch},
        {"", false, 0, {}},      {"mm", false, 0, {}},    {"0mm", false, 0, {}},
        {"-1mm", false, 0, {}},  {"10cm", false, 0, {}},  {"1e3mm", false, 0, {}},
        {"infmm", false, 0, {}}, {"nan", false, 0, {}},   {"10 mm x", false, 0, {}},
        {"10.mm", true, 10, LengthUnit::Millimetre},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto length = parseLength(c.text);
        // An ASSERT, because the lines below dereference the optional.
        ASSERT_EQ(length.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_DOUBLE_EQ(length->value, c.value);
        EXPECT_EQ(length->unit, c.unit);
    }
}

// A 10 mm picture at the label printers' resolutions: whole-dot modules,
// the picture within a dot of the width asked (above or below), the quiet zone at least the
// one asked.
TEST(PhysicalSize, RasterWidthSnapsModulesToWholeDots) {
    for (const double dpi : {203.0, 300.0, 600.0}) {
        for (const int side : {15, 19, 23, 27, 45}) {
            SCOPED_TRACE(std::to_string(dpi) + " dpi, side " + std::to_string(side));
            // The first slot is the picture width and the second the module size; only one may be
            // filled.
            const SizeRequest request{Length{10, LengthUnit::Millimetre}, std::nullopt, dpi, Fit::Within};
            const PhysicalSize size = resolveSize(request, side, 2, true);
            ASSERT_EQ(size.problem, SizeProblem::None);
            // At 203 dpi this is about 79.92 dots. Side 15 makes 19 modules with the quiet zones,
            // so a module gets 4 dots (76 in all; 5 would need 95). The symbol then takes 60 dots
            // and margins of 10 bring the picture to 80.
            const double askedDots = 10 * dpi / 25.4;
            // The largest module that keeps the symbol and its quiet zones within the width.
            EXPECT_LE(size.moduleDots * (side + 4), askedDots + 1e-9);
            EXPECT_GT((size.moduleDots + 1) * (side + 4), askedDots);
            EXPECT_GE(size.marginDots, 2 * size.moduleDots);
            EXPECT_EQ(size.widthDots, size.moduleDots * side + 2 * size.marginDots);
            // Both margins are equal, so the width can only change by 2 dots at a time; the
            // nearest reachable width is therefore up to 1 dot off.
            EXPECT_LE(std::abs(size.widthDots - askedDots), 1.0 + 1e-9);
            // The reported width is the one drawn, not the one asked: 80 dots at 203 dpi are about
            // 10.01 mm, while askedMm stays 10.
            EXPECT_NEAR(size.widthMm, size.widthDots * 25.4 / dpi, 1e-9);
            EXPECT_DOUBLE_EQ(size.askedMm, 10);
        }
    }
}

struct ModuleCase {
    std::string asked;
    double dpi;
    Fit fit;
    int32_t dots;  // 0: too small
};

TEST(PhysicalSize, RasterModuleWithinOrNearest) {
    // Within rounds the module down to whole dots and Nearest rounds to the closest: 0.5 mm at 300
    // dpi is 5.9 dots, giving 5 or 6.
    const ModuleCase cases[] = {
        {"0.5mm", 300, Fit::Within, 5},    // 5.9 dots
        {"0.5mm", 300, Fit::Nearest, 6},
        {"0.254mm", 100, Fit::Within, 1},  // exactly one dot, not 0.999...
        {"0.1mm", 203, Fit::Within, 0},    // 0.8 dots: nothing fits
        {"0.1mm", 203, Fit::Nearest, 1},
        {"0.01in", 600, Fit::Within, 6},
        {"3px", 0, Fit::Within, 3},        // pixels need no dpi
        {"2.6px", 0, Fit::Nearest, 3},
    };
    for (const ModuleCase& c : cases) {
        SCOPED_TRACE(c.asked + " at " + std::to_string(c.dpi));
        const SizeRequest request{std::nullopt, parseLength(c.asked), c.dpi, c.fit};
        const PhysicalSize size = resolveSize(request, 19, 2, true);
        if (c.dots == 0) {
            EXPECT_EQ(size.problem, SizeProblem::TooSmall);
            continue;
        }
        ASSERT_EQ(size.problem, SizeProblem::None);
        EXPECT_EQ(size.moduleDots, c.dots);
        // With the module size given there is no width to fill, so the quiet zone is exactly 2
        // modules: 5 dots give margins of 10 and a width of 115.
        EXPECT_EQ(size.marginDots, 2 * c.dots);
        EXPECT_EQ(size.widthDots, 23 * c.dots);
    }
}

TEST(PhysicalSize, VectorLengthsAreExact) {
    // A dpi of 0 is fine here, since millimetres need no dots in vector output; the same request
    // as raster is refused with NeedsDpi.
    const SizeRequest width{Length{10, LengthUnit::Millimetre}, std::nullopt, 0, Fit::Within};
    const PhysicalSize w = resolveSize(width, 19, 2, false);
    ASSERT_EQ(w.problem, SizeProblem::None);
    EXPECT_NEAR(w.widthMm, 10, 1e-12);
    EXPECT_NEAR(w.moduleMm, 10.0 / 23, 1e-12);

    // 0.02 in is 0.508 mm, and 23 such modules make 11.684 mm.
    const SizeRequest module{std::nullopt, Length{0.02, LengthUnit::Inch}, 0, Fit::Within};
    const PhysicalSize m = resolveSize(module, 19, 2, false);
    EXPECT_NEAR(m.moduleMm, 0.508, 1e-12);
    EXPECT_NEAR(m.widthMm, 0.508 * 23, 1e-12);

    // Pixels count at the dpi, 96 without one.
    const SizeRequest pixels{Length{96, LengthUnit::Pixel}, std::nullopt, 0, Fit::Within};
    // 96 pixels at the fallback of 96 dpi are one inch, 25.4 mm, just as 300 pixels at 300 dpi are
    // below.
    EXPECT_NEAR(resolveSize(pixels, 19, 2, false).widthMm, 25.4, 1e-12);
    const SizeRequest at300{Length{300, LengthUnit::Pixel}, std::nullopt, 300, Fit::Within};
    EXPECT_NEAR(resolveSize(at300, 19, 2, false).widthMm, 25.4, 1e-12);
}

TEST(PhysicalSize, RefusesWhatCannotBeDrawn) {
    const Length mm{10, LengthUnit::Millimetre};
    EXPECT_EQ(resolveSize({mm, mm, 300, Fit::Within}, 19, 2, true).problem, SizeProblem::BothGiven);
    EXPECT_EQ(resolveSize({mm, mm, 300, Fit::Within}, 19, 2, false).problem, SizeProblem::BothGiven);
    EXPECT_EQ(resolveSize({mm, std::nullopt, 0, Fit::Within}, 19, 2, true).problem, SizeProblem::NeedsDpi);
    // 1 mm at 203 dpi is 8 dots, fewer than a 23-module picture needs.
    const Length small{1, LengthUnit::Millimetre};
    EXPECT_EQ(resolveSize({small, std::nullopt, 203, Fit::Within}, 19, 2, true).problem, SizeProblem::TooSmall);
    // Huge asks stay in range.
    const Length huge{1e300, LengthUnit::Inch};
    // The ask comes to 6e302 dots, far beyond any integer type, for a picture of 151 + 2 * 1000 =
    // 2151 modules. It must still resolve to a positive width rather than a wrapped one.
    const PhysicalSize big = resolveSize({huge, std::nullopt, 600, Fit::Within}, 151, 1000, true);
    EXPECT_EQ(big.problem, SizeProblem::None);
    EXPECT_GT(big.widthDots, 0);
}

}  // namespace
