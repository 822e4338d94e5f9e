// BMP export: file names, the picture as a standard reader sees it, the
// symbol decoded from the file, and failed writes.
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control_host.h"
#include "kestrin/control/rkestrin.h"

namespace fs = std::filesystem;
using namespace kestrin;
using kestrin::test::errorKindOf;
using kestrin::test::errorMessageOf;

namespace {

// Each is the other with red and blue exchanged, so a swapped channel order shows. They are
// constexpr because colorName uses them as case labels.
constexpr OleColor RED = runtime::oleColor(255, 0, 0);
constexpr OleColor BLUE = runtime::oleColor(0, 0, 255);

// What Pillow reads from a file: format, mode, size, and one character per
// pixel ('1' black, '0' white, 'R' red, 'B' blue, 'X' anything else).
struct PillowView {
    // Holds for example BMP RGB 120 120, or the first line of Python's error output when reading
    // fails.
    std::string header;
    std::vector<std::string> rows;
};

// load() forces the pixel data to be read, which open() alone puts off. The characters must match
// those of colorName, as the two outputs are compared row by row.
constexpr const char* PILLOW_SCRIPT = R"(import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
print(im.format, im.mode, im.size[0], im.size[1])
names = {(0, 0, 0): '1', (255, 255, 255): '0', (255, 0, 0): 'R', (0, 0, 255): 'B'}
px = im.convert('RGB').load()
for y in range(im.size[1]):
    print(''.join(names.get(px[x, y], 'X') for x in range(im.size[0])))
)";

char colorName(OleColor c) {
    switch (c) {
        case 0x000000:
            return '1';
        case 0xFFFFFF:
            return '0';
        case RED:
            return 'R';
        case BLUE:
            return 'B';
        default:
            return 'X';
    }
}

// The picture the control's settings and matrix call for, w x h pixels.
std::vector<std::string> expectedRows(const RKestrin& c, int w, int h) {
    // The matrix must exist already, so tests call this after saving.
    const Bitmap& b = *c.bitmap();
    const int m = c.Margin(), size = c.ModuleSize();
    std::vector<std::string> rows(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), ' '));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool dark = false;
            // The margin is tested before dividing, because integer division rounds towards zero:
            // with a module size of 2, x = m - 1 would give module 0. Modules run from 0 to 2 *
            // MaxX, that is 0 to 14 for MaxX 7; pixels beyond stay background and getValueAt is
            // not asked for them.
            if (x >= m && y >= m && (x - m) / size <= 2 * b.MaxX() && (y - m) / size <= 2 * b.MaxY()) {
                dark = Bitmap::isBlack(b.getValueAt(static_cast<int16_t>((x - m) / size + b.MinX()),
                                                    static_cast<int16_t>((y - m) / size + b.MinY())));
            }
            rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                colorName(dark ? c.BarColor() : c.BackColor());
        }
    }
    return rows;
}

// The message zxing-cpp reads from the picture (dark: '1' or 'B').
std::string decode(const std::vector<std::string>& rows) {
    const int h = static_cast<int>(rows.size());
    const int w = h == 0 ? 0 : static_cast<int>(rows[0].size());
    std::vector<uint8_t> grey;
    grey.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (const std::string& row : rows)
        for (char ch : row) grey.push_back(ch == '1' || ch == 'B' ? 0 : 255);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Aztec);
    hints.setTryHarder(true);
    hints.setIsPure(true);
    // The view only points into grey, which has to live through the call.
    const ZXing::Result r = ZXing::ReadBarcode({grey.data(), w, h, ZXing::ImageFormat::Lum}, hints);
    if (!r.isValid()) return "<no symbol read>";
    const auto& bytes = r.bytes();
    return std::string(bytes.begin(), bytes.end());
}

class BmpExport : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Named after the test, so different tests running side by side do not share it; whatever
        // an aborted run left is removed first.
        dir = fs::temp_directory_path() / ("kestrin-bmp-" + std::string(info->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Kept beside the folder, since files() would otherwise list it among the exports.
        script = dir.parent_path() / ("kestrin-bmp-" + std::string(info->name()) + ".py");
        // The temporary stream closes at the end of the statement, so the script is complete
        // before Python reads it.
        std::ofstream(script) << PILLOW_SCRIPT;
    }
    void TearDown() override {
        fs::remove_all(dir);
        fs::remove(script);
    }

    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, and the tests compare whole lists.
        std::sort(out.begin(), out.end());
        return out;
    }

    PillowView pillow(const fs::path& file) const {
        // Paths are quoted against spaces, and error output joins the normal output so that a
        // failure shows up in the view.
        const std::string command =
            std::string(KESTRIN_PILLOW_PYTHON) + " '" + script.string() + "' '" + file.string() + "' 2>&1";
        // pclose runs on return; a pipe that did not open gives an empty view, which fails the
        // header check.
        const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
        PillowView view;
        if (!pipe) return view;
        std::string out;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
        std::istringstream lines(out);
        std::getline(lines, view.header);
        for (std::string line; std::getline(lines, line);) view.rows.push_back(line);
        return view;
    }

    fs::path dir;
    fs::path script;
    // Declared before control, which is built on it and must be destroyed first.
    runtime::Site site;
    RKestrin control{site};
};

}  // namespace

TEST_F(BmpExport, AppendsTheExtensionAlways) {
    EXPECT_EQ(control.saveToBMP((dir / "out").string()), 0);
    EXPECT_FALSE(control.Redraw());
    EXPECT_EQ(control.saveToBMP((dir / "out.bmp").string()), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"out.bmp", "out.bmp.bmp"}));
}

TEST_F(BmpExport, LeavesAClearedSurfaceInDirectDrawing) {
    control.saveToBMP((dir / "out").string());
    EXPECT_FALSE(control.surface().AutoRedraw());
    for (OleColor p : control.surface().screen().pixels) ASSERT_EQ(p, control.BackColor());
    // Compared by pointer after the paint: the same matrix means that none was built anew.
    const auto matrix = control.bitmap();
    control.site().raisePaint();
    EXPECT_EQ(control.bitmap(), matrix) << "the next paint reuses the matrix";
}

TEST_F(BmpExport, PillowReadsTheDefaultSymbolAndZxingDecodesIt) {
    control.saveToBMP((dir / "default").string());
    const PillowView view = pillow(dir / "default.bmp");
    // Fatal, since the pixel comparisons mean nothing without a picture. expectedRows ties the
    // file to the matrix, and decode independently ties the picture to the message.
    ASSERT_EQ(view.header, "BMP RGB 120 120") << (view.rows.empty() ? "" : view.rows[0]);
    EXPECT_EQ(view.rows, expectedRows(control, 120, 120));
    EXPECT_EQ(decode(view.rows), "AZTEC TEST");
}

TEST_F(BmpExport, ColoursKeepTheirChannels) {
    control.BackColor(RED);
    control.BarColor(BLUE);
    control.saveToBMP((dir / "colours").string());
    const PillowView view = pillow(dir / "colours.bmp");
    ASSERT_EQ(view.header, "BMP RGB 120 120");
    EXPECT_EQ(view.rows, expectedRows(control, 120, 120));
    std::string all;
    for (const std::string& row : view.rows) all += row;
    EXPECT_EQ(all.find_first_not_of("RB"), std::string::npos) << "only red and blue";
    EXPECT_EQ(decode(view.rows), "AZTEC TEST");
}

TEST_F(BmpExport, WithRedrawTheExportEncodesTheCurrentSettings) {
    // This paint still has the default settings, so the changes below have to replace a symbol
    // already shown; Redraw(true) asks for that.
    control.site().raisePaint();
    const std::string message =
        "Kestrin exports 0123456789 in a full-range symbol, with mixed case & punctuation!";
    control.code(message);
    control.ModuleSize(3);
    control.Margin(12);
    control.Redraw(true);
    control.setSize(200, 200);
    control.saveToBMP((dir / "long").string());
    // MaxX above 7 means more than 15 modules a side. The next check makes sure that the symbol
    // fits the 200 pixels, or decoding could fail.
    ASSERT_GT(control.bitmap()->MaxX(), 7);
    ASSERT_LE(control.paintedWidth(), 200 - 12);
    const PillowView view = pillow(dir / "long.bmp");
    ASSERT_EQ(view.header, "BMP RGB 200 200");
    EXPECT_EQ(view.rows, expectedRows(control, 200, 200));
    EXPECT_EQ(decode(view.rows), message);
}

TEST_F(BmpExport, ASmallControlCutsTheSymbolOff) {
    // Smaller than the symbol, so what remains is compared pixel by pixel and not decoded.
    control.setSize(70, 50);
    control.saveToBMP((dir / "cut").string());
    const PillowView view = pillow(dir / "cut.bmp");
    ASSERT_EQ(view.header, "BMP RGB 70 50");
    EXPECT_EQ(view.rows, expectedRows(control, 70, 50));
}

TEST_F(BmpExport, AnExistingFileIsReplaced) {
    std::ofstream(dir / "old.bmp") << "not a picture";
    control.saveToBMP((dir / "old").string());
    EXPECT_EQ(pillow(dir / "old.bmp").header, "BMP RGB 120 120");
    EXPECT_EQ(files(), std::vector<std::string>{"old.bmp"});
}

TEST_F(BmpExport, AWriteIntoAMissingFolderFailsAndLeavesNothing) {
    const std::string name = (dir / "missing" / "out").string();
    // The save is run twice, once for the message and once for the kind. Both the full name with
    // its extension and the system's reason must be in the message.
    const std::string message = errorMessageOf([&] { control.saveToBMP(name); });
    EXPECT_NE(message.find(name + ".bmp"), std::string::npos) << message;
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    EXPECT_EQ(errorKindOf([&] { control.saveToBMP(name); }), ErrorKind::Io);
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(control.surface().AutoRedraw()) << "the steps after the failed write are not performed";
    // No redraw is pending after the failed write, whereas a failed encoding, tested next, leaves
    // one pending.
    EXPECT_FALSE(control.Redraw());
}

TEST_F(BmpExport, AFailedEncodingWritesNothing) {
    // The setter accepts 100; the error comes with the save.
    control.ErrorCorrectionLevel(100);
    EXPECT_THROW(control.saveToBMP((dir / "never").string()), Error);
    EXPECT_TRUE(control.Redraw());
    EXPECT_TRUE(files().empty());
}
