// The direct PNG path against the control's painted picture: the same
// pixels, for every size, margin and colour pair, and the compact formats
// it chooses.
#include "writers/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <thread>
#include <vector>

#include "kestrin/control/rkestrin.h"
#include "kestrin/core/error.h"
#include "kestrin/runtime/site.h"
#include "kestrin/runtime/surface.h"

namespace {

using namespace kestrin;
using runtime::OleColor;

struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // RGBA, row-major
    // Size and bytes are compared together, so equal pixel runs in pictures of different shape
    // still count as different.
    bool operator==(const Rgb&) const = default;
};

// PNG bytes read back by libpng as RGBA.
Rgb decode(const std::string& png) {
    // Either libpng failure ends in an empty 0 x 0 result, which the caller notices by its width.
    // The format has to be set before PNG_IMAGE_SIZE, because that macro works out the buffer size
    // from it: four bytes a pixel for RGBA.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Rgb out;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

// The painted pixels as RGBA: the light colour takes `alpha`.
Rgb rgbaOf(const runtime::Picture& p, OleColor light, uint8_t alpha) {
    Rgb out{p.width, p.height, {}};
    for (OleColor c : p.pixels) {
        out.pixels.push_back(runtime::redOf(c));
        out.pixels.push_back(runtime::greenOf(c));
        out.pixels.push_back(runtime::blueOf(c));
        // The mask drops the high byte of `light`, which painted pixels don't carry. When both
        // colours are equal, every pixel of that colour takes `alpha`, the dark modules included.
        out.pixels.push_back(c == (light & 0xFFFFFF) ? alpha : 255);
    }
    return out;
}

// The picture turned clockwise by `degrees`.
runtime::Picture turned(runtime::Picture p, int degrees) {
    // One clockwise quarter turn per pass; 0 degrees returns the picture as it came.
    for (int t = 0; t < degrees / 90; ++t) {
        runtime::Picture q{p.height, p.width, std::vector<OleColor>(p.pixels.size())};
        const auto w = static_cast<std::size_t>(p.width), h = static_cast<std::size_t>(p.height);
        // Source pixel (x, y) moves to row x, column h - 1 - y, in rows that are now h long. In a
        // picture 3 wide and 2 high, the top left pixel goes to index 0 * 2 + 1 = 1, the top right
        // corner.
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) q.pixels[x * h + (h - 1 - y)] = p.pixels[y * w + x];
        p = std::move(q);
    }
    return p;
}

// The 9 bytes of the pHYs chunk, or "" without one.
std::string physOf(const std::string& png) {
    // The chunk's data follows its four-letter type, hence the + 4. Two files without the chunk
    // both give "", so comparing them also shows that neither wrote a density.
    const std::size_t at = png.find("pHYs");
    return at == std::string::npos ? std::string() : png.substr(at + 4, 9);
}

struct Case {
    const char* name;
    std::string message;  // empty: a Rune
    int16_t module;
    int16_t margin;
    OleColor dark;
    OleColor light;
    int rotate = 0;
    uint8_t alpha = 255;  // the light colour's opacity
    int32_t dpi = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class DirectPng : public ::testing::TestWithParam<Case> {};

// Three pictures must agree: the control's painting, the direct PNG, and the painting sent through
// the general encoder. PNGs are compared after decoding, since two files may hold the same pixels
// in different bytes.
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
    // The grid is read from the control's own encoded bitmap, so both paths draw the same symbol
    // and a difference can only come from the drawing.
    const cli::ModuleGrid grid = cli::gridOf(*control.bitmap());
    // The margin counts pixels, not modules: a grid of 15 with module 3 and margin 5 gives 2 * 5 +
    // 15 * 3 = 55. The control must have this exact size before it paints, or the two pictures
    // would differ in extent.
    const auto side = static_cast<int16_t>(2 * c.margin + grid.size * c.module);
    control.setSize(side, side);
    site.surface().AutoRedraw(true);
    site.raisePaint();
    const runtime::Picture painted = site.surface().Image();

    cli::PngStyle style{c.module, c.margin, c.dark, c.light};
    style.lightAlpha = c.alpha;
    style.dpi = c.dpi;
    // Here the modules are turned before drawing, while the expected picture is turned pixel by
    // pixel after painting. The results can match because the margin is equal on all four sides.
    const std::string direct = cli::encodeSymbolPng(cli::rotated(grid, c.rotate), style);
    const Rgb fromDirect = decode(direct);
    ASSERT_EQ(fromDirect.width, side) << "libpng could not read the direct PNG";
    EXPECT_TRUE(fromDirect == rgbaOf(turned(painted, c.rotate), c.light, c.alpha)) << c.name;
    // The reference routine: the painted picture, turned, through libpng.
    cli::PngOptions options;
    options.dpi = c.dpi;
    // The general encoder gets only pixels, so it has to be told which colour is to take the
    // alpha.
    if (c.alpha != 255) options.translucent = c.light & 0xFFFFFF;
    options.alpha = c.alpha;
    const std::string reference = cli::encodePng(turned(painted, c.rotate), options);
    EXPECT_TRUE(decode(reference) == fromDirect) << c.name;
    EXPECT_EQ(physOf(direct), physOf(reference)) << c.name;

    // 1-bit always; greyscale (type 0) only for black on white, else a palette (type 3).
    ASSERT_GT(direct.size(), 26u);
    EXPECT_EQ(direct[24], 1) << c.name;
    // A PNG has an 8-byte signature, then the header chunk's length and type (8 bytes), width and
    // height (8 bytes), which puts the bit depth at 24 and the colour type at 25. White on black
    // is not greyscale here, and neither is black on white with any opacity below 255.
    const bool blackOnWhite = (c.dark & 0xFFFFFF) == 0 && (c.light & 0xFFFFFF) == 0xFFFFFF && c.alpha == 255;
    EXPECT_EQ(direct[25], blackOnWhite ? 0 : 3) << c.name;
}

// The low byte is red and the third byte blue, the reverse of the usual web order.
constexpr OleColor NAVY = 0x663300;   // #003366
constexpr OleColor CREAM = 0xEEFFFF;  // #FFFFEE

// The case names become test names, so they must be unique and keep to letters, digits and
// underscores.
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
                      Case{"module1_margin0_151", std::string(3000, 'A'), 1, 0, 0, 0xFFFFFF},
                      Case{"turned_90", "TURN", 3, 2, 0, 0xFFFFFF, 90},
                      Case{"turned_180_colours", "TURN", 2, 5, NAVY, CREAM, 180},
                      Case{"turned_270", std::string(80, 'Z'), 1, 1, 0, 0xFFFFFF, 270},
                      Case{"transparent_background", "CLEAR", 4, 8, 0, 0xFFFFFF, 0, 0},
                      Case{"half_transparent_cream", "HALF", 3, 3, NAVY, CREAM, 90, 0x80},
                      Case{"translucent_one_colour", "SAME", 2, 2, CREAM, CREAM, 0, 0x40},
                      Case{"dpi_300", "DPI", 5, 10, 0, 0xFFFFFF, 0, 255, 300},
                      Case{"dpi_72_palette", "DPI", 5, 10, NAVY, CREAM, 0, 255, 72}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The grid is well formed, with 15 * 15 = 225 entries, so each refusal is due to the style: a zero
// module, a negative margin, and a side of 15 * 3000 = 45000, more than an int16_t can hold.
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
    // As 15 is a multiple of 3, this darkens columns 0, 3, 6, 9 and 12 of each row. The other grid
    // differs in size, pattern and colours, so data from one picture would show in the other.
    for (std::size_t i = 0; i < a.dark.size(); i += 3) a.dark[i] = 1;
    b.size = 19;
    b.dark.assign(361, 1);
    const std::string aloneA = cli::encodeSymbolPng(a, cli::PngStyle{3, 2});
    const std::string aloneB = cli::encodeSymbolPng(b, cli::PngStyle{5, 0, 0x112233, 0xFFFFFF});
    std::vector<std::thread> threads;
    // Each thread counts in its own element and the vector is never resized, so no lock is needed.
    // `t` is captured by value because the loop goes on changing it.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (cli::encodeSymbolPng(a, cli::PngStyle{3, 2}) != aloneA) ++wrong[t];
                if (cli::encodeSymbolPng(b, cli::PngStyle{5, 0, 0x112233, 0xFFFFFF}) != aloneB) ++wrong[t];
            }
        });
    }
    // The counts may be read only after every thread has been joined.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
