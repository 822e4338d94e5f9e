// The direct PNG path against the control's painted picture: the same
// pixels, for every size, margin and colour pair, and the compact formats
// it chooses.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <thread>
#include <vector>

#include "kestrin/control/rkestrin.h"
#include "kestrin/core/error.h"
#include "kestrin/runtime/site.h"
#include "kestrin/runtime/surface.h"
#include "writers/png_writer.h"

namespace {

using namespace kestrin;
using runtime::OleColor;

struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // RGB, row-major
    bool operator==(const Rgb&) const = default;
};

// PNG bytes read back by libpng as RGB.
Rgb decode(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Rgb out;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
    image.format = PNG_FORMAT_RGB;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

Rgb rgbOf(const runtime::Picture& p) {
    Rgb out{p.width, p.height, {}};
    for (OleColor c : p.pixels) {
        out.pixels.push_back(runtime::redOf(c));
        out.pixels.push_back(runtime::greenOf(c));
        out.pixels.push_back(runtime::blueOf(c));
    }
    return out;
}

struct Case {
    const char* name;
    std::string message;  // empty: a Rune
    int16_t module;
    int16_t margin;
    OleColor dark;
    OleColor light;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DirectPng : public ::testing::TestWithParam<Case> {};

TEST_P(DirectPng, GivesThePaintedPicturePixelForPixel) {
    const Case& c = GetParam();
    runtime::Site site;
    RKestrin control(site);
    if (c.message.empty()) {
        control.rune(42);
    } else {
        control.code(c.message);
    }
    control.ModuleSize(c.module);
    control.Margin(c.margin);
    control.BarColor(c.dark);
    control.BackColor(c.light);
    control.encodeBitmap();
    control.Redraw(false);
    const cli::ModuleGrid grid = cli::gridOf(*control.bitmap());
    const auto side = static_cast<int16_t>(2 * c.margin + grid.size * c.module);
    control.setSize(side, side);
    site.surface().AutoRedraw(true);
    site.raisePaint();
    const runtime::Picture painted = site.surface().Image();

    const std::string direct = cli::encodeSymbolPng(grid, cli::PngStyle{c.module, c.margin, c.dark, c.light});
    const Rgb fromDirect = decode(direct);
    ASSERT_EQ(fromDirect.width, side) << "libpng could not read the direct PNG";
    EXPECT_TRUE(fromDirect == rgbOf(painted)) << c.name;
    // The reference routine gives the same pixels too.
    EXPECT_TRUE(decode(cli::encodePng(painted)) == fromDirect) << c.name;

    // 1-bit always; greyscale (type 0) only for black on white, else a palette (type 3).
    ASSERT_GT(direct.size(), 26u);
    EXPECT_EQ(direct[24], 1) << c.name;
    const bool blackOnWhite = (c.dark & 0xFFFFFF) == 0 && (c.light & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_EQ(direct[25], blackOnWhite ? 0 : 3) << c.name;
}

constexpr OleColor NAVY = 0x663300;   // #003366
constexpr OleColor CREAM = 0xEEFFFF;  // #FFFFEE

INSTANTIATE_TEST_SUITE_P(
    Pictures, DirectPng,
    ::testing::Values(Case{"compact_module1_margin0", "A", 1, 0, 0, 0xFFFFFF},
                      Case{"compact_module2_margin0", "LABEL 000001 XYZ", 2, 0, 0, 0xFFFFFF},
                      Case{"module3_margin5_odd_width", std::string(60, 'Q'), 3, 5, 0, 0xFFFFFF},
                      Case{"module8_margin16", "PARCEL 4711-0815", 8, 16, 0, 0xFFFFFF},
                      Case{"module7_margin1_navy_on_cream", "HELLO", 7, 1, NAVY, CREAM},
                      Case{"white_on_black", "INVERTED", 4, 3, 0xFFFFFF, 0},
                      Case{"one_colour", "SAME", 2, 2, 0x123456, 0x123456},
                      Case{"high_bits_ignored", "MASK", 3, 2, 0x80000000u | 0x00AA00, 0x80000000u | 0xFFFFFF},
                      Case{"rune", "", 5, 4, 0, 0xFFFFFF},
                      Case{"full_range_large", std::string(900, '7'), 2, 9, 0x0000FF, 0xFFFFFF},
                      Case{"module1_margin0_151", std::string(3000, 'A'), 1, 0, 0, 0xFFFFFF}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(DirectPngLimits, RefusesPicturesThatCannotBePainted) {
    cli::ModuleGrid grid;
    grid.size = 15;
    grid.dark.assign(225, 1);
    for (const cli::PngStyle style : {cli::PngStyle{0, 0, 0, 0xFFFFFF}, cli::PngStyle{1, -1, 0, 0xFFFFFF},
                                      cli::PngStyle{3000, 0, 0, 0xFFFFFF}}) {
        try {
            cli::encodeSymbolPng(grid, style);
            ADD_FAILURE() << "module " << style.module << ", margin " << style.margin << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument) << e.what();
        }
    }
}

// Each thread has its own stream: pictures made at once come out as made alone.
TEST(DirectPngThreads, StreamsOfSeveralThreadsDoNotMix) {
    cli::ModuleGrid a, b;
    a.size = 15;
    a.dark.assign(225, 0);
    for (std::size_t i = 0; i < a.dark.size(); i += 3) a.dark[i] = 1;
    b.size = 19;
    b.dark.assign(361, 1);
    const std::string aloneA = cli::encodeSymbolPng(a, cli::PngStyle{3, 2});
    const std::string aloneB = cli::encodeSymbolPng(b, cli::PngStyle{5, 0, 0x112233, 0xFFFFFF});
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (cli::encodeSymbolPng(a, cli::PngStyle{3, 2}) != aloneA) ++wrong[t];
                if (cli::encodeSymbolPng(b, cli::PngStyle{5, 0, 0x112233, 0xFFFFFF}) != aloneB) ++wrong[t];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
