// Bad inputs, end to end: every one gets a typed error whose text says what
// happened, and none leaves a partial file or damages an existing one.
// Through the library, the control's file output and its settings files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "kestrin/control/rkestrin.h"
#include "kestrin/core/error.h"
#include "kestrin/kestrin.h"
#include "kestrin/runtime/bag_file.h"
#include "support/decode.h"

namespace fs = std::filesystem;
using namespace kestrin;

namespace {

// ---- files ------------------------------------------------------------------

// A fresh folder per test, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "kestrin-bad-input-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        // Give back write permission that a test took away, then remove.
        for (const auto& e : fs::recursive_directory_iterator(path_, ec)) {
            if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + name);
}

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every entry below a folder with its content ("<dir>" for folders), to
// show that a failed write left nothing behind and changed nothing.
using Listing = std::map<std::string, std::string>;

Listing listing(const fs::path& folder) {
    Listing l;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).string();
        l[name] = e.is_directory() ? "<dir>" : readFile(e.path().string());
    }
    return l;
}

std::string show(const Listing& l) {
    std::string s;
    for (const auto& [name, content] : l) s += "  " + name + " (" + std::to_string(content.size()) + " bytes)\n";
    return s.empty() ? "  (empty)\n" : s;
}

// Whether permission bits stop this process (they do not stop root).
bool permissionsBind(const ScratchFolder& scratch) {
    const std::string locked = scratch / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string probe = locked + "/probe";
    const bool written = static_cast<bool>(std::ofstream(probe));
    std::error_code ec;
    fs::remove(probe, ec);
    fs::permissions(locked, fs::perms::owner_all);
    fs::remove(locked, ec);
    return !written;
}

// The kind and text of the kestrin::Error that f raises.
struct Raised {
    bool raised = false;
    ErrorKind kind = ErrorKind::Io;
    std::string text;
};

Raised raisedBy(const std::function<void()>& f) {
    Raised r;
    try {
        f();
    } catch (const Error& e) {
        r.raised = true;
        r.kind = e.kind();
        r.text = e.what();
    }
    return r;
}

void expectRaised(const Raised& r, ErrorKind kind, const std::string& says, const std::string& what) {
    ASSERT_TRUE(r.raised) << what << ": no error";
    EXPECT_EQ(errorKindName(r.kind), std::string(errorKindName(kind))) << what << ": " << r.text;
    EXPECT_NE(r.text.find(says), std::string::npos) << what << ": the text \"" << r.text << "\" does not say \""
                                                    << says << "\"";
}

// ---- the library --------------------------------------------------------------

struct Refusal {
    const char* what;
    std::string message;
    std::function<void(EncodeOptions&)> set;
    ErrorKind kind;
    const char* says;  // a part of the error text: the figure or the setting
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

void noChange(EncodeOptions&) {}

class LibraryRefusal : public ::testing::TestWithParam<Refusal> {};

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
        Refusal{"too long for a ConfigurationType that admits no row", std::string(200, 'A'),
                [](EncodeOptions& o) { o.configurationType = 3; }, ErrorKind::MessageTooLong, "1000 data bits"},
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
    std::string reads;
};

void PrintTo(const Lenient& c, std::ostream* os) { *os << c.message; }

class LenientEscape : public ::testing::TestWithParam<Lenient> {};

TEST_P(LenientEscape, EncodesTheTextWithoutTheTilde) {
    const Lenient& c = GetParam();
    const test::Decoded d = test::decode(encode(c.message));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.bytes, c.reads) << test::hexBytes(d.bytes);
}

INSTANTIATE_TEST_SUITE_P(BadInputs, LenientEscape,
                         ::testing::Values(Lenient{"A~", "A"}, Lenient{"~x", "x"}, Lenient{"AB~d12", "ABd12"},
                                           Lenient{"AB~E1234", "ABE1234"}, Lenient{"~~~", "~"},
                                           Lenient{"X~dABC", std::string("X\0", 2)},
                                           Lenient{"X~d999", "X\xff"}));

TEST(BadInputs, AFailedEncodingKeepsTheControlsLastSymbol) {
    RKestrin c;
    c.code("FIRST");
    c.encodeBitmap();
    const auto before = c.bitmap();
    c.code(std::string(4000, 'A'));
    EXPECT_EQ(raisedBy([&] { c.encodeBitmap(); }).kind, ErrorKind::MessageTooLong);
    EXPECT_EQ(c.bitmap(), before);
    ASSERT_NE(before, nullptr);
}

// ---- the control's file output --------------------------------------------------

// The symbol written over a file that holds this.
const std::string OLD = "an existing file";

TEST(BadOutput, IntoAMissingFolderWritesNothing) {
    ScratchFolder scratch;
    RKestrin c;
    const std::string name = scratch / "missing/symbol";
    expectRaised(raisedBy([&] { c.saveToBMP(name); }), ErrorKind::Io, name + ".bmp", "missing folder");
    EXPECT_TRUE(listing(scratch.path()).empty()) << show(listing(scratch.path()));
}

TEST(BadOutput, IntoAReadOnlyFolderLeavesTheFileThere) {
    ScratchFolder scratch;
    RKestrin c;
    if (!permissionsBind(scratch)) {
        // Root writes through permission bits; /proc takes no new files.
        expectRaised(raisedBy([&] { c.saveToBMP("/proc/self/symbol"); }), ErrorKind::Io, "/proc/self/symbol.bmp",
                     "folder under /proc");
        return;
    }
    const std::string folder = scratch / "readonly";
    fs::create_directory(folder);
    writeFile(folder + "/symbol.bmp", OLD);
    fs::permissions(folder + "/symbol.bmp", fs::perms::owner_read);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const Listing before = listing(scratch.path());
    expectRaised(raisedBy([&] { c.saveToBMP(folder + "/symbol"); }), ErrorKind::Io, "Permission denied",
                 "read-only folder");
    EXPECT_EQ(listing(scratch.path()), before) << show(listing(scratch.path()));
}

TEST(BadOutput, OntoAFolderLeavesTheFolderAsItWas) {
    ScratchFolder scratch;
    RKestrin c;
    fs::create_directory(scratch / "symbol.bmp");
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

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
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
    bool failsOnLoad;  // the file does not load; otherwise the control refuses it
};

void PrintTo(const BadSettings& c, std::ostream* os) { *os << c.what; }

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
        }
        return;
    }
    ASSERT_FALSE(load.raised) << load.text;
    RKestrin control;
    expectRaised(raisedBy([&] { control.ReadProperties(bag); }), c.kind, c.says, c.what);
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
                    "azProcessTilde", false}));

TEST(SettingsFileFaults, AMissingFileIsAnIoError) {
    ScratchFolder scratch;
    expectRaised(raisedBy([&] { (void)runtime::loadBag(scratch / "absent.json"); }), ErrorKind::Io, "absent.json",
                 "missing settings file");
}

// Found by fuzz_bag: a number too large for a double escaped the reader as
// a foreign exception.
TEST(SettingsFileFaults, ANumberBeyondEveryRangeIsAnError) {
    for (const char* json : {"1e400", "{\"azMargin\": 1e400}", "{\"azMargin\": -1e400}"}) {
        const Raised r = raisedBy([&] {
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

}  // namespace
