// The runtime layer: surface, variant conversions, property bag and its
// file format, atomic file writing, BMP encoding, site.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/picture/atomic_file.h"
#include "kestrin/runtime/bag_file.h"
#include "kestrin/runtime/property_bag.h"
#include "kestrin/picture/save_picture.h"
#include "kestrin/runtime/site.h"
#include "kestrin/runtime/surface.h"
#include "kestrin/runtime/variant.h"
#include "support/expect.h"
#include "support/files.h"
#include "support/little_endian.h"

namespace fs = std::filesystem;
using namespace kestrin;
using namespace kestrin::runtime;

namespace {

using kestrin::testing::errorKindOf;
using kestrin::testing::errorMessageOf;

// Both differ from white, the colour a new Surface shows in these tests, so a painted pixel can't
// be mistaken for an untouched one.
constexpr OleColor RED = oleColor(255, 0, 0);
constexpr OleColor BLUE = oleColor(0, 0, 255);

using kestrin::test::readFile;

// A fresh, empty folder per test.
class TempDir : public ::testing::Test {
protected:
    // The folder name ends in the name of the running test, so tests of this fixture don't share
    // files. It is removed before it is created because an aborted run skips TearDown and would
    // leave entries that the names() checks then count.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("kestrin-runtime-" + std::string(info->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Direct entries only, folders and dot files included, so a forgotten temporary file shows up
    // in the comparison. Directory iteration has no fixed order; sorting lets callers compare with
    // a literal list in byte order, where '.' sorts before letters and 'K' before 'k'.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
};

}  // namespace

// ---- Surface ----------------------------------------------------------------

TEST(Surface, BoxIncludesBothCornersAndNothingElse) {
    Surface s(10, 8);
    // The corners are (2,3) and (4,5), both painted, which makes 3 x 3 = 9 blue pixels; the loops
    // check all 80 pixels, so one painted outside the box fails too.
    s.Line(2, 3, 4, 5, BLUE);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x <= 4 && y >= 3 && y <= 5;
            EXPECT_EQ(s.pixel(x, y), inside ? BLUE : COLOR_WHITE) << x << "," << y;
        }
    }
}

TEST(Surface, OnePixelBoxAndReversedCorners) {
    Surface s(4, 4);
    s.Line(1, 2, 1, 2, BLUE);  // equal corners: one pixel
    // Only x is reversed here (3 down to 2) while y is equal: one reversed axis is enough to make
    // the box empty, and the corners are not swapped into order.
    s.Line(3, 3, 2, 3, RED);   // second corner before the first: nothing
    int blue = 0, red = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Each comparison adds 0 or 1, so the sums count pixels over the whole surface and
            // also catch a stray one away from (1,2).
            blue += s.pixel(x, y) == BLUE;
            red += s.pixel(x, y) == RED;
        }
    EXPECT_EQ(blue, 1);
    EXPECT_EQ(s.pixel(1, 2), BLUE);
    EXPECT_EQ(red, 0);
}

TEST(Surface, BoxesAreClippedToTheSurface) {
    Surface s(5, 5);
    // Clipping leaves x 0..1 on row 0 only, since the lower corner has y = 0; that is why (0,1)
    // below must still be white.
    s.Line(-3, -3, 1, 0, BLUE);
    // Clips to the square 3..4 in both directions. The far corner lies well beyond the surface, so
    // the box has to be cut down to it and not refused.
    s.Line(3, 3, 100000, 100000, RED);
    s.Line(-10, -10, -5, -5, RED);  // entirely outside
    EXPECT_EQ(s.pixel(0, 0), BLUE);
    EXPECT_EQ(s.pixel(1, 0), BLUE);
    EXPECT_EQ(s.pixel(2, 0), COLOR_WHITE);
    EXPECT_EQ(s.pixel(0, 1), COLOR_WHITE);
    EXPECT_EQ(s.pixel(4, 4), RED);
    EXPECT_EQ(s.pixel(3, 3), RED);
    EXPECT_EQ(s.pixel(2, 2), COLOR_WHITE);
}

TEST(Surface, ClsClearsScreenAndImageToTheBackColor) {
    Surface s(3, 2);
    // With AutoRedraw on, the blue box reaches the retained image as well as the screen, so the
    // image has something for Cls to clear.
    s.AutoRedraw(true);
    s.Line(0, 0, 2, 1, BLUE);
    // The back colour is only remembered at this point; Cls, and resize in a later test, are what
    // paint with it.
    s.BackColor(RED);
    EXPECT_EQ(s.pixel(0, 0), BLUE) << "setting the colour changes no pixel";
    s.Cls();
    const Picture screen = s.screen();
    const Picture image = s.Image();
    for (OleColor c : screen.pixels) EXPECT_EQ(c, RED);
    for (OleColor c : image.pixels) EXPECT_EQ(c, RED);
}

TEST(Surface, AutoRedrawDecidesWhetherTheImageRetainsTheDrawing) {
    Surface s(4, 4);
    // The order matters: this pixel is drawn before AutoRedraw is switched on, and switching it on
    // doesn't copy the screen into the image, so (0,0) stays white there while the screen keeps it
    // blue.
    s.Line(0, 0, 0, 0, BLUE);  // direct drawing: screen only
    s.AutoRedraw(true);
    s.Line(1, 1, 1, 1, RED);  // persistent drawing: image and screen
    const Picture image = s.Image();
    EXPECT_EQ(image.pixel(0, 0), COLOR_WHITE);
    EXPECT_EQ(image.pixel(1, 1), RED);
    EXPECT_EQ(s.pixel(0, 0), BLUE);
    EXPECT_EQ(s.pixel(1, 1), RED);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 4);
}

TEST(Surface, ResizeKeepsSharedPixelsAndFillsNewOnesWithTheBackColor) {
    Surface s(2, 2);
    s.Line(0, 0, 1, 1, BLUE);
    s.BackColor(RED);
    // One call tests both directions: 2x2 becomes 3x1, so column 2 is new and takes the back
    // colour, while row 1 is dropped and reading (0,1) afterwards is a Subscript error.
    s.resize(3, 1);
    EXPECT_EQ(s.width(), 3);
    EXPECT_EQ(s.height(), 1);
    EXPECT_EQ(s.pixel(0, 0), BLUE);
    EXPECT_EQ(s.pixel(1, 0), BLUE);
    EXPECT_EQ(s.pixel(2, 0), RED);
    EXPECT_EQ(errorKindOf([&] { s.pixel(0, 1); }), ErrorKind::Subscript);
    EXPECT_EQ(errorKindOf([&] { s.resize(-1, 5); }), ErrorKind::InvalidArgument);
    // Each side alone is 1048576, but together they ask for 2^40 pixels, so the limit has to hold
    // for the product and must not be computed in 32 bits.
    EXPECT_EQ(errorKindOf([&] { s.resize(1 << 20, 1 << 20); }), ErrorKind::InvalidArgument);
    EXPECT_EQ(s.width(), 3) << "a refused size changes nothing";
}

// ---- Variant -------------------------------------------------------------------

TEST(Variant, NumericConversions) {
    struct Case {
        Variant value;
        int32_t expected;
    };
    // True converts to -1, not 1, both as a boolean and as text, whatever the letter case. An
    // Empty variant gives 0, text may carry outer spaces, a sign or an exponent, and a fraction of
    // exactly one half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const Case cases[] = {
        {Variant::integer(-5), -5},
        {Variant::longInteger(70000), 70000},
        {Variant::boolean(true), -1},
        {Variant::boolean(false), 0},
        {Variant(), 0},
        {Variant::text("42"), 42},
        {Variant::text("  -17 "), -17},
        {Variant::text("+8"), 8},
        {Variant::text("2.5"), 2},  // half to even
        {Variant::text("3.5"), 4},
        {Variant::text("1e3"), 1000},
        {Variant::text("TRUE"), -1},
        {Variant::text("false"), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.toLong(), c.expected) << c.value.describe();
    }
}

TEST(Variant, ConversionFailures) {
    struct Case {
        Variant value;
        bool sixteenBit;
        ErrorKind kind;
    };
    // Text that is no complete number is a TypeMismatch; a proper number too large for the target
    // is an Overflow. Empty text belongs to the first kind, unlike the Empty variant above, which
    // converts to 0. 40000 overflows only the 16-bit target, whereas 3000000000 also exceeds the
    // 32-bit maximum of 2147483647.
    const Case cases[] = {
        {Variant::text(""), true, ErrorKind::TypeMismatch},
        {Variant::text("abc"), true, ErrorKind::TypeMismatch},
        {Variant::text("12px"), false, ErrorKind::TypeMismatch},
        {Variant::text("1.2.3"), false, ErrorKind::TypeMismatch},
        {Variant::text("#FF0000"), false, ErrorKind::TypeMismatch},
        {Variant::longInteger(32768), true, ErrorKind::Overflow},
        {Variant::longInteger(-32769), true, ErrorKind::Overflow},
        {Variant::text("40000"), true, ErrorKind::Overflow},
        {Variant::text("3000000000"), false, ErrorKind::Overflow},
        {Variant::array(CodeArray({1, 2})), true, ErrorKind::TypeMismatch},
    };
    for (const Case& c : cases) {
        // The flag picks the target width: toInteger for 16 bits, toLong for 32. The converted
        // value is dropped, as only the kind of error matters.
        EXPECT_EQ(errorKindOf([&] { c.sixteenBit ? c.value.toInteger() : c.value.toLong(); }), c.kind)
            << c.value.describe();
    }
    // The last values that still fit, next to the 32768 and -32769 refused in the table.
    EXPECT_EQ(Variant::longInteger(32767).toInteger(), 32767);
    EXPECT_EQ(Variant::longInteger(-32768).toInteger(), -32768);
    // The message must quote the offending value, so that a user can find it in the input.
    EXPECT_NE(errorMessageOf([] { Variant::text("40000").toInteger(); }).find("40000"), std::string::npos);
}

TEST(Variant, BooleanTextAndArrayConversions) {
    // Text is accepted as a boolean word or as a number, where anything but zero is true; other
    // words such as "yes" are refused and not taken as false.
    EXPECT_TRUE(Variant::text("True").toBoolean());
    EXPECT_TRUE(Variant::text("-1").toBoolean());
    EXPECT_TRUE(Variant::integer(2).toBoolean());
    EXPECT_FALSE(Variant::text("0").toBoolean());
    EXPECT_FALSE(Variant().toBoolean());
    EXPECT_EQ(errorKindOf([] { Variant::text("yes").toBoolean(); }), ErrorKind::TypeMismatch);

    EXPECT_EQ(Variant::boolean(true).toText(), "True");
    EXPECT_EQ(Variant::integer(-3).toText(), "-3");
    EXPECT_EQ(Variant().toText(), "");

    // Spaces around the elements are ignored and empty text is an empty array, but an empty
    // element between two commas is an error and does not become 0.
    EXPECT_EQ(Variant::text("65, 66,67").toArray(), CodeArray({65, 66, 67}));
    EXPECT_EQ(Variant::text("").toArray(), CodeArray());
    EXPECT_EQ(errorKindOf([] { Variant::text("1,,2").toArray(); }), ErrorKind::TypeMismatch);
    // There is no implicit wrapping: a single integer is not a one-element array. In the same way
    // asText accepts no integer, although toText would format it.
    EXPECT_EQ(errorKindOf([] { Variant::integer(1).toArray(); }), ErrorKind::TypeMismatch);
    EXPECT_EQ(errorKindOf([] { Variant::integer(1).asText(); }), ErrorKind::TypeMismatch);
}

// ---- PropertyBag and its file ------------------------------------------------------

TEST(PropertyBag, ReadsDefaultsForAbsentKeysAndKeepsFirstWriteOrder) {
    PropertyBag bag;
    bag.WriteProperty("b", Variant::integer(1));
    bag.WriteProperty("a", Variant::text("x"));
    // Rewriting "b" changes its value and even its type but not its position, so the bag still has
    // two entries with "b" first.
    bag.WriteProperty("b", Variant::boolean(true));  // replaced in place
    ASSERT_EQ(bag.size(), 2u);
    EXPECT_EQ(bag.entries()[0].first, "b");
    EXPECT_EQ(bag.entries()[0].second, Variant::boolean(true));
    EXPECT_EQ(bag.entries()[1].first, "a");
    EXPECT_EQ(bag.ReadProperty("missing", Variant::integer(7)), Variant::integer(7));
    EXPECT_TRUE(bag.ReadProperty("missing").isEmpty());
    EXPECT_EQ(bag.ReadProperty("A", Variant::integer(0)), Variant::integer(0)) << "keys are exact";
}

TEST(BagFile, JsonKeepsTypesOrderAndLatin1Text) {
    PropertyBag bag;
    // The literal is split because a hex escape takes every hex digit that follows: joined up,
    // \xDF and the letter e would be read as the single escape \xDFe.
    bag.WriteProperty("zText", Variant::text("Gr\xFC\xDF"
                                             "e"));  // ISO-8859-1 "Grüße"
    bag.WriteProperty("aFlag", Variant::boolean(false));
    bag.WriteProperty("mShort", Variant::integer(-32768));
    // 16777215 lies outside the 16-bit range on purpose. The file stores no width, so a long
    // integer with a small value such as 30 would be read back as a 16-bit one and the round trip
    // would not keep its type.
    bag.WriteProperty("bLong", Variant::longInteger(16777215));
    bag.WriteProperty("cList", Variant::array(CodeArray({1, 255})));
    bag.WriteProperty("dNone", Variant());

    const std::string json = bagToJson(bag);
    // The keys were written in an order that is not alphabetical, so a JSON writer that sorts its
    // keys fails here.
    EXPECT_LT(json.find("zText"), json.find("aFlag")) << json;
    EXPECT_LT(json.find("aFlag"), json.find("mShort")) << json;
    EXPECT_NE(json.find("\"Gr\xC3\xBC\xC3\x9F"
                        "e\""),
              std::string::npos)
        << "UTF-8 in the file: " << json;
    EXPECT_NE(json.find("\"aFlag\": false"), std::string::npos) << json;

    const PropertyBag back = bagFromJson(json);
    EXPECT_EQ(back, bag);
}

TEST(BagFile, ReadingDecidesIntegerWidthByValue) {
    // A number takes the 16-bit type when it fits and the 32-bit type otherwise. 30.0 is whole and
    // so counts as an integer, while the quoted "30" stays text.
    const PropertyBag bag = bagFromJson(R"({"a": 30, "b": 40000, "c": "30", "d": true, "e": 30.0})");
    EXPECT_EQ(bag.ReadProperty("a"), Variant::integer(30));
    EXPECT_EQ(bag.ReadProperty("b"), Variant::longInteger(40000));
    EXPECT_EQ(bag.ReadProperty("c"), Variant::text("30"));
    EXPECT_EQ(bag.ReadProperty("d"), Variant::boolean(true));
    EXPECT_EQ(bag.ReadProperty("e"), Variant::integer(30));

    // The 16-bit edges.
    const PropertyBag edges = bagFromJson(R"({"a": 32767, "b": -32768, "c": 32768, "d": -32769})");
    EXPECT_EQ(edges.ReadProperty("a"), Variant::integer(32767));
    EXPECT_EQ(edges.ReadProperty("b"), Variant::integer(-32768));
    EXPECT_EQ(edges.ReadProperty("c"), Variant::longInteger(32768));
    EXPECT_EQ(edges.ReadProperty("d"), Variant::longInteger(-32769));
}

TEST(BagFile, BadDocumentsAreClearErrorsNamingTheSource) {
    struct Case {
        const char* json;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"{\"azMargin\": 30", ErrorKind::Io},
        {"not json", ErrorKind::Io},
        {"[1, 2]", ErrorKind::TypeMismatch},
        {"\"azCode\"", ErrorKind::TypeMismatch},
        {R"({"azMargin": 1.5})", ErrorKind::TypeMismatch},
        {R"({"azMargin": {"x": 1}})", ErrorKind::TypeMismatch},
        {R"({"azCode": "\u20ac"})", ErrorKind::TypeMismatch},
        {R"({"azMargin": 99999999999})", ErrorKind::Overflow},
    };
    for (const Case& c : cases) {
        std::string message;
        try {
            // The second argument is only a label for the source; no file of that name is needed,
            // and each error message must contain it.
            bagFromJson(c.json, "saved.json");
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.json << ": " << e.what();
            message = e.what();
        }
        EXPECT_NE(message.find("saved.json"), std::string::npos) << message;
    }
}

TEST_F(TempDir, BagFilesSaveAndLoad) {
    PropertyBag bag;
    bag.WriteProperty("azCode", Variant::text("HELLO"));
    bag.WriteProperty("azMargin", Variant::integer(12));
    const std::string file = (dir / "form.json").string();
    saveBag(bag, file);
    EXPECT_EQ(loadBag(file), bag);
    // saveBag must leave just the finished file, with no temporary file beside it.
    EXPECT_EQ(names(), std::vector<std::string>{"form.json"});

    const std::string missing = (dir / "nothing.json").string();
    const std::string message = errorMessageOf([&] { loadBag(missing); });
    EXPECT_NE(message.find("nothing.json"), std::string::npos);
    EXPECT_NE(message.find("No such file"), std::string::npos) << message;
    EXPECT_EQ(errorKindOf([&] { loadBag(missing); }), ErrorKind::Io);
}

// ---- Atomic writes ------------------------------------------------------------------

TEST_F(TempDir, AtomicWriteReplacesAnExistingFile) {
    const fs::path file = dir / "out.bin";
    // The first content is 21 bytes and the second 6, so overwriting in place without truncating
    // would leave a tail of the old text and fail the comparison.
    writeFileAtomically(file.string(), "first version, longer");
    writeFileAtomically(file.string(), "second");
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"}) << "no temporary file left";
}

// Root writes through permission bits: under root the write runs in a
// forked child that has become an unprivileged user, so the check is
// guarded where CI runs.
TEST_F(TempDir, AtomicWriteRefusesAReadOnlyFile) {
    constexpr uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    const fs::path file = dir / "kept.bin";
    writeFileAtomically(file.string(), "original");
    if (root) {
        // The folder changes owner along with the file, so the child may create and rename entries
        // in it. Otherwise the write could fail on the folder's permissions and the test would
        // pass without the file's read-only mode being looked at.
        ASSERT_EQ(::chown(dir.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
    }
    // Set after the first write, which needs the file writable. Replacing a file by rename asks
    // for write permission on the folder, not on the file, so the refusal has to come from the
    // writer checking the target itself.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (!root) {
        EXPECT_EQ(errorKindOf([&] { writeFileAtomically(file.string(), "new"); }), ErrorKind::Io);
    } else {
        // The child works on a copy of the process, where a failed expectation would be lost to
        // the parent, so it reports through its exit code. It leaves by _exit so that no test
        // cleanup or exit handler runs a second time.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The user id must be changed last: once it is given up, the process has no right left
            // to change its groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
            const std::string message = errorMessageOf([&] { writeFileAtomically(file.string(), "new"); });
            ::_exit(message.find("Permission denied") != std::string::npos ? 0 : 1);
        }
        int status = -1;
        // The parent waits before it looks at the file, so the child's attempt is over when the
        // content and the folder listing are checked.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused as read-only, 3: could not drop privileges";
    }
    EXPECT_EQ(readFile(file), "original");
    EXPECT_EQ(names(), std::vector<std::string>{"kept.bin"});
}

TEST_F(TempDir, AtomicWriteIntoAMissingFolderLeavesNothing) {
    const fs::path file = dir / "no-such-folder" / "out.bin";
    const std::string message = errorMessageOf([&] { writeFileAtomically(file.string(), "data"); });
    // The message has to name the target the caller asked for, not a temporary name.
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    EXPECT_EQ(errorKindOf([&] { writeFileAtomically(file.string(), "data"); }), ErrorKind::Io);
    // The missing parent folder must not be created along the way either.
    EXPECT_TRUE(names().empty());
}

TEST_F(TempDir, FailedReplacementLeavesTheExistingTargetUntouched) {
    // A non-empty folder in the target's place: the final rename fails.
    const fs::path target = dir / "taken";
    fs::create_directories(target);
    std::ofstream(target / "keep.txt") << "kept";
    EXPECT_EQ(errorKindOf([&] { writeFileAtomically(target.string(), "data"); }), ErrorKind::Io);
    EXPECT_EQ(names(), std::vector<std::string>{"taken"}) << "the temporary file was removed";
    // The folder standing in the target's place must keep its content: a failed replacement may
    // not clear the way by deleting first.
    EXPECT_EQ(readFile(target / "keep.txt"), "kept");
}

// Writers of one target at once, each with a writer of its own as separate
// runs have, replacing it over and over: every write succeeds, the file
// holds one whole version, and no temporary file is left.  Groups (a file
// and its settings) race the same way.
TEST_F(TempDir, ConcurrentWritersOfOneTargetAllSucceed) {
    const std::string target = (dir / "same.bin").string();
    const std::string settings = (dir / "same.json").string();
    // 12 threads with 40 writes each make 480 rounds; the six even threads replace the single
    // file, the six odd ones the file together with its settings.
    constexpr int THREADS = 12, WRITES = 40;
    // One slot per thread, sized before any thread starts and never resized, so the threads need
    // no lock. The slots are read only after the joins.
    std::vector<std::string> errors(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running; the rest is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < WRITES; ++i) {
                const std::string bytes = "version " + std::to_string(t) + "." + std::to_string(i);
                try {
                    // Made anew in every round, so that no state is shared between rounds or
                    // threads and coordination can only happen through the file system.
                    FileWriter writer;
                    if (t % 2 == 0) {
                        writer.write(target, bytes);
                    } else {
                        writer.writeTogether({{target, bytes}, {settings, bytes}});
                    }
                } catch (const std::exception& e) {
                    // Errors are collected as text because an exception leaving a thread function
                    // would end the whole program.
                    errors[static_cast<std::size_t>(t)] += std::string(e.what()) + "\n";
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& e : errors) EXPECT_EQ(e, "");
    // rfind with position 0 tests for a prefix. Which writer comes last is not determined, so the
    // exact version can't be expected.
    EXPECT_EQ(readFile(target).rfind("version ", 0), 0u) << readFile(target);
    EXPECT_EQ(names(), (std::vector<std::string>{"same.bin", "same.json"}));
}

// A temporary name nobody holds a lock on is what a killed writer left
// (".k" + 10 characters + ".tmp"); the next writer in the folder removes
// it, and leaves alone a temporary file a live writer holds, whatever does
// not match the pattern, and names in other folders.
TEST_F(TempDir, LeftTemporariesAreRemovedByTheNextWriterInTheFolder) {
    fs::create_directory(dir / "other");
    // Only the first two names should go. The third fits the pattern but gets locked below; the
    // others have nine characters instead of ten, an extra suffix, a capital K, or lie in another
    // folder.
    for (const char* name : {".k0123456789.tmp", ".kabcdefghij.tmp", ".kheld000000.tmp", ".k012345678.tmp",
                             ".k0123456789.tmp.bak", ".K0123456789.tmp", "other/.k0123456789.tmp"}) {
        std::ofstream(dir / name) << "left";
    }
    // The name fits the pattern (ten characters between .k and .tmp), but it belongs to a folder,
    // which must survive.
    fs::create_directory(dir / ".kfolder0000.tmp");
    const int held = ::open((dir / ".kheld000000.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, not to the process. The writer opens the
    // file for itself and so meets this lock as it would one held by another process, which lets
    // the test play the live writer without forking.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // No separate cleanup call is made: an ordinary write into the folder has to do the removal.
    writeFileAtomically((dir / "new.bin").string(), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{".K0123456789.tmp", ".k012345678.tmp", ".k0123456789.tmp.bak",
                                                 ".kfolder0000.tmp", ".kheld000000.tmp", "new.bin", "other"}));
    EXPECT_TRUE(fs::exists(dir / "other/.k0123456789.tmp"));
    ::close(held);
}

// The folder of a file is found by its path at every write: a folder
// removed and made again is written into, and one moved away is not
// written through its old descriptor (the write fails, naming the folder).
TEST_F(TempDir, AWriterFollowsItsFolderByPath) {
    fs::create_directory(dir / "out");
    // One writer serves all three writes, so whatever it remembers about the folder is out of date
    // after each rename below.
    FileWriter writer(FileWriter::Sync::AtEnd);
    writer.write((dir / "out/1.bin").string(), "one");
    fs::rename(dir / "out", dir / "moved");
    // Same path, but a different folder from the one that received 1.bin; the second write must
    // land in this one.
    fs::create_directory(dir / "out");
    writer.write((dir / "out/2.bin").string(), "two");
    fs::rename(dir / "out", dir / "moved again");
    // This time "out" is not made again. Writing through a descriptor kept from before would
    // succeed and put 3.bin into "moved again", so an error is the only right result.
    const std::string message = errorMessageOf([&] { writer.write((dir / "out/3.bin").string(), "three"); });
    EXPECT_NE(message.find("the folder " + (dir / "out").string() + " does not exist"), std::string::npos) << message;
    // By now both folders that were written to have other names; finishing must still succeed, as
    // an exception here would fail the test.
    writer.finish();
    EXPECT_EQ(readFile(dir / "moved/1.bin"), "one");
    EXPECT_EQ(readFile(dir / "moved again/2.bin"), "two");
    EXPECT_EQ(names(), (std::vector<std::string>{"moved", "moved again"}));
}

// ---- BMP -------------------------------------------------------------------------

using kestrin::test::le16;
using kestrin::test::le32;

TEST(Bmp, HeadersRowOrderAndPaddingForEveryRowLength) {
    // Widths 1 to 5 have 3, 6, 9, 12 and 15 bytes of pixels per row, which covers every padding
    // length: 1, 2, 3, 0 and again 1 byte.
    for (int32_t width = 1; width <= 5; ++width) {
        // Pixels are stored row by row from the top, so index 0 is top-left and index width starts
        // the second, here the bottom, row.
        Picture p{width, 2, std::vector<OleColor>(static_cast<std::size_t>(width) * 2, COLOR_WHITE)};
        p.pixels[0] = oleColor(0x11, 0x22, 0x33);                                // top-left
        p.pixels[static_cast<std::size_t>(width)] = oleColor(0x44, 0x55, 0x66);  // bottom-left
        const std::string b = encodeBmp(p);
        // Rounds the row up to a multiple of four: for width 2, (6 + 3) / 4 * 4 = 8 in integer
        // arithmetic.
        const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
        // 54 bytes of headers, 14 for the file and 40 for the image, come before the two padded
        // rows.
        ASSERT_EQ(b.size(), 54 + 2 * rowBytes) << width;
        EXPECT_EQ(b.substr(0, 2), "BM");
        EXPECT_EQ(le32(b, 2), b.size());
        EXPECT_EQ(le32(b, 10), 54u);
        EXPECT_EQ(le32(b, 14), 40u);
        EXPECT_EQ(le32(b, 18), static_cast<uint32_t>(width));
        EXPECT_EQ(le32(b, 22), 2u) << "positive height: rows bottom-up";
        EXPECT_EQ(le16(b, 26), 1u);
        EXPECT_EQ(le16(b, 28), 24u);
        EXPECT_EQ(le32(b, 30), 0u);
        EXPECT_EQ(le32(b, 34), 2 * rowBytes);
        // First stored row is the bottom row, pixels as blue, green, red.
        EXPECT_EQ(b.substr(54, 3), "\x66\x55\x44");
        // The second stored row is the top one. Three different channel values in each marked
        // pixel reveal both swapped rows and a swapped red and blue.
        EXPECT_EQ(b.substr(54 + rowBytes, 3), "\x33\x22\x11");
        // Padding must be zero and not leftover memory, so that equal pictures give equal files;
        // for width 4 the loop has nothing to check.
        for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < rowBytes; ++pad) {
            EXPECT_EQ(b[54 + pad], '\0');
            EXPECT_EQ(b[54 + rowBytes + pad], '\0');
        }
    }
}

TEST_F(TempDir, SavePictureWritesTheBmpBytes) {
    const Picture p{2, 1, {RED, BLUE}};
    const fs::path file = dir / "pic.bmp";
    SavePicture(p, file.string());
    EXPECT_EQ(readFile(file), encodeBmp(p));
}

// ---- Site ---------------------------------------------------------------------------

namespace {

// Logs the name of each callback in the order of arrival, so one comparison checks which events
// came, how often and in what sequence.
struct Recorder : UserControl {
    std::vector<std::string> events;
    void Initialize() override { events.push_back("Initialize"); }
    void Paint() override { events.push_back("Paint"); }
    void ReadProperties(PropertyBag&) override { events.push_back("ReadProperties"); }
    void WriteProperties(PropertyBag&) override { events.push_back("WriteProperties"); }
};

}  // namespace

TEST(Site, DeliversEventsAndTurnsRefreshIntoPaint) {
    Site site;
    Recorder control;
    // Attaching raises Initialize by itself, which is why it heads the expected list although the
    // test never raises it.
    site.attach(control);
    PropertyBag bag;
    site.raiseReadProperties(bag);
    site.raisePaint();
    // Refresh must reach the control as a further Paint, hence two in a row in the expected list.
    site.Refresh();
    site.raiseWriteProperties(bag);
    EXPECT_EQ(control.events, (std::vector<std::string>{"Initialize", "ReadProperties", "Paint", "Paint",
                                                        "WriteProperties"}));
    Recorder other;
    // A site holds one control at a time; a second is refused while the first is attached.
    EXPECT_EQ(errorKindOf([&] { site.attach(other); }), ErrorKind::InvalidArgument);
    site.detach(control);
    // With the control detached, Refresh has no one to paint: it must not fail, and the log stays
    // at five events.
    site.Refresh();
    EXPECT_EQ(control.events.size(), 5u);
}

TEST(Site, OuterSizeIsStoredAsGivenAndSizesTheSurface) {
    Site site(50, 40, false);
    EXPECT_FALSE(site.UserMode());
    EXPECT_EQ(site.Width(), 50.0f);
    site.Height(200.4f);
    // A negative size is accepted and read back unchanged, but the surface can't follow it and
    // gets width 0; likewise the height 200.4 is kept as given while the surface takes 200 whole
    // pixels.
    site.Width(-3.0f);
    EXPECT_EQ(site.Height(), 200.4f);
    EXPECT_EQ(site.Width(), -3.0f);
    EXPECT_EQ(site.surface().height(), 200);
    EXPECT_EQ(site.surface().width(), 0);
    // Too large for a surface. The size must be stored only once the surface has accepted it, or
    // the getter would report a width that was never applied.
    EXPECT_EQ(errorKindOf([&] { site.Width(1e9f); }), ErrorKind::InvalidArgument);
    EXPECT_EQ(site.Width(), -3.0f) << "a refused size changes nothing";
}
