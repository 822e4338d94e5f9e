// Bad inputs, end to end: every one gets a typed error whose text says what
// happened, and none leaves a partial file or damages an existing one.
// Through the library, the control's file output, its settings files and
// the kestrin command.
#include <gtest/gtest.h>
#include <png.h>

#include <signal.h>
#include <sys/sysmacros.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <cstring>
#include <memory>
#include <random>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kestrin/control/rkestrin.h"
#include "kestrin/core/error.h"
#include "kestrin/kestrin.h"
#include "kestrin/runtime/bag_file.h"
#include "support/decode.h"
#include "support/expect.h"
#include "support/files.h"

namespace fs = std::filesystem;
using namespace kestrin;
using kestrin::testing::expectRaised;
using kestrin::testing::Raised;
using kestrin::testing::raisedBy;

namespace {

// ---- files ------------------------------------------------------------------

// A fresh folder per test, removed afterwards.
class ScratchFolder {
public:
    // mkdtemp writes the final name over the X characters, so it needs a string it may change, and
    // pattern holds the real path afterwards. The folder is open to its owner alone, which is why
    // tests that switch to another user widen its permissions first.
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "kestrin-bad-input-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchFolder() {
        // The calls here take an error code, so a folder that is already gone or cannot be changed
        // does not throw out of the destructor.
        std::error_code ec;
        // Give back write permission that a test took away, then remove.
        for (const auto& e : fs::recursive_directory_iterator(path_, ec)) {
            // Deleting an entry needs write permission on the folder that holds it, not on the
            // entry itself, so plain files are left alone. A folder gets its permission back
            // before the iterator steps into it.
            if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }
    // Gives a string because the names go on to C functions and into argument lists.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + name);
}

using test::readFile;

// Every entry below a folder with its content ("<dir>" for folders,
// "<special>" for FIFOs and devices), to
// show that a failed write left nothing behind and changed nothing.
using Listing = std::map<std::string, std::string>;

// Names are relative to the folder and the map sorts them, so two listings compare equal whatever
// order the directory returns. Permissions are not part of a listing; tests that care about them
// ask modeOf as well.
Listing listing(const fs::path& folder) {
    Listing l;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).string();
        // Only regular files are read: a FIFO may never end.
        l[name] = e.is_directory() ? "<dir>" : e.is_regular_file() ? readFile(e.path().string()) : "<special>";
    }
    return l;
}

// Shows sizes instead of contents, since some of the files hold several megabytes.
std::string show(const Listing& l) {
    std::string s;
    for (const auto& [name, content] : l) s += "  " + name + " (" + std::to_string(content.size()) + " bytes)\n";
    return s.empty() ? "  (empty)\n" : s;
}

// ---- the library --------------------------------------------------------------

struct Refusal {
    // Names the case in failure messages and, through PrintTo, in the parameter that the test
    // runner prints.
    const char* what;
    std::string message;
    // Runs on fresh EncodeOptions, so a case states just what differs from the defaults.
    std::function<void(EncodeOptions&)> set;
    ErrorKind kind;
    const char* says;  // a part of the error text: the figure or the setting
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. Without it the runner would print the raw bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

// Stands in for "leave the options alone". An empty std::function would not do, as calling it
// throws bad_function_call.
void noChange(EncodeOptions&) {}

class LibraryRefusal : public ::testing::TestWithParam<Refusal> {};

// The kind and a part of the text are both compared. The text is what tells apart two refusals of
// the same kind, such as a counter and an index that are out of range.
TEST_P(LibraryRefusal, IsATypedErrorThatSaysWhatHappened) {
    const Refusal& c = GetParam();
    EncodeOptions o;
    c.set(o);
    expectRaised(raisedBy([&] { (void)encode(c.message, o); }), c.kind, c.says, c.what);
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, LibraryRefusal,
    ::testing::Values(
        // Nothing to encode.
        Refusal{"empty message", "", noChange, ErrorKind::EmptyMessage, "empty message"},
        Refusal{"a message that the escapes empty", "~", noChange, ErrorKind::EmptyMessage, "empty message"},
        Refusal{"empty message, binary encoder", "", [](EncodeOptions& o) { o.encoding = ENC_BINARY; },
                ErrorKind::EmptyMessage, "empty message"},
        Refusal{"empty CodeBinary", "TEXT", [](EncodeOptions& o) { o.useBinary = true; }, ErrorKind::EmptyMessage,
                "empty message"},
        // Markers alone: a reader returns nothing from such a symbol.
        Refusal{"only an ECI", "~E000899", noChange, ErrorKind::EmptyMessage, "only FNC1 or ECI"},
        Refusal{"only FNC1", "~F", noChange, ErrorKind::EmptyMessage, "only FNC1 or ECI"},
        Refusal{"FNC1 and ECI 0 only", "~F~E000000", noChange, ErrorKind::EmptyMessage, "only FNC1 or ECI"},
        Refusal{"only an ECI, in a structured-append symbol", "~E000026",
                [](EncodeOptions& o) {
                    o.structuredAppend.enabled = true;
                    o.structuredAppend.counter = 2;
                },
                ErrorKind::EmptyMessage, "only FNC1 or ECI"},
        // Too long.
        Refusal{"too long for every row", std::string(4000, 'A'), noChange, ErrorKind::MessageTooLong,
                "20000 data bits"},
        Refusal{"too long for every row at 99%", std::string(400, 'A'),
                [](EncodeOptions& o) { o.errorCorrectionLevel = 99; }, ErrorKind::MessageTooLong, "99%"},
        Refusal{"too long for one Binary Shift run", std::string(2100, '\xff'),
                [](EncodeOptions& o) { o.encoding = ENC_BINARY; }, ErrorKind::MessageTooLong, "2100 bytes"},
        Refusal{"too long for the forced row", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                [](EncodeOptions& o) { o.autoConfigurate = false; }, ErrorKind::MessageTooLong, "15x15 compact"},
        Refusal{"too long for every compact row", std::string(200, 'A'),
                [](EncodeOptions& o) { o.configurationType = CONFIGURATION_COMPACT; }, ErrorKind::MessageTooLong,
                "27x27 compact"},
        Refusal{"ConfigurationType 3", std::string(200, 'A'), [](EncodeOptions& o) { o.configurationType = 3; },
                ErrorKind::InvalidArgument, "ConfigurationType 3"},
        Refusal{"ConfigurationType -1", "A", [](EncodeOptions& o) { o.configurationType = -1; },
                ErrorKind::InvalidArgument, "ConfigurationType -1"},
        Refusal{"ConfigurationType 3 with a forced row", "A",
                [](EncodeOptions& o) {
                    o.configurationType = 3;
                    o.autoConfigurate = false;
                },
                ErrorKind::InvalidArgument, "ConfigurationType 3"},
        Refusal{"a text of exactly 32767 characters", std::string(32767, 'A'), noChange, ErrorKind::MessageTooLong,
                "163835 data bits"},
        Refusal{"a text over 32767 characters", std::string(32768, 'A'), noChange, ErrorKind::Overflow, "32768"},
        // Settings out of range.
        Refusal{"ErrorCorrectionLevel 100", "A", [](EncodeOptions& o) { o.errorCorrectionLevel = 100; },
                ErrorKind::InvalidArgument, "ErrorCorrectionLevel 100"},
        Refusal{"ErrorCorrectionLevel 32767", "A", [](EncodeOptions& o) { o.errorCorrectionLevel = 32767; },
                ErrorKind::InvalidArgument, "ErrorCorrectionLevel 32767"},
        Refusal{"ErrorCorrectionLevel -1", "A", [](EncodeOptions& o) { o.errorCorrectionLevel = -1; },
                ErrorKind::InvalidArgument, "ErrorCorrectionLevel -1"},
        Refusal{"PreferredConfiguration 36", "A", [](EncodeOptions& o) { o.preferredConfiguration = 36; },
                ErrorKind::InvalidArgument, "PreferredConfiguration 36"},
        Refusal{"PreferredConfiguration 32767", "A", [](EncodeOptions& o) { o.preferredConfiguration = 32767; },
                ErrorKind::InvalidArgument, "PreferredConfiguration 32767"},
        Refusal{"rune 256", "A", [](EncodeOptions& o) { o.rune = 256; }, ErrorKind::InvalidArgument, "rune 256"},
        Refusal{"structured-append counter 0", "A",
                [](EncodeOptions& o) {
                    o.structuredAppend.enabled = true;
                    o.structuredAppend.counter = 0;
                },
                ErrorKind::InvalidArgument, "counter 0"},
        Refusal{"structured-append counter 27", "A",
                [](EncodeOptions& o) {
                    o.structuredAppend.enabled = true;
                    o.structuredAppend.counter = 27;
                },
                ErrorKind::InvalidArgument, "counter 27"},
        Refusal{"structured-append index 0", "A",
                [](EncodeOptions& o) {
                    o.structuredAppend.enabled = true;
                    o.structuredAppend.index = 0;
                },
                ErrorKind::InvalidArgument, "index 0"},
        Refusal{"structured-append index above the counter", "A",
                [](EncodeOptions& o) {
                    o.structuredAppend.enabled = true;
                    o.structuredAppend.index = 3;
                    o.structuredAppend.counter = 2;
                },
                ErrorKind::InvalidArgument, "index 3"},
        Refusal{"a FileId with a space", "A",
                [](EncodeOptions& o) {
                    o.structuredAppend.enabled = true;
                    o.structuredAppend.fileId = "A B";
                },
                ErrorKind::InvalidArgument, "'A B'"},
        Refusal{"reader initialisation in a row that cannot flag it", "A",
                [](EncodeOptions& o) {
                    o.readerInitialization = true;
                    o.preferredConfiguration = CONFIGURATION_131X131;
                },
                ErrorKind::InvalidArgument, "131x131"},
        Refusal{"a CodeBinary element above 255 for the text encoder", "",
                [](EncodeOptions& o) {
                    o.useBinary = true;
                    o.codeBinary = CodeArray({65, 300});
                },
                ErrorKind::InvalidArgument, "code 300 at position 1"},
        Refusal{"a negative CodeBinary element for the text encoder", "",
                [](EncodeOptions& o) {
                    o.useBinary = true;
                    o.codeBinary = CodeArray({-1});
                },
                ErrorKind::InvalidArgument, "code -1"},
        Refusal{"a CodeBinary array that starts above index 0", "",
                [](EncodeOptions& o) {
                    o.useBinary = true;
                    o.codeBinary = CodeArray(1, {65});
                },
                ErrorKind::Subscript, "index 1"},
        // Tilde escapes that cannot stand.
        Refusal{"a negative byte escape", "A~d-01", noChange, ErrorKind::InvalidArgument, "'~d-01'"},
        Refusal{"a negative ECI escape", "A~E-00001", noChange, ErrorKind::InvalidArgument, "'~E-00001'"}));

// Incomplete escapes are not errors: the tilde is dropped and the rest is
// encoded as it stands, so the symbol still carries every other character.
struct Lenient {
    const char* message;
    // A std::string and not a C string, because one expected result contains a zero byte that
    // would end a C string early.
    std::string reads;
};

void PrintTo(const Lenient& c, std::ostream* os) { *os << c.message; }

class LenientEscape : public ::testing::TestWithParam<Lenient> {};

TEST_P(LenientEscape, EncodesTheTextWithoutTheTilde) {
    const Lenient& c = GetParam();
    // The symbol is decoded again, so the comparison is about what a reader gets and not about
    // what the encoder believes it wrote.
    const test::Decoded d = test::decode(encode(c.message));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.bytes, c.reads) << test::hexBytes(d.bytes);
}

// In "~~~" the first two tildes make one literal tilde and the lone third one is dropped. "~d"
// followed by letters gives the zero byte, and "~d999" gives 0xFF, the largest byte. The zero byte
// needs the explicit length of 2, since "X\0" read as a C string is just "X". The command line
// refuses several of these escapes; the CommandLine cases cover that.
INSTANTIATE_TEST_SUITE_P(BadInputs, LenientEscape,
                         ::testing::Values(Lenient{"A~", "A"}, Lenient{"~x", "x"}, Lenient{"AB~d12", "ABd12"},
                                           Lenient{"AB~E1234", "ABE1234"}, Lenient{"~~~", "~"},
                                           Lenient{"X~dABC", std::string("X\0", 2)},
                                           Lenient{"X~d999", "X\xff"}));

// With UseBinary the processed text is not encoded, so escapes that the
// text would refuse do not stop the CodeBinary encoding; the placeholder
// of a marker-only text is data for the binary encoder.
TEST(BadInputs, TextThatIsNotEncodedCannotFailTheEncoding) {
    // Each row pairs a text that would fail if it were encoded with settings under which it is
    // not. The last row has no CodeBinary in use: there the binary encoder takes the processed
    // text, and the FNC1 marker leaves "0" as data.
    const struct {
        const char* what;
        std::string code;
        bool useBinary;
        int16_t encoding;
        std::string reads;
    } cases[] = {
        {"a negative byte escape, UseBinary", "~d-01", true, ENC_NORMAL, "AB"},
        {"a negative ECI escape, UseBinary", "~E-00001", true, ENC_NORMAL, "AB"},
        {"a negative byte escape, UseBinary and the binary encoder", "~d-01", true, ENC_BINARY, "AB"},
        {"only an ECI, UseBinary", "~E000899", true, ENC_NORMAL, "AB"},
        {"only FNC1, binary encoder", "~F", false, ENC_BINARY, "0"},
    };
    for (const auto& c : cases) {
        EncodeOptions o;
        o.useBinary = c.useBinary;
        // Set in the last row too, where useBinary is false, so that row also shows that the array
        // is ignored then.
        o.codeBinary = CodeArray({65, 66});
        o.encoding = c.encoding;
        test::Decoded d;
        // Decoding happens inside the lambda, so an error from encode is caught and reported with
        // the name of its case. The ASSERT that follows has to come before d is looked at.
        const Raised r = raisedBy([&] { d = test::decode(encode(c.code, o)); });
        ASSERT_FALSE(r.raised) << c.what << ": " << r.text;
        ASSERT_TRUE(d.ok) << c.what << ": " << d.error;
        EXPECT_EQ(d.bytes, c.reads) << c.what;
    }
}

TEST(BadInputs, AFailedEncodingKeepsTheControlsLastSymbol) {
    RKestrin c;
    // The trailing FNC1 gives the first symbol a marker, so the later comparison of controlChars
    // has something that could get lost.
    c.code("FIRST~F");
    c.encodeBitmap();
    const auto before = c.bitmap();
    const int16_t selected = c.selectedConfiguration();
    const ControlChars marks = c.controlChars();
    // Too long, an escape refused, only markers: the last symbol, its
    // configuration and its markers stay.
    for (const std::string& code : {std::string(4000, 'A') + "~F", std::string("A~d-01~E000003"),
                                    std::string("~F~E000026")}) {
        c.code(code);
        EXPECT_TRUE(raisedBy([&] { c.encodeBitmap(); }).raised) << code.substr(0, 20);
        // Compares pointers and not pixels: the control must still hold the very same picture, and
        // a new one with equal content would fail.
        EXPECT_EQ(c.bitmap(), before);
        EXPECT_EQ(c.selectedConfiguration(), selected);
        EXPECT_EQ(c.controlChars(), marks);
    }
    // Two null pointers would also have compared equal in the loop; this rules out a first
    // encoding that produced no picture.
    ASSERT_NE(before, nullptr);
}

// ---- the control's file output --------------------------------------------------

// The symbol written over a file that holds this.
const std::string OLD = "an existing file";

TEST(BadOutput, IntoAMissingFolderWritesNothing) {
    ScratchFolder scratch;
    RKestrin c;
    // The name has no extension and the error is expected to show ".bmp", which saveToBMP adds.
    // The empty listing afterwards also shows that the missing folder was not created on the way.
    const std::string name = scratch / "missing/symbol";
    expectRaised(raisedBy([&] { c.saveToBMP(name); }), ErrorKind::Io, name + ".bmp", "missing folder");
    EXPECT_TRUE(listing(scratch.path()).empty()) << show(listing(scratch.path()));
}

// Root writes through permission bits, so under root the write runs in a
// forked child that has become an unprivileged user.
TEST(BadOutput, IntoAReadOnlyFolderLeavesTheFileThere) {
    ScratchFolder scratch;
    const bool root = ::geteuid() == 0;
    constexpr uid_t nobody = 65534;
    const std::string folder = scratch / "readonly";
    fs::create_directory(folder);
    writeFile(folder + "/symbol.bmp", OLD);
    if (root) {
        // The scratch folder is closed to other users, so the child could not even reach the
        // folder inside it. Execute permission is enough to pass through.
        fs::permissions(scratch.path(),
                        fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        // With the child's user as owner, the owner bits set below are the ones that apply to it.
        // Owned by root, the test would depend on the bits for others instead.
        ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown((folder + "/symbol.bmp").c_str(), nobody, nobody), 0);
    }
    // The permissions come last, after the file is written and handed over, and the listing is
    // taken once they are in place.
    fs::permissions(folder + "/symbol.bmp", fs::perms::owner_read);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const Listing before = listing(scratch.path());
    // The control is created inside the lambda, so in the root case the whole attempt happens in
    // the child after its change of user.
    const auto attempt = [&] {
        RKestrin c;
        return raisedBy([&] { c.saveToBMP(folder + "/symbol"); });
    };
    if (!root) {
        expectRaised(attempt(), ErrorKind::Io, "Permission denied", "read-only folder");
    } else {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The order counts: once setuid has given up root, the process may no longer change
            // its groups. _exit is used because exit would run the test runner's own exit handlers
            // and flush its buffers a second time.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
            // A failed expectation in the child would not reach the parent's test result, so the
            // outcome travels in the exit status, which the parent decodes in its message.
            const Raised r = attempt();
            ::_exit(!r.raised                                                                          ? 1
                    : r.kind == ErrorKind::Io && r.text.find("Permission denied") != std::string::npos ? 0
                                                                                                       : 2);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: no error, 2: not a permission error, 3: could not drop privileges";
    }
    EXPECT_EQ(listing(scratch.path()), before) << show(listing(scratch.path()));
}

TEST(BadOutput, OntoAFolderLeavesTheFolderAsItWas) {
    ScratchFolder scratch;
    RKestrin c;
    fs::create_directory(scratch / "symbol.bmp");
    // The file inside makes the folder non-empty, and its content is part of the listing, so
    // damage below the target would show as well.
    writeFile(scratch / "symbol.bmp/inside", OLD);
    const Listing before = listing(scratch.path());
    expectRaised(raisedBy([&] { c.saveToBMP(scratch / "symbol"); }), ErrorKind::Io, "symbol.bmp", "folder");
    EXPECT_EQ(listing(scratch.path()), before) << show(listing(scratch.path()));
}

TEST(BadOutput, ThroughAFileWhereAFolderShouldBe) {
    ScratchFolder scratch;
    RKestrin c;
    writeFile(scratch / "plain", OLD);
    const Listing before = listing(scratch.path());
    // The target's parent is a regular file. The text of the system error is expected here, as it
    // names the real reason better than a missing file would.
    expectRaised(raisedBy([&] { c.saveToBMP(scratch / "plain/symbol"); }), ErrorKind::Io, "Not a directory",
                 "file as folder");
    EXPECT_EQ(listing(scratch.path()), before) << show(listing(scratch.path()));
}

// A full disk: the file-size limit makes every write past a few bytes fail
// as a full disk does, for root too.
TEST(BadOutput, OntoAFullDiskLeavesNoPartFileAndTheOldFile) {
    ScratchFolder scratch;
    RKestrin c;
    writeFile(scratch / "symbol.bmp", OLD);
    const Listing before = listing(scratch.path());

    // The limit holds for the whole test process, so the old value is kept and put back before the
    // outcome is checked. A failure message written to a log under the small limit could be cut
    // off itself.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Ignored, it lets the write fail with an error code
    // that the program can report.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowering just the soft limit allows it to be raised again without privileges.
    small.rlim_cur = 512;  // a 120x120 BMP needs 43254 bytes
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Raised r = raisedBy([&] { c.saveToBMP(scratch / "symbol"); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    expectRaised(r, ErrorKind::Io, "File too large", "full disk");
    EXPECT_EQ(listing(scratch.path()), before) << show(listing(scratch.path()));
}

// ---- settings files ---------------------------------------------------------------

struct BadSettings {
    const char* what;
    std::string json;  // the file's content
    ErrorKind kind;
    const char* says;
    bool failsOnLoad;  // the file does not load; otherwise the control's check or reading refuses it
};

void PrintTo(const BadSettings& c, std::ostream* os) { *os << c.what; }

// {"azX": [[...]]} with `depth` arrays inside the object.
std::string nested(std::size_t depth) {
    // The object around the arrays counts as a level: nested(15) has 16 levels and passes the
    // nesting check, and nested(16) has 17 and does not.
    return "{\"azX\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// A list of n ones, so numberList(3) is "1,1,1". With 200000 numbers the text is 399999 characters
// long, which an error must not repeat in full.
std::string numberList(std::size_t n) {
    std::string list = "1";
    for (std::size_t i = 1; i < n; ++i) list += ",1";
    return list;
}

class SettingsFile : public ::testing::TestWithParam<BadSettings> {};

TEST_P(SettingsFile, IsRefusedWithItsReason) {
    const BadSettings& c = GetParam();
    ScratchFolder scratch;
    const std::string name = scratch / "settings.json";
    writeFile(name, c.json);

    runtime::PropertyBag bag;
    const Raised load = raisedBy([&] { bag = runtime::loadBag(name); });
    if (c.failsOnLoad) {
        expectRaised(load, c.kind, c.says, c.what);
        if (load.raised) {
            EXPECT_NE(load.text.find("settings.json"), std::string::npos) << load.text;
            // One short line: values are cut, control characters quoted.
            EXPECT_LT(load.text.size(), 300u) << c.what << ": " << load.text.substr(0, 300);
            EXPECT_TRUE(std::none_of(load.text.begin(), load.text.end(),
                                     [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
                << c.what << ": " << load.text;
        }
        return;
    }
    ASSERT_FALSE(load.raised) << load.text;
    // As the command line takes a settings file: checked, then read.
    RKestrin control;
    expectRaised(raisedBy([&] {
                     checkSavedSettings(bag);
                     control.ReadProperties(bag);
                 }),
                 c.kind, c.says, c.what);
    EXPECT_EQ(readFile(name), c.json) << "reading changed the file";
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, SettingsFile,
    ::testing::Values(
        BadSettings{"broken JSON", "{\"azCode\": \"A\",", ErrorKind::Io, "settings.json", true},
        BadSettings{"not JSON at all", "azCode=A\n", ErrorKind::Io, "settings.json", true},
        BadSettings{"an empty file", "", ErrorKind::Io, "settings.json", true},
        BadSettings{"a document that is not an object", "[1, 2]", ErrorKind::TypeMismatch, "settings.json", true},
        BadSettings{"an object as a value", "{\"azMargin\": {\"x\": 1}}", ErrorKind::TypeMismatch, "azMargin",
                    true},
        BadSettings{"a fraction", "{\"azMargin\": 1.5}", ErrorKind::TypeMismatch, "azMargin", true},
        BadSettings{"a number past 32 bits", "{\"azMargin\": 99999999999}", ErrorKind::Overflow, "azMargin", true},
        BadSettings{"a text beyond ISO-8859-1", "{\"azCode\": \"\\u20ac\"}", ErrorKind::TypeMismatch, "azCode",
                    true},
        BadSettings{"a number past 16 bits for a 16-bit key", "{\"azMargin\": 40000}", ErrorKind::Overflow,
                    "azMargin", false},
        BadSettings{"a text where a number belongs", "{\"azModuleWidth\": \"wide\"}", ErrorKind::TypeMismatch,
                    "azModuleWidth", false},
        BadSettings{"an array where a text belongs", "{\"azCode\": [65, 66]}", ErrorKind::TypeMismatch, "azCode",
                    false},
        BadSettings{"a text where a boolean belongs", "{\"azProcessTilde\": \"maybe\"}", ErrorKind::TypeMismatch,
                    "azProcessTilde", false},
        // A settings file holds the keys the control writes, with the kinds it writes, each once.
        BadSettings{"an unknown key", "{\"azModulWidth\": 6}", ErrorKind::InvalidArgument,
                    "\"azModulWidth\" is not one of the control's settings (did you mean azModuleWidth?)", false},
        BadSettings{"a number where a text belongs", "{\"azCode\": 5}", ErrorKind::TypeMismatch,
                    "\"azCode\" holds a whole number", false},
        BadSettings{"a boolean where a number belongs", "{\"azModuleWidth\": true}", ErrorKind::TypeMismatch,
                    "\"azModuleWidth\" holds a boolean", false},
        BadSettings{"null where a text belongs", "{\"azFileId\": null}", ErrorKind::TypeMismatch,
                    "\"azFileId\" holds null", false},
        BadSettings{"a key given twice", "{\"azMargin\": 5, \"azCode\": \"A\", \"azMargin\": 6}",
                    ErrorKind::TypeMismatch, "gives the key \"azMargin\" twice", true},
        BadSettings{"2^64", "{\"azMargin\": 18446744073709551616}", ErrorKind::Overflow,
                    "is outside the 32-bit range", true},
        BadSettings{"-2^64", "{\"azMargin\": -18446744073709551616}", ErrorKind::Overflow,
                    "is outside the 32-bit range", true},
        // Bounds: nesting, size, and what an error quotes.
        BadSettings{"arrays nested 70,000 deep", nested(70000), ErrorKind::TypeMismatch, "deeper than 16 levels",
                    true},
        BadSettings{"arrays nested one level past the bound", nested(16), ErrorKind::TypeMismatch,
                    "deeper than 16 levels", true},
        BadSettings{"arrays nested up to the bound", nested(15), ErrorKind::TypeMismatch, "the array element [[",
                    true},
        BadSettings{"a file over 4 MiB", "{\"azCode\": \"" + std::string(5 << 20, 'A') + "\"}", ErrorKind::Io,
                    "larger than 4194304 bytes", true},
        BadSettings{"a 3 MB array element", "{\"azCode\": [\"" + std::string(3 << 20, 'A') + "\"]}",
                    ErrorKind::TypeMismatch, "the array element \"AAAA", true},
        BadSettings{"a long number list in an array element", "{\"azCode\": [[" + numberList(200000) + "]]}",
                    ErrorKind::TypeMismatch, "the array element [1,1,1", true},
        BadSettings{"control characters in a key", "{\"az\\u001b[2J\\nX\": {}}", ErrorKind::TypeMismatch,
                    "az\\x1B[2J\\nX", true}));

// A FIFO in a scratch folder, fed by a child process with `byte` until the
// reader goes away: an endless source, as a device of zeros would be.
class EndlessFifo {
public:
    // The child is forked in the constructor and waits in open until somebody reads, since opening
    // a FIFO for writing blocks without a reader. The test can therefore start its reader at
    // leisure.
    EndlessFifo(const std::string& name, char byte) : name_(name) {
        if (::mkfifo(name.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            const int fd = ::open(name.c_str(), O_WRONLY);
            const std::string block(65536, byte);
            // The loop normally ends through the signal: writing to a FIFO that has lost its
            // reader raises SIGPIPE, and its default action ends the child. If open failed, fd is
            // negative and the child leaves at once.
            while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
            }
            ::_exit(0);
        }
    }
    ~EndlessFifo() {
        // A reader that never opened the FIFO leaves the child waiting in
        // open; opening it here lets the child's writes fail and end it.
        const int fd = ::open(name_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        // Waiting for the child after the signal collects its exit status, so no zombie is left
        // for later tests.
        int status = 0;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, &status, 0);
    }
    // A second object would signal and wait for the same process again, by which time its number
    // could belong to another one.
    EndlessFifo(const EndlessFifo&) = delete;
    EndlessFifo& operator=(const EndlessFifo&) = delete;

private:
    // Kept for the destructor, which has to open the FIFO by name once more.
    std::string name_;
    pid_t pid_ = -1;
};

TEST(SettingsFileFaults, AnEndlessSourceStopsAtTheBound) {
    ScratchFolder scratch;
    const std::string name = scratch / "settings.json";
    // Declared after scratch and so destroyed before it: the child is gone and the FIFO still has
    // its name when the destructor opens it, and the folder is removed last.
    const EndlessFifo fifo(name, '\0');
    // Zero bytes are no JSON either, but the size is tested while reading, before parsing starts,
    // so the expected error is the one about size.
    expectRaised(raisedBy([&] { (void)runtime::loadBag(name); }), ErrorKind::Io, "larger than 4194304 bytes",
                 "endless settings");
}

TEST(SettingsFileFaults, AMissingFileIsAnIoError) {
    ScratchFolder scratch;
    expectRaised(raisedBy([&] { (void)runtime::loadBag(scratch / "absent.json"); }), ErrorKind::Io, "absent.json",
                 "missing settings file");
}

// Found by fuzz_bag: a number too large for a double escaped the reader as
// a foreign exception.
TEST(SettingsFileFaults, ANumberBeyondEveryRangeIsAnError) {
    // The literal stands once as the whole document, and once with each sign as a value inside an
    // object. The JSON library reports such a number with an exception other than its parse error,
    // which is why it needs handling of its own.
    for (const char* json : {"1e400", "{\"azMargin\": 1e400}", "{\"azMargin\": -1e400}"}) {
        const Raised r = raisedBy([&] {
            // The typed error is passed on to raisedBy. Another standard exception is recorded
            // here together with its text and goes no further, so r.raised stays false for it.
            try {
                (void)runtime::bagFromJson(json, "fuzz case");
            } catch (const Error&) {
                throw;
            } catch (const std::exception& e) {
                ADD_FAILURE() << json << ": a foreign exception: " << e.what();
            }
        });
        EXPECT_TRUE(r.raised) << json;
    }
}

// ---- the command line ------------------------------------------------------------

#ifdef KESTRIN_CLI

// How one run of kestrin ended.
struct Ended {
    bool signalled = false;
    int status = 0;  // exit status, or the signal number
    long maxRssKb = 0;  // the run's peak memory
    std::string out;
    std::string err;

    // Used in failure messages, so that a wrong status comes with what the command printed.
    std::string describe() const {
        return (signalled ? "killed by signal " : "exit status ") + std::to_string(status) + ", stderr: " + err;
    }
};

struct RunSetup {
    std::string stdoutTo;        // a file for standard output (default: a log file)
    rlim_t fileSizeLimit = 0;    // RLIMIT_FSIZE for the run, 0: none
    bool fileSizeSignal = false;  // SIGXFSZ left at its default (it ends the process) instead of ignored
    uid_t uid = 0;               // run as this unprivileged user and group (0: as the test)
    rlim_t processLimit = 0;     // RLIMIT_NPROC for the run (with uid), 0: none
    rlim_t openFileLimit = 0;    // RLIMIT_NOFILE for the run, 0: none
    std::string stdinFrom;       // a file for standard input (default: /dev/null)
    bool closeStdin = false;     // start with standard input closed
    int stdinFd = -1;            // a descriptor of the test's for standard input
    std::string noTmpfileLog;    // non-empty: the file system refuses O_TMPFILE (a preloaded
                                 // shim, which notes each refusal in this file)
};

// The user the unprivileged runs take: "nobody".
constexpr uid_t NOBODY = 65534;

// A scratch folder that the unprivileged user may enter, with a folder of
// its own inside.
fs::path unprivilegedFolder(const ScratchFolder& scratch) {
    // Other users get read and execute permission but no write permission on the scratch folder,
    // so the unprivileged run can write in its own folder and nowhere beside it.
    fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    const fs::path folder = scratch.path() / "user";
    fs::create_directory(folder);
    // Giving a folder away needs root, so callers test for root before they come here.
    if (::chown(folder.c_str(), NOBODY, NOBODY) != 0) throw std::runtime_error("chown failed");
    return folder;
}

// A copy of the program, and of the shim that refuses O_TMPFILE, that the
// unprivileged user may run, in a folder of its own that everyone may
// enter: the build folder may lie inside one only its owner may enter (a
// clone in root's home).  Made on first use, removed when the tests end.
class UnprivilegedProgram {
public:
    UnprivilegedProgram() {
        fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        program_ = copyIn(KESTRIN_CLI, "kestrin");
        shim_ = copyIn(KESTRIN_NO_TMPFILE, "libno_tmpfile.so");
    }
    UnprivilegedProgram(const UnprivilegedProgram&) = delete;
    UnprivilegedProgram& operator=(const UnprivilegedProgram&) = delete;

    static const std::string& path() { return copy().program_.native(); }
    static const std::string& shimPath() { return copy().shim_.native(); }

private:
    static const UnprivilegedProgram& copy() {
        static const UnprivilegedProgram made;
        return made;
    }
    fs::path copyIn(const fs::path& from, const std::string& name) const {
        const fs::path to = folder_.path() / name;
        fs::copy_file(from, to);
        fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
        return to;
    }

    ScratchFolder folder_;  // removed when the tests end
    fs::path program_;
    fs::path shim_;
};

// Starts kestrin in `folder` with standard input from /dev/null (or as the
// setup says); standard output and error go to files in `logs`.  An
// unprivileged run starts the copy it may reach.
pid_t startCli(const std::vector<std::string>& args, const fs::path& folder, const ScratchFolder& logs,
               const RunSetup& setup = {}) {
    const bool dropping = setup.uid != 0 && ::geteuid() == 0;
    std::vector<std::string> all{dropping ? UnprivilegedProgram::path() : std::string(KESTRIN_CLI)};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = setup.stdoutTo.empty() ? logs / "stdout" : setup.stdoutTo;
    const std::string err = logs / "stderr";

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Default signal handling, whatever the test runner set.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGXFSZ, setup.fileSizeSignal ? SIG_DFL : SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (setup.fileSizeLimit != 0) {
            const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        const std::string in = setup.stdinFrom.empty() ? "/dev/null" : setup.stdinFrom;
        if (!std::freopen(in.c_str(), "r", stdin) || !std::freopen(out.c_str(), "w", stdout) ||
            !std::freopen(err.c_str(), "w", stderr)) {
            ::_exit(126);
        }
        if (setup.closeStdin) ::close(STDIN_FILENO);
        if (setup.stdinFd >= 0 && ::dup2(setup.stdinFd, STDIN_FILENO) < 0) ::_exit(126);
        if (!setup.noTmpfileLog.empty()) {
            ::setenv("LD_PRELOAD", dropping ? UnprivilegedProgram::shimPath().c_str() : KESTRIN_NO_TMPFILE, 1);
            ::setenv("KESTRIN_NO_TMPFILE_LOG", setup.noTmpfileLog.c_str(), 1);
            // The sanitizer runtime would insist on coming first.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        if (dropping) {
            // Drop every privilege; permission bits and process limits bind from here on.
            if (::setgroups(0, nullptr) != 0 || ::setgid(setup.uid) != 0 || ::setuid(setup.uid) != 0) ::_exit(125);
        }
        if (setup.openFileLimit != 0) {
            const rlimit limit{setup.openFileLimit, setup.openFileLimit};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
        }
        if (setup.processLimit != 0) {
            // The leak checker needs a thread of its own at exit, which the limit forbids.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            const rlimit limit{setup.processLimit, setup.processLimit};
            if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(125);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// The setup has to be the one given to startCli, because it decides whether a standard output log
// exists. wait4 is used for the resource figures of this one child; on Linux ru_maxrss is in
// kilobytes.
Ended waitCli(pid_t pid, const ScratchFolder& logs, const RunSetup& setup = {}) {
    int raw = 0;
    Ended e;
    struct rusage usage {};
    if (::wait4(pid, &raw, 0, &usage) != pid) {
        // A failed wait is reported as a death by signal, so a test that expects an orderly exit
        // fails and does not read a status that was never filled in.
        e.signalled = true;
        e.err = "waitpid failed";
        return e;
    }
    e.signalled = WIFSIGNALED(raw);
    e.status = e.signalled ? WTERMSIG(raw) : WEXITSTATUS(raw);
    e.maxRssKb = usage.ru_maxrss;
    // A redirected output is not read back: it may be a device such as /dev/full, where reading
    // would not come to an end. Tests that redirect to a file read it themselves.
    if (setup.stdoutTo.empty()) e.out = readFile(logs / "stdout");
    e.err = readFile(logs / "stderr");
    return e;
}

Ended runCli(const std::vector<std::string>& args, const fs::path& folder, const RunSetup& setup = {}) {
    // The logs get a folder of their own, so they do not appear in listings of the working folder.
    // Both are read into the result before the folder goes away on return.
    ScratchFolder logs;
    return waitCli(startCli(args, folder, logs, setup), logs, setup);
}

// Whether the run ends within `milliseconds` (it is not reaped: waitCli does that).
bool endsWithin(pid_t pid, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 10) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
        if (info.si_pid == pid) return true;
        ::usleep(10000);
    }
    return false;
}

// Waits up to ten seconds for `done`.
bool waitUntil(const std::function<bool()>& done) {
    for (int waited = 0; waited < 10000; waited += 5) {
        if (done()) return true;
        ::usleep(5000);
    }
    return done();
}

// Whether this process may make device nodes (root with CAP_MKNOD).
bool makeFullDevice(const std::string& name) {
    // The numbers 1 and 7 name the device behind /dev/full on Linux, where a write fails as on a
    // full disk.
    return ::mknod(name.c_str(), S_IFCHR | 0644, ::makedev(1, 7)) == 0;
}

struct CliCase {
    const char* what;
    std::vector<std::string> args;
    // The table tells two kinds of refusal apart: --ecc 100 is to end with 2, while a missing
    // settings file or an output folder that does not exist ends with 1.
    int status;        // expected exit status
    const char* says;  // a part of the one-line error
    // Runs after the common files are written and before the first listing, so what it creates
    // belongs to the state that must be kept.
    std::function<void(const ScratchFolder&)> prepare = nullptr;
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.what; }

void settingsFiles(const ScratchFolder& f) {
    writeFile(f / "broken.json", "{\"azCode\": \"A\",");
    writeFile(f / "wrongtype.json", "{\"azMargin\": \"wide\"}");
    writeFile(f / "big16.json", "{\"azMargin\": 40000}");
    writeFile(f / "big32.json", "{\"azMargin\": 99999999999}");
    writeFile(f / "huge.json", "{\"azMargin\": 1e400}");
    writeFile(f / "array.json", "[1]");
    writeFile(f / "nested.json", "{\"azX\": " + std::string(70000, '[') + std::string(70000, ']') + "}");
    writeFile(f / "large.json", "{\"azCode\": \"" + std::string(5 << 20, 'A') + "\"}");
    writeFile(f / "longelement.json", "{\"azCode\": [\"" + std::string(1 << 20, 'A') + "\"]}");
    writeFile(f / "rune.json", "{\"azRune\": 7}");
    writeFile(f / "unknown.json", "{\"azModulWidth\": 6}");
    writeFile(f / "truth.json", "{\"azModuleWidth\": true}");
    writeFile(f / "twice.json", "{\"azMargin\": 5, \"azMargin\": 6}");
}

void largeInputs(const ScratchFolder& f) {
    writeFile(f / "large.txt", std::string(70000, 'A'));
    fs::create_directory(f / "folder");
}

class CommandLine : public ::testing::TestWithParam<CliCase> {};

// Every case runs in a folder that already holds a symbol (old.png) and the
// settings files; a refused run must leave the folder exactly as it was.
TEST_P(CommandLine, RefusesWithOneLineAndLeavesTheFolderAsItWas) {
    const CliCase& c = GetParam();
    ScratchFolder scratch;
    writeFile(scratch / "old.png", OLD);
    settingsFiles(scratch);
    if (c.prepare) c.prepare(scratch);
    const Listing before = listing(scratch.path());

    const Ended e = runCli(c.args, scratch.path());
    EXPECT_FALSE(e.signalled) << c.what << ": " << e.describe();
    EXPECT_EQ(e.status, c.status) << c.what << ": " << e.describe();
    // rfind with position 0 tests whether the text starts with the prefix, without searching the
    // rest.
    EXPECT_EQ(e.err.rfind("kestrin: ", 0), 0u) << c.what << ": " << e.err;
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << c.what << ": " << e.err.substr(0, 600);
    // The limit holds although some cases pass values of 100000 characters, so it catches an error
    // that quotes its input uncut.
    EXPECT_LE(e.err.size(), 512u) << c.what << ": a long error line: " << e.err.substr(0, 600);
    // The final line feed is a control character itself and is left out. With an empty text
    // nothing is subtracted, because stepping back from the end would leave the string.
    EXPECT_TRUE(std::none_of(e.err.begin(), e.err.end() - (e.err.empty() ? 0 : 1),
                             [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
        << c.what << ": a control character in the error line";
    EXPECT_NE(e.err.find(c.says), std::string::npos) << c.what << ": the text does not say \"" << c.says
                                                     << "\": " << e.err;
    EXPECT_EQ(listing(scratch.path()), before) << c.what << ":\n" << show(listing(scratch.path()));
}

const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

INSTANTIATE_TEST_SUITE_P(
    BadInputs, CommandLine,
    ::testing::Values(
        CliCase{"empty message", {"-o", "out.png", ""}, 1, "empty message"},
        CliCase{"too long for every size", {"-o", "out.png", std::string(4000, 'A')}, 1, "of the 4000 characters fit"},
        CliCase{"a text of exactly the control's longest", {"-o", "out.png", std::string(32767, 'A')}, 1,
                "message too long: 163835 data bits need more than the 15338-bit capacity"},
        CliCase{"a text past the control's longest", {"-o", "out.png", std::string(32768, 'A')}, 1,
                "message too long: a text of 32768 characters is more than the 32767"},
        CliCase{"a text of 40,000 characters", {"-o", "out.png", std::string(40000, 'A')}, 1,
                "message too long: a text of 40000 characters"},
        CliCase{"40,000 bytes for CodeBinary", {"--code-binary", "-o", "out.png", std::string(40000, 'A')}, 1,
                "message too long: a text of 40000 characters"},
        CliCase{"too long for the forced size", {"-o", "out.png", "--size", "15x15c", "--fixed-size", ALPHABET}, 1,
                "15x15 compact"},
        CliCase{"too long for compact sizes", {"-o", "out.png", "--compact", std::string(200, 'A')}, 1,
                "27x27 compact"},
        CliCase{"--ecc 100", {"-o", "out.png", "--ecc", "100", "A"}, 2, "--ecc 100"},
        CliCase{"--ecc -1", {"-o", "out.png", "--ecc", "-1", "A"}, 2, "--ecc -1"},
        CliCase{"a negative ErrorCorrectionLevel by --set",
                {"-o", "out.png", "--set", "ErrorCorrectionLevel=-5", "A"}, 2, "ErrorCorrectionLevel -5"},
        CliCase{"ErrorCorrectionLevel 150 by --set", {"-o", "out.png", "--set", "ErrorCorrectionLevel=150", "A"}, 2,
                "ErrorCorrectionLevel 150"},
        CliCase{"--size 36", {"-o", "out.png", "--size", "36", "A"}, 2, "--size 36"},
        CliCase{"--fixed-size without --size", {"-o", "out.png", "--fixed-size", "A"}, 2,
                "--fixed-size needs --size to say which size"},
        CliCase{"--rune 256", {"-o", "out.png", "--rune", "256"}, 2, "--rune 256"},
        CliCase{"--structapp 3,2", {"-o", "out.png", "--structapp", "3,2", "A"}, 2, "--structapp 3,2"},
        CliCase{"--structapp 1,27", {"-o", "out.png", "--structapp", "1,27", "A"}, 2, "--structapp 1,27"},
        CliCase{"--module 0", {"-o", "out.png", "--module", "0", "A"}, 2, "--module 0"},
        CliCase{"--margin -1", {"-o", "out.png", "--margin", "-1", "A"}, 2, "--margin -1"},
        CliCase{"--fg that is no colour", {"-o", "out.png", "--fg", "zzz", "A"}, 2, "--fg zzz"},
        CliCase{"a 16-bit property past its range", {"-o", "out.png", "--set", "Margin=99999", "A"}, 2, "99999"},
        CliCase{"--eci 1000000", {"-o", "out.png", "--eci", "1000000", "A"}, 2, "--eci 1000000"},
        CliCase{"an unknown option", {"-o", "out.png", "--bogus", "A"}, 2, "--bogus"},
        CliCase{"a message and --data", {"-o", "out.png", "--data", "x", "y"}, 2, "kestrin: MESSAGE excludes --data"},
        CliCase{"--rune with a message", {"-o", "out.png", "--rune", "5", "A"}, 2, "--rune 5 and a message"},
        CliCase{"--rune with --structapp", {"-o", "out.png", "--rune", "5", "--structapp", "1,3"}, 2,
                "--rune 5 and --structapp"},
        CliCase{"--rune with --eci", {"-o", "out.png", "--eci", "26", "--rune", "5"}, 2, "--rune 5 and --eci"},
        CliCase{"--rune with --fixed-size", {"-o", "out.png", "--rune", "5", "--fixed-size", "--size", "31"}, 2,
                "--rune 5 and --size"},
        CliCase{"--rune with --input", {"-o", "out.png", "--rune", "5", "-i", "lines.txt"}, 2,
                "--rune 5 and --input"},
        CliCase{"--rune with --ecc", {"-o", "out.png", "--rune", "5", "--ecc", "50"}, 2, "--rune 5 and --ecc"},
        CliCase{"--rune with --seg", {"-o", "out.png", "--rune", "5", "--seg", "3,A"}, 2, "--rune 5 and --seg"},
        CliCase{"--quiet-zone with --margin", {"-o", "out.png", "--quiet-zone", "2", "--margin", "8", "A"}, 2,
                "--quiet-zone 2 and --margin 8"},
        CliCase{"--quiet-zone with --set Margin", {"-o", "out.png", "--quiet-zone", "2", "--set", "Margin=8", "A"},
                2, "--quiet-zone 2 and --set Margin=8"},
        CliCase{"--quiet-zone past the largest margin", {"-o", "out.png", "-m", "200", "--quiet-zone", "51", "A"},
                2, "--quiet-zone 51"},
        CliCase{"--invert with a PNG file", {"-o", "out.png", "--invert", "A"}, 2, "--invert"},
        CliCase{"--dpi with a BMP file", {"-o", "out.bmp", "--dpi", "300", "A"}, 2, "--dpi applies to"},
        CliCase{"--bg none with a BMP file", {"-o", "out.bmp", "--bg", "none", "A"}, 2, "bmp has none"},
        CliCase{"--bg half opaque with an EPS file", {"-o", "out.eps", "--bg", "#FFFFFF80", "A"}, 2,
                "partial opacity"},
        CliCase{"--bg with a bad opacity", {"-o", "out.png", "--bg", "#FFFFFFZZ", "A"}, 2, "--bg #FFFFFFZZ"},
        CliCase{"--rotate 45", {"-o", "out.png", "--rotate", "45", "A"}, 2, "--rotate 45"},
        CliCase{"--dpi 0", {"-o", "out.png", "--dpi", "0", "A"}, 2, "--dpi 0"},
        CliCase{"a negative byte escape", {"--tilde", "-o", "out.png", "A~d-01"}, 2, "'~d-01'"},
        CliCase{"a negative ECI escape", {"--tilde", "-o", "out.png", "A~E-00001"}, 2, "'~E-00001'"},
        CliCase{"invalid UTF-8", {"-o", "out.png", "\xff\xfe"}, 1, "not UTF-8 text at byte 1"},
        CliCase{"a cut UTF-8 sequence", {"-o", "out.png", "A\xc3("}, 1, "not UTF-8 text at byte 2"},
        CliCase{"broken settings JSON", {"--load-settings", "broken.json", "-o", "out.png", "A"}, 1, "broken.json"},
        CliCase{"a settings value of the wrong type", {"--load-settings", "wrongtype.json", "-o", "out.png", "A"}, 1,
                "azMargin"},
        CliCase{"a settings number past 16 bits", {"--load-settings", "big16.json", "-o", "out.png", "A"}, 1,
                "40000"},
        CliCase{"a settings number past 32 bits", {"--load-settings", "big32.json", "-o", "out.png", "A"}, 1,
                "99999999999"},
        CliCase{"a settings number past every range", {"--load-settings", "huge.json", "-o", "out.png", "A"}, 1,
                "huge.json"},
        CliCase{"settings that are not an object", {"--load-settings", "array.json", "-o", "out.png", "A"}, 1,
                "array.json"},
        CliCase{"a missing settings file", {"--load-settings", "absent.json", "-o", "out.png", "A"}, 1,
                "absent.json"},
        CliCase{"settings saved into a missing folder", {"--save-settings", "missing/s.json", "A"}, 1,
                "missing/s.json"},
        CliCase{"a symbol with its settings saved into a missing folder",
                {"-o", "out.png", "--save-settings", "missing/s.json", "A"}, 1, "missing/s.json"},
        CliCase{"output into a missing folder", {"-o", "missing/out.png", "A"}, 1, "missing/out.png"},
        CliCase{"output through a file where a folder should be", {"-o", "old.png/out.png", "A"}, 1,
                "old.png/out.png"},
        CliCase{"output onto a folder",
                {"-o", "folder.png", "A"},
                1,
                "folder.png",
                [](const ScratchFolder& f) {
                    fs::create_directory(f / "folder.png");
                    writeFile(f / "folder.png/inside", OLD);
                }},
        // Bounded reading.
        CliCase{"--input a folder", {"-i", "folder", "-o", "out.png"}, 1, "--input folder: is a folder", largeInputs},
        CliCase{"--batch from a folder", {"--batch", "-i", "folder", "-o", "l-%d.png"}, 1, "is a folder",
                largeInputs},
        CliCase{"--input over the bound", {"-i", "large.txt", "-o", "out.png"}, 1, "more than 65536 bytes",
                largeInputs},
        CliCase{"settings nested 70,000 deep", {"--load-settings", "nested.json", "-o", "out.png", "A"}, 1,
                "deeper than 16 levels"},
        CliCase{"a settings file over the bound", {"--load-settings", "large.json", "-o", "out.png", "A"}, 1,
                "larger than 4194304 bytes"},
        // Values quoted in errors: cut, with control characters shown.
        CliCase{"a long array element in settings", {"--load-settings", "longelement.json", "-o", "out.png", "A"}, 1,
                "the array element \"AAAA"},
        CliCase{"control characters in a value", {"-o", "out.png", "--fg", "\x1b[31m\nred", "A"}, 2,
                "--fg \\x1B[31m\\nred"},
        CliCase{"a 100 KB value", {"-o", "out.png", "--fg", std::string(100000, 'z'), "A"}, 2, "--fg zzzz"},
        CliCase{"a 100 KB property assignment", {"-o", "out.png", "--set", "Bogus=" + std::string(100000, 'z'), "A"},
                2, "--set Bogus=zzzz"},
        CliCase{"an escape with control characters", {"--tilde", "-o", "out.png", "A~\x1b[2J"}, 2,
                "'~\\x1B'"},
        // Escapes on the command line (with --tilde) are checked strictly.
        CliCase{"~d above 255", {"--tilde", "-o", "out.png", "A~d999"}, 2, "'~d999' at character 2"},
        CliCase{"~d with letters", {"--tilde", "-o", "out.png", "A~dABC"}, 2, "'~dABC' at character 2"},
        CliCase{"~d one above 255", {"--tilde", "-o", "out.png", "A~d256"}, 2, "'~d256' at character 2"},
        CliCase{"an escape after a byte escape", {"--tilde", "-o", "out.png", "~d065~q"}, 2,
                "'~q' at character 6"},
        CliCase{"an escape after a byte escape and a two-byte character",
                {"--tilde", "-o", "out.png", "~d065\xc3\xa9~d1x"}, 2, "'~d1x' at character 7"},
        CliCase{"~d with nothing after it", {"--tilde", "-o", "out.png", "~d"}, 2, "'~d' at character 1"},
        CliCase{"~d with two digits", {"--tilde", "-o", "out.png", "AB~d12"}, 2, "'~d12' at character 3"},
        CliCase{"~d with a blank", {"--tilde", "-o", "out.png", "A~d6 5"}, 2, "'~d6 5'"},
        CliCase{"~E with five digits and a letter", {"--tilde", "-o", "out.png", "A~E12345\xc3\xa9X"}, 2,
                "'~E12345\xc3\xa9' at character 2"},
        CliCase{"a lone tilde at the end", {"--tilde", "-o", "out.png", "AB~"}, 2, "'~' at character 3"},
        CliCase{"no such escape, after a two-byte character", {"--tilde", "-o", "out.png", "\xc3\xa9~x"}, 2,
                "'~x' at character 2"},
        CliCase{"a bad escape in a file", {"--tilde", "-i", "escape.txt", "-o", "out.png"}, 2,
                "'~q' at character 5",
                [](const ScratchFolder& f) { writeFile(f / "escape.txt", "ABCD~q\n"); }},
        CliCase{"a bad escape with --bytes", {"--tilde", "--bytes", "-o", "out.png", "A~d300"}, 2, "'~d300'"},
        // Settings that cannot stand.
        CliCase{"--save-settings with --code-binary",
                {"--code-binary", "--save-settings", "s.json", "-o", "out.png", "AB"}, 2, "CodeBinary"},
        CliCase{"--save-settings with UseBinary by --set",
                {"--code-binary", "--set", "UseBinary=true", "--save-settings", "s.json", "-o", "out.png", "AB"}, 2,
                "CodeBinary"},
        CliCase{"a message of one ECI only", {"--tilde", "-o", "out.png", "~E000899"}, 1, "only FNC1 or ECI"},
        CliCase{"ConfigurationType 3 by --set", {"-o", "out.png", "--set", "ConfigurationType=3", "A"}, 2,
                "ConfigurationType 3"},
        CliCase{"ConfigurationType -1 in settings", {"--load-settings", "type.json", "-o", "out.png", "A"}, 2,
                "ConfigurationType -1",
                [](const ScratchFolder& f) { writeFile(f / "type.json", "{\"azConfigurationType\": -1}"); }},
        CliCase{"an unknown key in settings", {"--load-settings", "unknown.json", "-o", "out.png", "A"}, 2,
                "--load-settings unknown.json: invalid argument: the key \"azModulWidth\""},
        CliCase{"a boolean for a number in settings", {"--load-settings", "truth.json", "-o", "out.png", "A"}, 1,
                "--load-settings truth.json: type mismatch: the key \"azModuleWidth\" holds a boolean"},
        CliCase{"a key twice in settings", {"--load-settings", "twice.json", "-o", "out.png", "A"}, 1,
                "\"twice.json\" gives the key \"azMargin\" twice"},
        CliCase{"a quiet zone in settings as a text", {"--load-settings", "qz.json", "-o", "out.png", "A"}, 1,
                "--load-settings qz.json: type mismatch: the key \"kestrinQuietZone\" holds \"2\"",
                [](const ScratchFolder& f) { writeFile(f / "qz.json", "{\"kestrinQuietZone\": \"2\"}"); }},
        CliCase{"a quiet zone in settings past the range",
                {"--load-settings", "qz.json", "-o", "out.png", "A"}, 2,
                "the key \"kestrinQuietZone\" holds 1001; the quiet zone is 0 to 1000 modules",
                [](const ScratchFolder& f) { writeFile(f / "qz.json", "{\"kestrinQuietZone\": 1001}"); }},
        CliCase{"a negative module size beside the default quiet zone",
                {"--set", "ModuleSize=-3", "-o", "out.png", "A"}, 2, "ModuleSize -3 and Margin"},
        CliCase{"a saved quiet zone past the largest margin",
                {"--load-settings", "qz.json", "-m", "20", "-o", "out.png", "A"}, 2,
                "--load-settings qz.json (kestrinQuietZone 501): 501 modules of 20 pixels is a margin beyond",
                [](const ScratchFolder& f) { writeFile(f / "qz.json", "{\"kestrinQuietZone\": 501}"); }},
        // What the command line refuses, settings and --set do not bring in.
        CliCase{"a rune in the settings with a message", {"--load-settings", "rune.json", "-o", "out.png", "A"}, 2,
                "--load-settings rune.json (azRune 7) and a message contradict"},
        CliCase{"a rune in the settings with a batch", {"--load-settings", "rune.json", "--batch", "-o", "l-%d.png"},
                2, "(azRune 7) and --batch contradict"},
        CliCase{"a rune in the settings with --ecc", {"--load-settings", "rune.json", "--ecc", "40", "-o", "out.png"},
                2, "(azRune 7) and --ecc contradict"},
        CliCase{"a rune in the settings with ErrorCorrectionLevel by --set",
                {"--load-settings", "rune.json", "--set", "ErrorCorrectionLevel=40", "-o", "out.png"}, 2,
                "(azRune 7) and --set ErrorCorrectionLevel=40 contradict"},
        CliCase{"a rune by --set with a message", {"--set", "rune=7", "-o", "out.png", "HELLO"}, 2,
                "--set rune=7 and a message contradict"},
        CliCase{"a rune by --set with --structapp", {"--set", "rune=7", "--structapp", "1,2", "-o", "out.png"}, 2,
                "--set rune=7 and --structapp contradict"},
        CliCase{"--rune with the message by --set", {"--rune", "7", "--set", "code=A", "-o", "out.png"}, 2,
                "--rune 7 and --set code=A contradict"},
        CliCase{"UseBinary by --set with a message",
                {"--set", "UseBinary=true", "--set", "CodeBinary=65,66", "-o", "out.png", "HELLO"}, 2,
                "--set UseBinary=true and a message contradict"},
        CliCase{"UseBinary by --set with --eci", {"--set", "UseBinary=true", "--eci", "3", "-o", "out.png"}, 2,
                "--set UseBinary=true and --eci contradict"},
        CliCase{"CodeBinary by --set with a message", {"--set", "CodeBinary=65,66", "-o", "out.png", "HELLO"}, 2,
                "--set CodeBinary=65,66 and a message both give the message"},
        // Picture options a settings file does not keep are refused beside --save-settings.
        CliCase{"--rotate with --save-settings", {"--rotate", "90", "--save-settings", "s.json", "-o", "out.png", "A"},
                2, "--rotate 90 and --save-settings"},
        CliCase{"--dpi with --save-settings", {"--dpi", "300", "--save-settings", "s.json", "-o", "out.png", "A"}, 2,
                "--dpi 300 and --save-settings"},
        CliCase{"a transparent --bg with --save-settings",
                {"--bg", "#FFFFFF80", "--save-settings", "s.json", "-o", "out.png", "A"}, 2,
                "--bg #FFFFFF80 and --save-settings"},
        // The settings never replace the symbol they are saved with.
        CliCase{"settings saved onto the output", {"-o", "old.png", "--save-settings", "./old.png", "A"}, 2,
                "--save-settings ./old.png and --output old.png name the same file"},
        CliCase{"settings saved onto an output not yet there", {"-o", "new.png", "--save-settings", "new.png", "A"},
                2, "name the same file"},
        CliCase{"settings saved through a link onto the output",
                {"-o", "old.png", "--save-settings", "link.json", "A"}, 2, "name the same file",
                [](const ScratchFolder& f) { fs::create_symlink("old.png", f / "link.json"); }},
        CliCase{"the output through a link onto the settings",
                {"-o", "link.png", "--save-settings", "old.png", "A"}, 2, "name the same file",
                [](const ScratchFolder& f) { fs::create_symlink("old.png", f / "link.png"); }},
        CliCase{"settings saved through a link onto an output not yet there",
                {"-o", "new.png", "--save-settings", "ahead.json", "A"}, 2, "name the same file",
                [](const ScratchFolder& f) { fs::create_symlink("new.png", f / "ahead.json"); }},
        CliCase{"settings saved onto a second name of the output",
                {"-o", "old.png", "--save-settings", "hard.json", "A"}, 2, "name the same file",
                [](const ScratchFolder& f) { fs::create_hard_link(f / "old.png", f / "hard.json"); }},
        CliCase{"a batch pattern of %100d", {"--batch", "-i", "lines.txt", "-o", "l-%100d.png"}, 2,
                "--output l-%100d.png: a width of more than two digits (a --batch pattern takes one %d at most",
                [](const ScratchFolder& f) { writeFile(f / "lines.txt", "A\nB\n"); }},
        CliCase{"a batch pattern of two %d", {"--batch", "-i", "lines.txt", "-o", "%d/l-%d.png"}, 2,
                "--output %d/l-%d.png: two %d (a --batch pattern takes one %d at most",
                [](const ScratchFolder& f) { writeFile(f / "lines.txt", "A\nB\n"); }},
        CliCase{"a batch pattern without a field", {"--batch", "-o", "l.png"}, 2,
                "--output l.png: no field that differs from one line to the next"},
        CliCase{"a batch pattern with a { unclosed", {"--batch", "-o", "l-{n.png"}, 2,
                "--output l-{n.png: a { without its } (write {{ for a {)"},
        CliCase{"a batch pattern with a lone }", {"--batch", "-o", "l-{n}}.png"}, 2,
                "--output l-{n}}.png: a } that closes no field (write }} for a })"},
        CliCase{"a batch pattern with an empty {}", {"--batch", "-o", "l-{}-{n}.png"}, 2,
                "--output l-{}-{n}.png: an empty {}"},
        CliCase{"a column without --csv", {"--batch", "-o", "l-{2}.png"}, 2,
                "--output l-{2}.png: {2} names a column, and columns need --csv"},
        CliCase{"a column name without --header", {"--batch", "--csv", "-o", "l-{sku}.png"}, 2,
                "--output l-{sku}.png: {sku} names a column by its header, and that needs --header"},
        CliCase{"column 0", {"--batch", "--csv", "-o", "l-{0}.png"}, 2, "{0}: columns are 1 to 100000"},
        CliCase{"--column without --csv", {"--batch", "--column", "2", "-o", "l-%d.png"}, 2, "--column needs --csv"},
        CliCase{"--column by name without --header", {"--batch", "--csv", "--column", "msg", "-o", "l-%d.png"}, 2,
                "--column msg: a column named by its header needs --header"},
        CliCase{"--csv without --batch", {"--csv", "-o", "l.png", "A"}, 2, "--csv applies only to --batch"},
        CliCase{"--progress and --no-progress", {"--batch", "--progress", "--no-progress", "-o", "l-%d.png"}, 2,
                "--progress and --no-progress contradict; give one"},
        CliCase{"a column the header lacks",
                {"--batch", "--csv", "--header", "-i", "in.csv", "-o", "l-{sku}.png"}, 2,
                "--output l-{sku}.png: the header has no column sku",
                [](const ScratchFolder& f) { writeFile(f / "in.csv", "id,message\n1,A\n"); }},
        CliCase{"a message column the header names twice",
                {"--batch", "--csv", "--header", "--column", "m", "-i", "in.csv", "-o", "l-%d.png"}, 2,
                "--column m: the header names two columns m; give the column by its number",
                [](const ScratchFolder& f) { writeFile(f / "in.csv", "m,m\nA,B\n"); }},
        CliCase{"a batch into a missing folder",
                {"--batch", "-i", "lines.txt", "-o", "missing/l-%03d.png"},
                1,
                "missing",
                [](const ScratchFolder& f) { writeFile(f / "lines.txt", "A\nB\n"); }}));

// Standard input that fails or never ends: an I/O error or the bound, exit
// status 1, nothing written.
TEST(CommandLineInput, AFailingOrEndlessStandardInputIsAnError) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool closed;           // standard input closed
        // Names the FIFO that is created in the scratch folder. Whether kestrin opens it by this
        // name or gets it as standard input follows from args.
        const char* endless;   // a FIFO fed without end, or nullptr
        const char* says;
    } cases[] = {
        {"-i - on a closed standard input", {"-i", "-", "-o", "z.png"}, true, nullptr, "Bad file descriptor"},
        {"--batch on a closed standard input", {"--batch", "-o", "z%d.png"}, true, nullptr, "Bad file descriptor"},
        {"-i - on endless zeros", {"-i", "-", "-o", "z.png"}, false, "zeros", "more than 65536 bytes"},
        {"the message from endless zeros", {"-o", "z.png"}, false, "zeros", "more than 65536 bytes"},
        {"--batch on endless zeros", {"--batch", "-o", "z%d.png"}, false, "zeros",
         "line 1 of standard input has more than 65536 bytes"},
        {"--input an endless FIFO", {"-i", "zeros", "-o", "z.png"}, false, "zeros", "more than 65536 bytes"},
        {"--load-settings an endless FIFO", {"--load-settings", "zeros", "-o", "z.png", "A"}, false, "zeros",
         "larger than 4194304 bytes"},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        // Declared after scratch, so the feeding child ends before the folder with the FIFO is
        // removed. The pointer stays empty for the rows that close standard input.
        std::unique_ptr<EndlessFifo> fifo;
        if (c.endless != nullptr) fifo = std::make_unique<EndlessFifo>(scratch / c.endless, '\0');
        const Listing before = listing(scratch.path());
        RunSetup setup;
        setup.closeStdin = c.closed;
        // If the FIFO's name is among the arguments, kestrin opens it itself and standard input
        // stays at /dev/null. In the other endless rows the FIFO becomes standard input. The
        // closed rows have no FIFO, and the next line ignores the flag for them.
        const bool fromStdin = std::find(c.args.begin(), c.args.end(), c.endless ? c.endless : "") == c.args.end();
        if (c.endless != nullptr && fromStdin) setup.stdinFrom = scratch / c.endless;
        const Ended e = runCli(c.args, scratch.path(), setup);
        EXPECT_EQ(e.status, 1) << c.what << ": " << e.describe();
        EXPECT_NE(e.err.find(c.says), std::string::npos) << c.what << ": " << e.err;
        EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << c.what << ": " << e.err;
        // The FIFO is listed as "<special>" without being read, so the comparison also ends for an
        // endless source.
        EXPECT_EQ(listing(scratch.path()), before) << c.what << ":\n" << show(listing(scratch.path()));
    }
}

// The batch-line bound is on the text without its line end: a line of
// exactly 65536 bytes is read (and then refused by the encoder), one byte
// more is refused by the reader.
TEST(CommandLineInput, TheBatchLineBoundIsExact) {
    // The line end does not count: 65536 letters followed by "\r\n" pass the reader. In the row
    // with "\r\r\n" one carriage return belongs to the end and the other is the 65537th byte of
    // the line.
    const struct {
        std::string content;
        bool read;
    } cases[] = {
        {std::string(65536, 'A') + "\r\n", true},
        {std::string(65536, 'A'), true},
        {std::string(65537, 'A') + "\n", false},
        {std::string(65536, 'A') + "\r\r\n", false},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        writeFile(scratch / "lines.txt", c.content);
        const Ended e = runCli({"--batch", "-i", "lines.txt", "-o", "l-%d.png"}, scratch.path());
        EXPECT_EQ(e.status, 1) << e.describe();
        // The exit status is 1 whether the reader or the encoder refuses the line, so the text of
        // the error has to show which of them did.
        const bool refusedByReader = e.err.find("has more than 65536 bytes") != std::string::npos;
        EXPECT_EQ(refusedByReader, !c.read) << c.content.size() << " bytes: " << e.err;
        if (c.read) {
            EXPECT_NE(e.err.find("kestrin: line 1: "), std::string::npos) << e.err;  // the encoder's refusal
        }
    }
}

// A batch reports each failing line on one short line of its own, with
// the line's control characters quoted.
TEST(CommandLineInput, BatchErrorsAreOneShortLineEach) {
    ScratchFolder scratch;
    writeFile(scratch / "lines.txt", "A~q\x1b[2J\n\x1b]0;title\x07~d999\n" + std::string(60000, '~') + "x\n");
    const Ended e =
        runCli({"--batch", "--tilde", "-i", "lines.txt", "-o", "l-%d.png", "-j", "2"}, scratch.path());
    EXPECT_EQ(e.status, 1) << e.describe();
    std::istringstream lines(e.err);
    std::vector<std::string> reported;
    for (std::string line; std::getline(lines, line);) reported.push_back(line);
    ASSERT_EQ(reported.size(), 4u) << e.err.substr(0, 2000);  // three lines and the summary
    for (const std::string& line : reported) {
        EXPECT_LE(line.size(), 512u) << line.substr(0, 600);
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            << line;
    }
    EXPECT_NE(reported[0].find("line 1: the escape '~q' at character 2"), std::string::npos) << reported[0];
    EXPECT_NE(reported[1].find("line 2: the escape '~d999' at character 11"), std::string::npos) << reported[1];
    EXPECT_NE(reported[2].find("line 3: "), std::string::npos) << reported[2];
}

// As an unprivileged user when the test runs as root (root writes through
// permission bits), so that the check is guarded where CI runs.
TEST(CommandLineOutput, IntoAReadOnlyFolderLeavesTheFileThere) {
    ScratchFolder scratch;
    RunSetup setup;
    fs::path folder = scratch.path();
    // Under root the whole test moves into a folder that belongs to the unprivileged user.
    // Otherwise the test's own user is already bound by the permission bits, and the scratch
    // folder serves directly.
    if (::geteuid() == 0) {
        folder = unprivilegedFolder(scratch);
        setup.uid = NOBODY;
    }
    fs::create_directory(folder / "readonly");
    writeFile((folder / "readonly/out.png").string(), OLD);
    if (setup.uid != 0) {
        // Files made by root belong to root. Handing them over makes the owner bits below the ones
        // that bind the run.
        ASSERT_EQ(::chown((folder / "readonly").c_str(), NOBODY, NOBODY), 0);
        ASSERT_EQ(::chown((folder / "readonly/out.png").c_str(), NOBODY, NOBODY), 0);
    }
    fs::permissions(folder / "readonly/out.png", fs::perms::owner_read);
    fs::permissions(folder / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    // The reference is taken after the permissions are set and covers the folder the command runs
    // in.
    const Listing before = listing(folder);
    const Ended e = runCli({"-o", "readonly/out.png", "A"}, folder, setup);
    EXPECT_EQ(e.status, 1) << e.describe();
    EXPECT_NE(e.err.find("not writable"), std::string::npos) << e.err;
    EXPECT_EQ(listing(folder), before) << show(listing(folder));
}

// A disk that fills up in the middle of the file (the file-size limit), for
// each way a file is written.
TEST(CommandLineOutput, OntoAFullDiskKeepsTheOldFileAndLeavesNoPart) {
    for (const std::string name : {"old.png", "old.bmp", "old.svg", "old.txt", "settings.json"}) {
        ScratchFolder scratch;
        writeFile(scratch / name, OLD);
        const Listing before = listing(scratch.path());
        RunSetup setup;
        // The error line goes to a log file under the same limit, so 64 bytes must leave room for
        // it while being too few for the output.
        setup.fileSizeLimit = 64;
        // The settings file has an option of its own; the other names choose the format through
        // their extension. Modules of 8 and 60 letters keep the outputs above the limit.
        const std::vector<std::string> args =
            name == "settings.json" ? std::vector<std::string>{"--save-settings", name, "A"}
                                    : std::vector<std::string>{"-o", name, "--module", "8", std::string(60, 'A')};
        const Ended e = runCli(args, scratch.path(), setup);
        EXPECT_EQ(e.status, 1) << name << ": " << e.describe();
        EXPECT_NE(e.err.find("File too large"), std::string::npos) << name << ": " << e.err;
        EXPECT_EQ(listing(scratch.path()), before) << name << ":\n" << show(listing(scratch.path()));
    }
}

// Standard output on a full disk: every way of writing to it must notice.
TEST(CommandLineOutput, OntoAFullStandardOutputFails) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"a PNG on standard output", {"-o", "-", "--format", "png", "A"}},
        {"a dump", {"--dump", "bits", "A"}},
        {"the terminal drawing", {"A"}},
        {"the drawing besides a file", {"--show", "-o", "out.png", "A"}},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        RunSetup setup;
        // Output to a file is usually buffered, so the failure may show up only when the buffer is
        // flushed. A command that checks its prints but not the final flush would report success
        // here.
        setup.stdoutTo = "/dev/full";
        const Ended e = runCli(c.args, scratch.path(), setup);
        EXPECT_EQ(e.status, 1) << c.what << ": " << e.describe();
        EXPECT_NE(e.err.find("standard output"), std::string::npos) << c.what << ": " << e.err;
    }
}

// A device as the output (here a private copy of /dev/full): the bytes go to
// the device, which reports the full disk; the device node itself must stay.
TEST(CommandLineOutput, OntoAFullDeviceKeepsTheDevice) {
    ScratchFolder scratch;
    const std::string device = scratch / "full.png";
    if (!makeFullDevice(device)) GTEST_SKIP() << "no permission to make a device node";
    const Ended e = runCli({"-o", "full.png", "A"}, scratch.path());
    // lstat looks at the name itself. It is checked before the exit status, because losing the
    // device node would be the worse result.
    struct stat st {};
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced by a regular file";
    EXPECT_EQ(e.status, 1) << e.describe();
    EXPECT_NE(e.err.find("No space left on device"), std::string::npos) << e.err;
}

// Interrupting a batch: the files written so far are complete, nothing half
// written stays behind, and the run does not report success.
class InterruptedBatch : public ::testing::TestWithParam<int> {};

bool completePng(const std::string& bytes) {
    // The length is given explicitly so that the comparison covers the full 8 bytes of the
    // signature.
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    // A PNG ends with the IEND chunk, whose type is followed by a checksum of four bytes, so the
    // type starts 8 bytes before the end. The size test comes first because that subtraction would
    // wrap for a very short file.
    return bytes.size() > 20 && bytes.compare(0, 8, signature) == 0 &&
           bytes.compare(bytes.size() - 8, 4, "IEND") == 0;
}

TEST_P(InterruptedBatch, LeavesOnlyCompleteFiles) {
    const int sig = GetParam();
    ScratchFolder scratch;
    ScratchFolder logs;
    std::string lines;
    // Four thousand symbols at a large module size are meant to keep the batch busy until the
    // signal arrives; the last check below fails if they do not.
    for (int i = 1; i <= 4000; ++i) lines += "LINE " + std::to_string(i) + " " + std::string(40, 'x') + "\n";
    writeFile(scratch / "lines.txt", lines);
    fs::create_directory(scratch / "out");

    const pid_t pid = startCli({"--batch", "-i", "lines.txt", "-o", "out/l-%05d.png", "--module", "20"},
                               scratch.path(), logs);
    // Interrupt once some symbols are out, while others are being written.
    for (int waited = 0; waited < 3000; ++waited) {
        std::size_t n = 0;
        // Counts what is in the folder, temporary files included. The wait ends at 20 entries or
        // after 3000 rounds of at least a millisecond, and then the signal is sent in either case.
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(scratch / "out")) ++n;
        if (n >= 20) break;
        ::usleep(1000);
    }
    ::kill(pid, sig);
    const Ended e = waitCli(pid, logs);

    // Both a death by the signal and an exit with an error status are accepted; just a reported
    // success is wrong.
    EXPECT_FALSE(!e.signalled && e.status == 0) << "an interrupted batch reported success: " << e.describe();
    std::size_t complete = 0;
    for (const auto& entry : fs::directory_iterator(scratch / "out")) {
        const std::string name = entry.path().filename().string();
        // With %05d a name such as l-00001.png has 2 + 5 + 4 = 11 characters. A temporary file
        // left behind fails this test even if its content is complete.
        const bool expectedName = name.rfind("l-", 0) == 0 && name.size() == 11;
        EXPECT_TRUE(expectedName && completePng(readFile(entry.path().string())))
            << "left behind: " << name << " (" << fs::file_size(entry.path()) << " bytes)";
        complete += expectedName ? 1 : 0;
    }
    // At least one finished file shows that the signal did not come before the batch had begun its
    // work, and fewer than 4000 that it did not come too late.
    EXPECT_GT(complete, 0u);
    EXPECT_LT(complete, 4000u) << "the batch ended before the signal";
}

INSTANTIATE_TEST_SUITE_P(BadInputs, InterruptedBatch, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == SIGINT ? "SIGINT" : "SIGTERM"; });

bool completePngFile(const std::string& name) {
    return completePng(readFile(name));
}

// A PNG file as a grey image for the decoder (empty when unreadable).
kestrin::test::GreyImage readPngFile(const std::string& name) {
    png_image image{};
    // libpng's simplified interface needs the version before the first call. The format is set
    // between the two read calls, since PNG_IMAGE_SIZE depends on it and has to match what the
    // second call writes.
    image.version = PNG_IMAGE_VERSION;
    kestrin::test::GreyImage grey;
    if (!png_image_begin_read_from_file(&image, name.c_str())) return grey;
    image.format = PNG_FORMAT_GRAY;
    grey.pixels.resize(PNG_IMAGE_SIZE(image));
    // A stride of 0 means rows without gaps, which is how the buffer was sized. On failure a fresh
    // empty image is returned, so half-read pixels do not reach the decoder.
    if (!png_image_finish_read(&image, nullptr, grey.pixels.data(), 0, nullptr)) return {};
    grey.width = static_cast<int>(image.width);
    grey.height = static_cast<int>(image.height);
    return grey;
}

// ---- one output routine: special files, permissions, texts ------------------------

// Every way a file is written: the format by extension, BMP by --format with
// another extension, and the settings file.
struct OutputWay {
    const char* name;
    std::vector<std::string> args;  // the target is "TARGET"
};

// The list is built on the first call and shared by the tests, which take it by reference. aimedAt
// copies the arguments before it changes them.
const std::vector<OutputWay>& outputWays() {
    static const std::vector<OutputWay> ways{
        {"png", {"-o", "TARGET", "--format", "png", "HI"}},
        {"bmp_by_format", {"-o", "TARGET", "-f", "bmp", "HI"}},
        {"svg", {"-o", "TARGET", "--format", "svg", "HI"}},
        {"txt", {"-o", "TARGET", "-f", "txt", "HI"}},
        {"settings", {"--save-settings", "TARGET", "HI"}},
    };
    return ways;
}

// Replaces whole arguments that equal the placeholder, so a target is not inserted into the middle
// of another word.
std::vector<std::string> aimedAt(const OutputWay& way, const std::string& target) {
    std::vector<std::string> args = way.args;
    std::replace(args.begin(), args.end(), std::string("TARGET"), target);
    return args;
}

// The text of an error must not give away the internal temporary file, nor
// call a failure "Success".
void expectCleanError(const Ended& e, const std::string& what) {
    // Temporary files carry a name that starts with ".k", as the test of the killed batch shows.
    // The targets used with this check must therefore not contain these letters after a dot
    // themselves.
    EXPECT_EQ(e.err.find(".tmp"), std::string::npos) << what << ": " << e.err;
    EXPECT_EQ(e.err.find(".k"), std::string::npos) << what << ": " << e.err;
    EXPECT_EQ(e.err.find("Success"), std::string::npos) << what << ": " << e.err;
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << what << ": " << e.err;
}

// By default a link is reported as a link and not as its target, which the tests need to notice a
// replaced link. A missing file gives 0, which matches none of the file types.
mode_t modeOf(const std::string& name, bool follow = false) {
    struct stat st {};
    if ((follow ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st)) != 0) return 0;
    return st.st_mode;
}

// A device (a private null device in the scratch folder, made with mknod:
// root, as CI runs) is written in place and stays a device, for every way
// of writing, directly and through a link.
TEST(OneOutputRoutine, WritesADeviceInPlaceAndKeepsIt) {
    for (const OutputWay& way : outputWays()) {
        ScratchFolder scratch;
        const std::string device = scratch / "null.img";
        if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
            GTEST_SKIP() << "no permission to make a device node (" << std::strerror(errno) << ")";
        }
        // The link's target is relative and is resolved from the folder that holds the link.
        fs::create_symlink("null.img", scratch / "link.img");
        for (const std::string target : {"null.img", "link.img"}) {
            // The device swallows the bytes, so their arrival cannot be checked here. The test
            // looks at the exit status and at what the names are afterwards; the FIFO test checks
            // the data.
            const Ended e = runCli(aimedAt(way, target), scratch.path());
            EXPECT_EQ(e.status, 0) << way.name << " " << target << ": " << e.describe();
            EXPECT_TRUE(S_ISCHR(modeOf(device))) << way.name << " " << target << ": the device was replaced";
            EXPECT_TRUE(S_ISLNK(modeOf(scratch / "link.img"))) << way.name << ": the link was replaced";
        }
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(scratch.path())) ++entries;
        // Just the device and the link may remain, so a temporary file beside them is noticed.
        EXPECT_EQ(entries, 2u) << way.name << ": something was left beside the device and the link";
    }
}

// A FIFO with a reader gets the bytes and stays a FIFO; a socket is refused.
TEST(OneOutputRoutine, WritesAFifoInPlaceAndRefusesASocket) {
    for (const OutputWay& way : outputWays()) {
        ScratchFolder scratch;
        const std::string fifo = scratch / "pipe.img";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        std::string received;
        // The reader needs a thread of its own: opening the FIFO blocks on each side until the
        // other side opens it, and the command is run from this thread. Reading ends when the
        // writer closes the FIFO.
        std::thread reader([&] {
            std::ifstream in(fifo, std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            received = s.str();
        });
        const Ended e = runCli(aimedAt(way, "pipe.img"), scratch.path());
        // Joining comes before received is read; until then the thread may still be writing to it.
        reader.join();
        EXPECT_EQ(e.status, 0) << way.name << ": " << e.describe();
        EXPECT_TRUE(S_ISFIFO(modeOf(fifo))) << way.name << ": the FIFO was replaced";
        EXPECT_GT(received.size(), 10u) << way.name;

        const std::string socketName = scratch / "socket.img";
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a short fixed array, so the length is checked before the name is copied into
        // it. The strict comparison leaves room for the final zero.
        ASSERT_LT(socketName.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, socketName.c_str());
        // Binding creates the socket's name in the folder. No listener is needed, as the command
        // has to refuse the file for its type.
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const Ended refused = runCli(aimedAt(way, "socket.img"), scratch.path());
        ::close(sock);
        EXPECT_EQ(refused.status, 1) << way.name << ": " << refused.describe();
        EXPECT_NE(refused.err.find("socket"), std::string::npos) << way.name << ": " << refused.err;
        expectCleanError(refused, way.name);
        EXPECT_TRUE(S_ISSOCK(modeOf(socketName))) << way.name << ": the socket was replaced";
    }
}

// A link to standard output (as /dev/stdout is): the bytes arrive where
// standard output goes, and the link stays.
TEST(OneOutputRoutine, WritesThroughALinkToStandardOutput) {
    for (const OutputWay& way : outputWays()) {
        ScratchFolder scratch;
        ScratchFolder logs;
        // The path is resolved by the process that opens it, so it means kestrin's own standard
        // output and not that of the test.
        fs::create_symlink("/proc/self/fd/1", scratch / "stdout.img");
        RunSetup setup;
        // The file lies in a second folder, away from the link. Because stdoutTo is set, waitCli
        // does not read it and the test does so below.
        setup.stdoutTo = logs / "o.txt";
        const Ended e = runCli(aimedAt(way, "stdout.img"), scratch.path(), setup);
        EXPECT_EQ(e.status, 0) << way.name << ": " << e.describe();
        EXPECT_TRUE(S_ISLNK(modeOf(scratch / "stdout.img"))) << way.name << ": the link was replaced";
        EXPECT_GT(readFile(logs / "o.txt").size(), 10u) << way.name << ": nothing arrived";
    }
}

// An existing file keeps its permission bits, whatever the way of writing.
TEST(OneOutputRoutine, KeepsThePermissionsOfTheFileItReplaces) {
    for (const OutputWay& way : outputWays()) {
        for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0666}}) {
            ScratchFolder scratch;
            writeFile(scratch / "out.img", OLD);
            // chmod sets the exact bits, which creating the file would not do because the umask
            // takes some away. 0666 is the telling case: a new file made under a usual umask would
            // lose its write bits for others.
            ASSERT_EQ(::chmod((scratch / "out.img").c_str(), mode), 0);
            const Ended e = runCli(aimedAt(way, "out.img"), scratch.path());
            EXPECT_EQ(e.status, 0) << way.name << ": " << e.describe();
            // Unchanged permissions prove little if the file was not written, so the content is
            // required to differ.
            EXPECT_NE(readFile(scratch / "out.img"), OLD) << way.name;
            // The mask removes the file type and leaves the permission bits with the three special
            // ones.
            EXPECT_EQ(modeOf(scratch / "out.img") & 07777, mode) << way.name << " " << std::oct << mode;
        }
    }
}

// Read-only targets, checked as an unprivileged user in the child (root
// would write through the permission bits): a read-only file in a writable
// folder is refused, and so is any file in a read-only folder.
TEST(OneOutputRoutine, RefusesReadOnlyTargetsAsAnUnprivilegedUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    for (const OutputWay& way : outputWays()) {
        ScratchFolder scratch;
        const fs::path folder = unprivilegedFolder(scratch);
        writeFile((folder / "readonly.img").string(), OLD);
        ASSERT_EQ(::chown((folder / "readonly.img").c_str(), NOBODY, NOBODY), 0);
        // The folder around this file is writable, and replacing a file by renaming asks for
        // rights on the folder alone. The refusal therefore has to come from a look at the file's
        // own permissions.
        ASSERT_EQ(::chmod((folder / "readonly.img").c_str(), 0444), 0);
        fs::create_directory(folder / "locked");
        writeFile((folder / "locked/out.img").string(), OLD);
        ASSERT_EQ(::chown((folder / "locked").c_str(), NOBODY, NOBODY), 0);
        // Here it is the other way round: the file inside stays writable and the folder forbids
        // new entries. The folder is locked after its file is in place.
        ASSERT_EQ(::chmod((folder / "locked").c_str(), 0555), 0);
        const Listing before = listing(folder);

        RunSetup setup;
        setup.uid = NOBODY;
        for (const std::string target : {"readonly.img", "locked/out.img"}) {
            const Ended e = runCli(aimedAt(way, target), folder, setup);
            EXPECT_EQ(e.status, 1) << way.name << " " << target << ": " << e.describe();
            EXPECT_NE(e.err.find("Permission denied"), std::string::npos)
                << way.name << " " << target << ": " << e.err;
            EXPECT_NE(e.err.find(target), std::string::npos) << way.name << ": " << e.err;
            expectCleanError(e, way.name);
        }
        EXPECT_EQ(listing(folder), before) << way.name << ":\n" << show(listing(folder));
        // Checked separately, since a listing does not contain permissions.
        EXPECT_EQ(modeOf((folder / "readonly.img").string()) & 07777, 0444u) << way.name;
        // The same user may write a file that is its own and writable.
        const Ended ok = runCli(aimedAt(way, "mine.img"), folder, setup);
        // Shows that the refusals came from the permissions and not from a run that cannot write
        // anywhere.
        EXPECT_EQ(ok.status, 0) << way.name << ": " << ok.describe();
    }
}

// Under a file-size limit with SIGXFSZ at its default, the write fails with
// "File too large": no signal death, no temporary file, the old file kept.
TEST(OneOutputRoutine, AFileSizeLimitIsAnErrorNotASignal) {
    for (const OutputWay& way : outputWays()) {
        ScratchFolder scratch;
        writeFile(scratch / "out.img", OLD);
        const Listing before = listing(scratch.path());
        RunSetup setup;
        setup.fileSizeLimit = 64;  // room for the error line, not for a file
        // With the default action left in place by the parent, the command has to deal with the
        // signal itself; otherwise the write would end the process before it could report or tidy
        // up.
        setup.fileSizeSignal = true;
        std::vector<std::string> args = aimedAt(way, "out.img");
        // Placed in front, ahead of the message and its options, for the settings file as well as
        // for the pictures.
        args.insert(args.begin(), {"--module", "9"});
        const Ended e = runCli(args, scratch.path(), setup);
        EXPECT_FALSE(e.signalled) << way.name << ": " << e.describe();
        EXPECT_EQ(e.status, 1) << way.name << ": " << e.describe();
        EXPECT_NE(e.err.find("File too large"), std::string::npos) << way.name << ": " << e.err;
        expectCleanError(e, way.name);
        EXPECT_EQ(listing(scratch.path()), before) << way.name << ":\n" << show(listing(scratch.path()));
    }
}

// The temporary name does not grow with the target's: a name of 240
// characters (and one of 255, the most a file system takes) is written.
TEST(OneOutputRoutine, WritesTheLongestFileNames) {
    for (const std::size_t length : {std::size_t{240}, std::size_t{255}}) {
        ScratchFolder scratch;
        // The extension takes 4 characters, so the name has exactly the wanted length. A temporary
        // name formed by adding to it would exceed 255 and could not be created.
        const std::string name = std::string(length - 4, 'n') + ".png";
        const Ended e = runCli({"-o", name, "HI"}, scratch.path());
        EXPECT_EQ(e.status, 0) << length << ": " << e.describe();
        EXPECT_TRUE(completePngFile(scratch / name)) << length;
        // One entry means that the temporary file has become the target and is not left beside it.
        EXPECT_EQ(listing(scratch.path()).size(), 1u) << show(listing(scratch.path()));
        // Replacing it works too.
        EXPECT_EQ(runCli({"-o", name, "HO"}, scratch.path()).status, 0) << length;
        EXPECT_EQ(listing(scratch.path()).size(), 1u) << show(listing(scratch.path()));
        // "%d.png" has 6 characters, so the pattern has the full length. The line numbers 1 and 2
        // need one digit each, which makes the resulting names one character shorter than that.
        const std::string pattern = std::string(length - 6, 'b') + "%d.png";
        writeFile(scratch / "lines.txt", "A\nB\n");
        const Ended batch = runCli({"--batch", "-i", "lines.txt", "-o", pattern}, scratch.path());
        EXPECT_EQ(batch.status, 0) << length << ": " << batch.describe();
        // The single picture, lines.txt and the two batch files make four entries.
        EXPECT_EQ(listing(scratch.path()).size(), 4u) << show(listing(scratch.path()));
    }
}

// The symbol and the settings are written together: when one cannot be
// written, neither is, and an existing symbol keeps its content.
TEST(OneOutputRoutine, SymbolAndSettingsAreWrittenBothOrNeither) {
    struct Case {
        const char* what;
        std::function<void(const ScratchFolder&)> prepare;
        std::vector<std::string> args;
        RunSetup setup;
    };
    RunSetup small;
    small.fileSizeLimit = 400;  // the PNG of HI fits, the settings do not
    small.fileSizeSignal = true;
    const Case cases[] = {
        {"the settings do not fit on the disk",
         nullptr,
         {"-o", "sym.png", "--module", "1", "--save-settings", "s.json", "HI"},
         small},
        {"the settings do not fit, over an old symbol",
         [](const ScratchFolder& f) { writeFile(f / "sym.png", OLD); },
         {"-o", "sym.png", "--module", "1", "--save-settings", "s.json", "HI"},
         small},
        {"the settings' name is a folder, found after the symbol is in place",
         [](const ScratchFolder& f) { fs::create_directory(f / "s.json"); },
         {"-o", "sym.png", "--save-settings", "s.json", "HI"},
         {}},
        {"the same, over an old symbol",
         [](const ScratchFolder& f) {
             fs::create_directory(f / "s.json");
             writeFile(f / "sym.png", OLD);
         },
         {"-o", "sym.png", "--save-settings", "s.json", "HI"},
         {}},
        {"the symbol through a link to an old symbol, the settings' name a folder",
         [](const ScratchFolder& f) {
             fs::create_directory(f / "adir");
             writeFile(f / "sym.png", OLD);
             fs::create_symlink("sym.png", f / "link.png");
         },
         {"-o", "link.png", "--save-settings", "adir", "HI"},
         {}},
        {"the symbol through a link to a file not yet there, the settings' name a folder",
         [](const ScratchFolder& f) {
             fs::create_directory(f / "adir");
             fs::create_symlink("sym.png", f / "link.png");
         },
         {"-o", "link.png", "--save-settings", "adir", "HI"},
         {}},
        {"the settings through a link, which do not fit on the disk",
         [](const ScratchFolder& f) {
             writeFile(f / "sym.png", OLD);
             fs::create_directory(f / "kept");
             writeFile(f / "kept/s.json", OLD);
             fs::create_symlink("kept/s.json", f / "s.json");
         },
         {"-o", "sym.png", "--module", "1", "--save-settings", "s.json", "HI"},
         small},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        if (c.prepare) c.prepare(scratch);
        const Listing before = listing(scratch.path());
        const Ended e = runCli(c.args, scratch.path(), c.setup);
        EXPECT_EQ(e.status, 1) << c.what << ": " << e.describe();
        expectCleanError(e, c.what);
        EXPECT_EQ(listing(scratch.path()), before) << c.what << ":\n" << show(listing(scratch.path()));
    }
    // And with room for both, both are written.
    ScratchFolder scratch;
    EXPECT_EQ(runCli({"-o", "sym.png", "--save-settings", "s.json", "HI"}, scratch.path()).status, 0);
    EXPECT_TRUE(completePngFile(scratch / "sym.png"));
    EXPECT_NE(readFile(scratch / "s.json").find("\"azCode\": \"HI\""), std::string::npos);
}

// Writers of one target at once (rounds of `runs` runs of kestrin -o
// same.png, every other one with its settings beside): every run succeeds,
// the symbol is whole, and nothing but the two files is left.
void expectConcurrentWritersAllSucceed(const fs::path& folder, int runs, int rounds, const RunSetup& setup = {}) {
    int failed = 0;
    std::string errors;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<ScratchFolder>> logs;
        std::vector<pid_t> pids;
        for (int i = 0; i < runs; ++i) {
            logs.push_back(std::make_unique<ScratchFolder>());
            std::vector<std::string> args{"-o", "same.png", "RUN " + std::to_string(i)};
            if (i % 2 == 1) args.insert(args.begin(), {"--save-settings", "same.json"});
            pids.push_back(startCli(args, folder, *logs.back(), setup));
        }
        for (std::size_t i = 0; i < pids.size(); ++i) {
            const Ended e = waitCli(pids[i], *logs[i], setup);
            if (e.signalled || e.status != 0) {
                ++failed;
                errors += e.describe();
            }
        }
    }
    EXPECT_EQ(failed, 0) << errors;
    const kestrin::test::Decoded d = kestrin::test::decode(readPngFile((folder / "same.png").string()));
    EXPECT_TRUE(d.ok && d.bytes.rfind("RUN ", 0) == 0) << d.error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"same.json", "same.png"}));
}

TEST(OneOutputRoutine, ConcurrentWritersOfOneTargetAllSucceed) {
    ScratchFolder scratch;
    expectConcurrentWritersAllSucceed(scratch.path(), 100, 3);
}

// Where the file system answers EOPNOTSUPP to O_TMPFILE, files go through
// named temporary files under the same rules: new and replaced files are
// whole, a replaced file keeps its mode, a link stays and the file it names
// is written, a read-only file is refused (as an unprivileged user, whom
// the permission bits bind), a symbol and its settings are both or neither,
// concurrent writers all succeed, and no temporary file is left.
TEST(OneOutputRoutine, WithoutUnnamedTemporariesTheRulesHold) {
    ScratchFolder scratch;
    RunSetup setup;
    fs::path folder = scratch.path();
    const std::string refusals = scratch / "refusals.log";
    writeFile(refusals, "");
    const auto own = [&](const fs::path& name) {
        if (setup.uid != 0) {
            ASSERT_EQ(::lchown(name.c_str(), NOBODY, NOBODY), 0) << name;
        }
    };
    if (::geteuid() == 0) {
        folder = unprivilegedFolder(scratch);
        setup.uid = NOBODY;
        own(refusals);
    }
    setup.noTmpfileLog = refusals;
    const auto file = [&](const std::string& name, const std::string& content, mode_t mode) {
        writeFile((folder / name).string(), content);
        own(folder / name);
        ASSERT_EQ(::chmod((folder / name).c_str(), mode), 0);
    };
    file("mode.png", OLD, 0600);
    file("target.png", OLD, 0644);
    fs::create_symlink("target.png", folder / "link.png");
    own(folder / "link.png");
    file("sym.png", OLD, 0644);
    fs::create_directory(folder / "s.json");
    own(folder / "s.json");
    file("lines.txt", "A\nB\nC\n", 0644);
    file("l-2.png", OLD, 0640);

    for (const std::string target : {"new.png", "mode.png", "link.png"}) {
        const Ended e = runCli({"-o", target, "HI"}, folder, setup);
        EXPECT_EQ(e.status, 0) << target << ": " << e.describe();
    }
    EXPECT_TRUE(completePngFile(folder / "new.png"));
    EXPECT_TRUE(completePngFile(folder / "mode.png"));
    EXPECT_EQ(modeOf(folder / "mode.png") & 07777, 0600u);
    EXPECT_TRUE(S_ISLNK(modeOf(folder / "link.png")));
    EXPECT_TRUE(completePngFile(folder / "target.png"));
    const Ended batch = runCli({"--batch", "-i", "lines.txt", "-o", "l-%d.png"}, folder, setup);
    EXPECT_EQ(batch.status, 0) << batch.describe();
    EXPECT_TRUE(completePngFile(folder / "l-2.png"));
    EXPECT_EQ(modeOf(folder / "l-2.png") & 07777, 0640u);

    const Ended together = runCli({"-o", "sym.png", "--save-settings", "s.json", "HI"}, folder, setup);
    EXPECT_EQ(together.status, 1) << together.describe();
    expectCleanError(together, "both or neither");
    EXPECT_EQ(readFile(folder / "sym.png"), OLD);
    if (setup.uid != 0) {
        file("readonly.png", OLD, 0444);
        const Ended e = runCli({"-o", "readonly.png", "HI"}, folder, setup);
        EXPECT_EQ(e.status, 1) << e.describe();
        EXPECT_NE(e.err.find("Permission denied"), std::string::npos) << e.err;
        EXPECT_EQ(readFile(folder / "readonly.png"), OLD);
        EXPECT_EQ(modeOf(folder / "readonly.png") & 07777, 0444u);
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string().rfind(".k", 0), 0u) << "left behind: " << entry.path();
    }
    EXPECT_NE(readFile(refusals), "") << "O_TMPFILE was never refused: the shim was not in the way";

    fs::create_directory(folder / "same");
    own(folder / "same");
    expectConcurrentWritersAllSucceed(folder / "same", 20, 1, setup);
}

// ---- the batch -------------------------------------------------------------------

std::string labelLines(int count, std::size_t length = 40) {
    std::string lines;
    for (int i = 1; i <= count; ++i) {
        std::string line = "LABEL " + std::to_string(i) + " ";
        // resize pads with x or cuts to the exact length. "LABEL 1 " has 8 characters and gets 32
        // more for a length of 40, while for a length of 8 the line "LABEL 10 " loses its final
        // blank.
        line.resize(length, 'x');
        lines += line + "\n";
    }
    return lines;
}

// A line over the bound fails alone, wherever it stands, and the lines
// after it are written; the summary counts it.
TEST(BatchFaults, AnOverLongLineFailsAlone) {
    const std::string longLine(70000, 'A');
    const struct {
        std::string content;
        std::vector<long> failed;
        std::vector<std::string> written;
    } cases[] = {
        {longLine + "\nB\n", {1}, {"l-2.png"}},
        {"A\nB\n" + longLine + "\r\nD\n", {3}, {"l-1.png", "l-2.png", "l-4.png"}},
        {"A\n" + longLine + "\n" + longLine + "\nD", {2, 3}, {"l-1.png", "l-4.png"}},
        {"A\n" + longLine, {2}, {"l-1.png"}},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        writeFile(scratch / "lines.txt", c.content);
        const Ended e = runCli({"--batch", "-i", "lines.txt", "-o", "l-%d.png", "-j", "2"}, scratch.path());
        EXPECT_EQ(e.status, 1) << e.describe();
        for (const long line : c.failed) {
            EXPECT_NE(e.err.find("kestrin: line " + std::to_string(line) + ": message too long: the line has more "
                                 "than 65536 bytes"),
                      std::string::npos)
                << e.err;
        }
        EXPECT_NE(e.err.find(std::to_string(c.written.size()) + " written, " + std::to_string(c.failed.size()) +
                             " failed"),
                  std::string::npos)
            << e.err;
        std::vector<std::string> names;
        for (const auto& [name, content] : listing(scratch.path())) {
            if (name == "lines.txt") continue;
            EXPECT_TRUE(completePng(content)) << name;
            names.push_back(name);
        }
        EXPECT_EQ(names, c.written) << e.err;
    }
}

// The threads a batch's summary says it ran on ("(N threads, ..."), 0 when it says none.
int threadsUsed(const std::string& err) {
    const std::size_t at = err.rfind(" empty skipped (");
    return at == std::string::npos ? 0 : std::atoi(err.c_str() + at + 16);
}

// With few or no threads to be had (a process limit of one to three, as an
// unprivileged user, whom the limit binds: no thread, only the write-back
// thread, or that and one worker), the batch still writes every file, says
// how many threads it got, ends, and leaves nothing else.
TEST(BatchFaults, WithoutThreadsItWorksOnAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    for (const rlim_t limit : {rlim_t{1}, rlim_t{2}, rlim_t{3}}) {
        ScratchFolder scratch;
        ScratchFolder logs;
        const fs::path folder = unprivilegedFolder(scratch);
        writeFile((folder / "lines.txt").string(), labelLines(50));
        RunSetup setup;
        setup.uid = NOBODY;
        setup.processLimit = limit;
        const pid_t pid =
            startCli({"--batch", "-i", "lines.txt", "-o", "l-%02d.png", "-j", "64"}, folder, logs, setup);
        const bool ended = endsWithin(pid, 60000);
        if (!ended) ::kill(pid, SIGKILL);
        const Ended e = waitCli(pid, logs, setup);
        ASSERT_TRUE(ended) << "limit " << limit << ": the batch did not end";
        EXPECT_EQ(e.status, 0) << limit << ": " << e.describe();
        EXPECT_NE(e.err.find(" threads asked for, 1 started"), std::string::npos) << limit << ": " << e.err;
        EXPECT_EQ(e.err.find("terminate"), std::string::npos) << e.err;
        const Listing files = listing(folder);
        EXPECT_EQ(files.size(), 51u) << limit << ":\n" << show(files);
        for (const auto& [name, content] : files) {
            if (name != "lines.txt") {
                EXPECT_TRUE(completePng(content)) << name;
            }
        }
    }
}

// A short input starts no more threads than it has lines.
TEST(BatchFaults, AShortInputStartsNoMoreThreadsThanLines) {
    for (const int lines : {1, 2, 3}) {
        ScratchFolder scratch;
        writeFile(scratch / "lines.txt", labelLines(lines));
        const Ended e = runCli({"--batch", "-i", "lines.txt", "-o", "l-%d.png", "-j", "12"}, scratch.path());
        EXPECT_EQ(e.status, 0) << e.describe();
        EXPECT_GE(threadsUsed(e.err), 1) << e.err;
        EXPECT_LE(threadsUsed(e.err), lines) << e.err;
    }
}

// The writing end of a FIFO that a batch reads, fed by the test as it goes.
class FifoInput {
public:
    explicit FifoInput(const std::string& name) : name_(name) {
        if (::mkfifo(name.c_str(), 0666) != 0 || ::chmod(name.c_str(), 0666) != 0)
            throw std::runtime_error("mkfifo failed");
        ::signal(SIGPIPE, SIG_IGN);  // a run that ends early fails the write, not the test
    }
    ~FifoInput() { close(); }
    FifoInput(const FifoInput&) = delete;
    FifoInput& operator=(const FifoInput&) = delete;

    // Opens the writing end once the run has the FIFO open for reading.
    bool connect() {
        for (int waited = 0; waited < 10000; waited += 5) {
            fd_ = ::open(name_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ >= 0) return ::fcntl(fd_, F_SETFL, 0) == 0;
            if (errno != ENXIO) return false;
            ::usleep(5000);
        }
        return false;
    }
    void write(const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    std::string name_;
    int fd_ = -1;
};

// A thread of the run other than the first (which reads the input).
pid_t aWorkerThread(pid_t pid) {
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        const pid_t tid = std::atoi(task.path().filename().c_str());
        if (tid != pid) return tid;
    }
    return 0;
}

// A batch on a slow input (a FIFO the test feeds): work starts with the
// first line, the handlers are in place before the first read, and SIGTERM
// ends the wait for the next line at once, whichever thread it reaches,
// with the summary.  A line whose end was not read is no label: neither
// when the reader takes the signal, nor when there is no worker thread and
// the reader does the work.
TEST(BatchFaults, OnASlowInputWorkStartsAtOnceAndASignalEndsTheWait) {
    enum class To { Reader, Worker };
    const struct {
        const char* what;
        std::string input;  // written before the signal, the FIFO kept open
        To to;
        bool threads;
        int written;
    } cases[] = {
        {"nothing read yet", "", To::Reader, true, 0},
        {"after one line", "FIRST\n", To::Reader, true, 1},
        {"a line cut mid-way, to the reader", "FIRST\nHELLO WOR", To::Reader, true, 1},
        {"a line cut mid-way, to a worker", "FIRST\nHELLO WOR", To::Worker, true, 1},
        {"a line cut mid-way, without threads", "FIRST\nHELLO WOR", To::Reader, false, 1},
    };
    for (const auto& c : cases) {
        if (!c.threads && ::geteuid() != 0) continue;  // needs root to become another user
        ScratchFolder scratch;
        ScratchFolder logs;
        RunSetup setup;
        fs::path folder = scratch.path();
        if (!c.threads) {
            folder = unprivilegedFolder(scratch);
            setup.uid = NOBODY;
            setup.processLimit = 1;
        }
        FifoInput fifo((folder / "in.fifo").string());
        const pid_t pid = startCli({"--batch", "-i", "in.fifo", "-o", "l-%d.png", "-j", "4"}, folder, logs, setup);
        ASSERT_TRUE(fifo.connect()) << c.what;
        fifo.write(c.input);
        if (c.written > 0) {
            EXPECT_TRUE(waitUntil([&] { return fs::exists(folder / "l-1.png"); }))
                << c.what << ": the first line was not worked while the input stays open";
        }
        ::usleep(200000);  // the reader waits for more
        if (c.to == To::Worker) {
            const pid_t worker = aWorkerThread(pid);
            ASSERT_NE(worker, 0) << c.what;
            ::syscall(SYS_tgkill, pid, worker, SIGTERM);
        } else {
            ::kill(pid, SIGTERM);
        }
        const bool ended = endsWithin(pid, 5000);
        if (!ended) ::kill(pid, SIGKILL);
        const Ended e = waitCli(pid, logs, setup);
        fifo.close();
        EXPECT_TRUE(ended) << c.what << ": SIGTERM did not end the wait for input";
        EXPECT_FALSE(e.signalled) << c.what << ": " << e.describe();
        EXPECT_EQ(e.status, 128 + SIGTERM) << c.what << ": " << e.describe();
        const std::string summary = std::to_string(c.written) + (c.written == 1 ? " line, " : " lines, ") +
                                    std::to_string(c.written) + " written, 0 failed";
        EXPECT_NE(e.err.find(summary), std::string::npos) << c.what << ": " << e.err;
        EXPECT_NE(e.err.find("batch interrupted by signal 15"), std::string::npos) << c.what << ": " << e.err;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{"in.fifo"};
        if (c.written == 1) expected.push_back("l-1.png");
        EXPECT_EQ(names, expected) << c.what;
        if (c.written == 1) {
            EXPECT_EQ(kestrin::test::decode(readPngFile((folder / "l-1.png").string())).bytes, "FIRST") << c.what;
        }
    }
}

// A failing line is told while the batch runs, not kept for the end: its
// error is there while the input (a FIFO) is still open, and the summary
// comes after it once the input ends.
TEST(BatchFaults, LineErrorsAreToldAsTheyHappen) {
    ScratchFolder scratch;
    ScratchFolder logs;
    FifoInput fifo(scratch / "in.fifo");
    const pid_t pid = startCli({"--batch", "-i", "in.fifo", "-o", "l-%d.png", "-j", "2"}, scratch.path(), logs);
    ASSERT_TRUE(fifo.connect());
    fifo.write("FIRST\n" + std::string(4000, 'B') + "\n");
    const std::string error = "kestrin: line 2: message too long";
    EXPECT_TRUE(waitUntil([&] { return readFile(logs / "stderr").find(error) != std::string::npos; }))
        << "no error while the input is open: " << readFile(logs / "stderr");
    fifo.write("THIRD\n");
    fifo.close();
    const Ended e = waitCli(pid, logs);
    EXPECT_EQ(e.status, 1) << e.describe();
    EXPECT_EQ(e.err.rfind(error, 0), 0u) << e.err;
    EXPECT_NE(e.err.find("\nbatch: 3 lines, 2 written, 1 failed"), std::string::npos) << e.err;
}

// The output folder is followed by its path while a batch runs: one moved
// away and made again receives the next file, and once it is gone the next
// line fails, naming the folder, and the run does not report success.
TEST(BatchFaults, TheOutputFolderIsFollowedByPath) {
    ScratchFolder scratch;
    ScratchFolder logs;
    fs::create_directory(scratch / "out");
    FifoInput fifo(scratch / "in.fifo");
    const pid_t pid = startCli({"--batch", "-i", "in.fifo", "-o", "out/l-%d.png"}, scratch.path(), logs);
    ASSERT_TRUE(fifo.connect());
    fifo.write("ONE\n");
    EXPECT_TRUE(waitUntil([&] { return fs::exists(scratch / "out/l-1.png"); }));
    fs::rename(scratch / "out", scratch / "first");
    fs::create_directory(scratch / "out");
    fifo.write("TWO\n");
    EXPECT_TRUE(waitUntil([&] { return fs::exists(scratch / "out/l-2.png"); }));
    fs::rename(scratch / "out", scratch / "second");
    fifo.write("THREE\n");
    fifo.close();
    const Ended e = waitCli(pid, logs);
    EXPECT_EQ(e.status, 1) << e.describe();
    EXPECT_NE(e.err.find("line 3: cannot write out/l-3.png: the folder out does not exist"), std::string::npos)
        << e.err;
    EXPECT_NE(e.err.find("3 lines, 2 written, 1 failed"), std::string::npos) << e.err;
    EXPECT_TRUE(completePngFile(scratch / "first/l-1.png"));
    EXPECT_TRUE(completePngFile(scratch / "second/l-2.png"));
    EXPECT_EQ(listing(scratch.path()).size(), 5u) << show(listing(scratch.path()));
}

// An input that fails after some lines (a socket its peer resets): the
// lines read are written, the error is reported and the run fails.
TEST(BatchFaults, AFailedInputReadFailsTheRun) {
    ScratchFolder scratch;
    ScratchFolder logs;
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // Bytes the test's end never reads: closing it then resets the connection.
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    RunSetup setup;
    setup.stdinFd = ends[1];
    const pid_t pid = startCli({"--batch", "-o", "l-%d.png"}, scratch.path(), logs, setup);
    ::close(ends[1]);
    ASSERT_EQ(::write(ends[0], "ONE\nTWO\n", 8), 8);
    EXPECT_TRUE(waitUntil([&] { return fs::exists(scratch / "l-2.png"); }));
    ::close(ends[0]);
    const Ended e = waitCli(pid, logs);
    EXPECT_EQ(e.status, 1) << e.describe();
    EXPECT_NE(e.err.find("kestrin: cannot read standard input: Connection reset by peer"), std::string::npos)
        << e.err;
    EXPECT_NE(e.err.find("2 lines, 2 written, 0 failed"), std::string::npos) << e.err;
    EXPECT_EQ(listing(scratch.path()).size(), 2u) << show(listing(scratch.path()));
}

// A pattern that puts every file in a folder of its own: the folders'
// descriptors do not pile up (300 folders under a limit of 280 open files).
TEST(BatchFaults, AFolderPerLineDoesNotRunOutOfDescriptors) {
    ScratchFolder scratch;
    writeFile(scratch / "lines.txt", labelLines(300, 12));
    // Appended rather than "d" + to_string(i), which gcc 12 warns about.
    const auto folder = [&](int i) {
        std::string name = "d";
        name += std::to_string(i);
        return scratch / name;
    };
    // The folders are made beforehand, since writing into a missing folder is an error and not a
    // request to create it.
    for (int i = 1; i <= 300; ++i) fs::create_directory(folder(i));
    RunSetup setup;
    // Lower than the number of folders, so one descriptor kept open per folder would use up the
    // limit before the last line.
    setup.openFileLimit = 280;
    const Ended e = runCli({"--batch", "-i", "lines.txt", "-o", "d%d/label.png"}, scratch.path(), setup);
    EXPECT_EQ(e.status, 0) << e.describe();
    // Looks at folders 1, 38, 75 and so on up to 297. The exit status already covers the rest,
    // because a failing line would have changed it.
    for (int i = 1; i <= 300; i += 37) {
        EXPECT_TRUE(completePngFile(folder(i) + "/label.png")) << i;
    }
}

// A FIFO among the batch's targets is refused at once (its line fails), so
// the batch cannot hang on a FIFO without a reader; the other lines are written.
TEST(BatchFaults, RefusesAFifoInsteadOfWaitingForAReader) {
    ScratchFolder scratch;
    ScratchFolder logs;
    writeFile(scratch / "lines.txt", "A\nB\nC\n");
    ASSERT_EQ(::mkfifo((scratch / "s-2.png").c_str(), 0644), 0);
    const pid_t pid = startCli({"--batch", "-i", "lines.txt", "-o", "s-%d.png"}, scratch.path(), logs);
    const bool ended = endsWithin(pid, 10000);
    if (!ended) ::kill(pid, SIGKILL);
    const Ended e = waitCli(pid, logs);
    ASSERT_TRUE(ended) << "the batch hung on the FIFO";
    EXPECT_EQ(e.status, 1) << e.describe();
    EXPECT_NE(e.err.find("line 2: cannot write s-2.png: it is a FIFO"), std::string::npos) << e.err;
    EXPECT_TRUE(S_ISFIFO(modeOf(scratch / "s-2.png")));
    EXPECT_TRUE(completePngFile(scratch / "s-1.png"));
    EXPECT_TRUE(completePngFile(scratch / "s-3.png"));
}

// The pictures in flight share one memory budget: large pictures run on
// fewer threads (painted BMP pictures of 38-pixel modules on one), and the
// direct PNG path of the largest symbols at 38-pixel modules on up to 15
// threads stays far below what 15 painted pictures would take (6 GB).
TEST(BatchFaults, PictureMemoryIsBoundedAsAWhole) {
    ScratchFolder scratch;
    writeFile(scratch / "small.txt", labelLines(30, 8));
    const Ended bmp = runCli({"--batch", "-i", "small.txt", "-o", "b-%02d.bmp", "-j", "15", "--module", "38"},
                             scratch.path());
    EXPECT_EQ(bmp.status, 0) << bmp.describe();
    EXPECT_NE(bmp.err.find("(1 thread,"), std::string::npos) << bmp.err;

    std::string large;
    for (int i = 0; i < 15; ++i) large += std::to_string(i) + std::string(2990, 'A') + "\n";
    writeFile(scratch / "large.txt", large);
    const Ended png = runCli(
        {"--batch", "-i", "large.txt", "-o", "p-%02d.png", "-j", "15", "--module", "38", "--margin", "0"},
        scratch.path());
    EXPECT_EQ(png.status, 0) << png.describe();
    EXPECT_GT(threadsUsed(png.err), 1) << png.err;  // threads start as lines wait: up to 15
    EXPECT_LT(png.maxRssKb, 400 * 1024) << "peak memory " << png.maxRssKb << " KB";
}

// SIGKILL at random moments of batches that overwrite each other's files:
// every file present is complete and decodes; the next write into the
// folder, of another file, removes the temporary files the killed runs
// left, and a re-run completes the batch.
TEST(BatchFaults, AKilledBatchLeavesOnlyCompleteFiles) {
    ScratchFolder scratch;
    constexpr int LINES = 3000;
    writeFile(scratch / "lines.txt", labelLines(LINES));
    fs::create_directory(scratch / "out");
    std::mt19937 random(std::random_device{}());
    std::size_t kills = 0;
    for (int round = 0; round < 6; ++round) {
        ScratchFolder logs;
        const pid_t pid =
            startCli({"--batch", "-i", "lines.txt", "-o", "out/l-%04d.png", "--module", "3", "-j", "4"},
                     scratch.path(), logs);
        ::usleep(std::uniform_int_distribution<useconds_t>(2000, 60000)(random));
        kills += ::kill(pid, SIGKILL) == 0 ? 1 : 0;
        waitCli(pid, logs);
        for (const auto& entry : fs::directory_iterator(scratch / "out")) {
            // A target's file, or (killed while replacing one) its complete
            // temporary file, which the next write of that target clears.
            const std::string name = entry.path().filename().string();
            const bool target = name.size() == 10 && name.rfind("l-", 0) == 0;
            const bool temporary = name.size() == 16 && name.rfind(".k", 0) == 0;
            ASSERT_TRUE(target || temporary) << "left behind: " << name;
            ASSERT_TRUE(completePngFile(entry.path().string())) << name << " is not complete";
        }
    }
    EXPECT_GT(kills, 0u);
    // Decode a sample of what the killed runs left.
    std::size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(scratch / "out")) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.' || checked++ % 50 != 0) continue;
        const int number = std::stoi(name.substr(2, 4));
        std::string expected = "LABEL " + std::to_string(number) + " ";
        expected.resize(40, 'x');
        const kestrin::test::Decoded d = kestrin::test::decode(readPngFile(entry.path().string()));
        EXPECT_TRUE(d.ok && d.bytes == expected) << name << ": " << d.error;
    }
    const Ended other = runCli({"-o", "out/other.png", "OTHER"}, scratch.path());
    EXPECT_EQ(other.status, 0) << other.describe();
    for (const auto& entry : fs::directory_iterator(scratch / "out")) {
        EXPECT_NE(entry.path().filename().string().rfind(".k", 0), 0u) << "left behind: " << entry.path();
    }
    fs::remove(scratch / "out/other.png");
    const Ended rerun =
        runCli({"--batch", "-i", "lines.txt", "-o", "out/l-%04d.png", "--module", "3"}, scratch.path());
    EXPECT_EQ(rerun.status, 0) << rerun.describe();
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(scratch / "out")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.size() == 10 && name.rfind("l-", 0) == 0) << "left behind: " << name;
        ++files;
    }
    EXPECT_EQ(files, static_cast<std::size_t>(LINES));
}

#endif  // KESTRIN_CLI

}  // namespace
