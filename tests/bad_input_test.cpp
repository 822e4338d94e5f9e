// Bad inputs, end to end: every one gets a typed error whose text says what
// happened, and none leaves a partial file or damages an existing one.
// Through the library, the control's file output, its settings files and
// the kestrin command.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/resource.h>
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
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "kestrin/control/rkestrin.h"
#include "kestrin/core/error.h"
#include "kestrin/kestrin.h"
#include "kestrin/runtime/bag_file.h"
#include "support/decode.h"
#include "support/expect.h"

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

// ---- the command line ------------------------------------------------------------

#ifdef KESTRIN_CLI

// How one run of kestrin ended.
struct Ended {
    bool signalled = false;
    int status = 0;  // exit status, or the signal number
    std::string out;
    std::string err;

    std::string describe() const {
        return (signalled ? "killed by signal " : "exit status ") + std::to_string(status) + ", stderr: " + err;
    }
};

struct RunSetup {
    std::string stdoutTo;        // a file for standard output (default: a log file)
    rlim_t fileSizeLimit = 0;    // RLIMIT_FSIZE for the run, 0: none
};

// Starts kestrin in `folder` with standard input from /dev/null; standard
// output and error go to files in `logs`.
pid_t startCli(const std::vector<std::string>& args, const fs::path& folder, const ScratchFolder& logs,
               const RunSetup& setup = {}) {
    std::vector<std::string> all{KESTRIN_CLI};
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
        ::signal(SIGXFSZ, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (setup.fileSizeLimit != 0) {
            const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        if (!std::freopen("/dev/null", "r", stdin) || !std::freopen(out.c_str(), "w", stdout) ||
            !std::freopen(err.c_str(), "w", stderr)) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

Ended waitCli(pid_t pid, const ScratchFolder& logs, const RunSetup& setup = {}) {
    int raw = 0;
    Ended e;
    if (::waitpid(pid, &raw, 0) != pid) {
        e.signalled = true;
        e.err = "waitpid failed";
        return e;
    }
    e.signalled = WIFSIGNALED(raw);
    e.status = e.signalled ? WTERMSIG(raw) : WEXITSTATUS(raw);
    if (setup.stdoutTo.empty()) e.out = readFile(logs / "stdout");
    e.err = readFile(logs / "stderr");
    return e;
}

Ended runCli(const std::vector<std::string>& args, const fs::path& folder, const RunSetup& setup = {}) {
    ScratchFolder logs;
    return waitCli(startCli(args, folder, logs, setup), logs, setup);
}

// Whether this process may make device nodes (root with CAP_MKNOD).
bool makeFullDevice(const std::string& name) {
    return ::mknod(name.c_str(), S_IFCHR | 0644, ::makedev(1, 7)) == 0;
}

struct CliCase {
    const char* what;
    std::vector<std::string> args;
    int status;        // expected exit status
    const char* says;  // a part of the one-line error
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
    EXPECT_EQ(e.err.rfind("kestrin: ", 0), 0u) << c.what << ": " << e.err;
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << c.what << ": " << e.err;
    EXPECT_NE(e.err.find(c.says), std::string::npos) << c.what << ": the text does not say \"" << c.says
                                                     << "\": " << e.err;
    EXPECT_EQ(listing(scratch.path()), before) << c.what << ":\n" << show(listing(scratch.path()));
}

const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

INSTANTIATE_TEST_SUITE_P(
    BadInputs, CommandLine,
    ::testing::Values(
        CliCase{"empty message", {"-o", "out.png", ""}, 1, "empty message"},
        CliCase{"too long for every size", {"-o", "out.png", std::string(4000, 'A')}, 1, "4000 bytes"},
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
        CliCase{"--rune 256", {"-o", "out.png", "--rune", "256"}, 2, "--rune 256"},
        CliCase{"--structapp 3,2", {"-o", "out.png", "--structapp", "3,2", "A"}, 2, "--structapp 3,2"},
        CliCase{"--structapp 1,27", {"-o", "out.png", "--structapp", "1,27", "A"}, 2, "--structapp 1,27"},
        CliCase{"--module 0", {"-o", "out.png", "--module", "0", "A"}, 2, "--module 0"},
        CliCase{"--margin -1", {"-o", "out.png", "--margin", "-1", "A"}, 2, "--margin -1"},
        CliCase{"--fg that is no colour", {"-o", "out.png", "--fg", "zzz", "A"}, 2, "--fg zzz"},
        CliCase{"a 16-bit property past its range", {"-o", "out.png", "--set", "Margin=99999", "A"}, 2, "99999"},
        CliCase{"--eci 1000000", {"-o", "out.png", "--eci", "1000000", "A"}, 2, "--eci 1000000"},
        CliCase{"an unknown option", {"-o", "out.png", "--bogus", "A"}, 2, "--bogus"},
        CliCase{"a negative byte escape", {"-o", "out.png", "A~d-01"}, 2, "'~d-01'"},
        CliCase{"a negative ECI escape", {"-o", "out.png", "A~E-00001"}, 2, "'~E-00001'"},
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
        CliCase{"a batch into a missing folder",
                {"--batch", "-i", "lines.txt", "-o", "missing/l-%03d.png"},
                1,
                "missing",
                [](const ScratchFolder& f) { writeFile(f / "lines.txt", "A\nB\n"); }}));

TEST(CommandLineOutput, IntoAReadOnlyFolderLeavesTheFileThere) {
    ScratchFolder scratch;
    if (!permissionsBind(scratch)) {
        // Root writes through permission bits; /proc takes no new files.
        const Ended e = runCli({"-o", "/proc/self/out.png", "A"}, scratch.path());
        EXPECT_EQ(e.status, 1) << e.describe();
        EXPECT_NE(e.err.find("/proc/self/out.png"), std::string::npos) << e.err;
        return;
    }
    fs::create_directory(scratch / "readonly");
    writeFile(scratch / "readonly/out.png", OLD);
    fs::permissions(scratch / "readonly/out.png", fs::perms::owner_read);
    fs::permissions(scratch / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    const Listing before = listing(scratch.path());
    const Ended e = runCli({"-o", "readonly/out.png", "A"}, scratch.path());
    EXPECT_EQ(e.status, 1) << e.describe();
    EXPECT_NE(e.err.find("not writable"), std::string::npos) << e.err;
    EXPECT_EQ(listing(scratch.path()), before) << show(listing(scratch.path()));
}

// A disk that fills up in the middle of the file (the file-size limit), for
// each way a file is written.
TEST(CommandLineOutput, OntoAFullDiskKeepsTheOldFileAndLeavesNoPart) {
    for (const std::string name : {"old.png", "old.bmp", "old.svg", "old.txt", "settings.json"}) {
        ScratchFolder scratch;
        writeFile(scratch / name, OLD);
        const Listing before = listing(scratch.path());
        RunSetup setup;
        setup.fileSizeLimit = 64;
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
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    return bytes.size() > 20 && bytes.compare(0, 8, signature) == 0 &&
           bytes.compare(bytes.size() - 8, 4, "IEND") == 0;
}

TEST_P(InterruptedBatch, LeavesOnlyCompleteFiles) {
    const int sig = GetParam();
    ScratchFolder scratch;
    ScratchFolder logs;
    std::string lines;
    for (int i = 1; i <= 4000; ++i) lines += "LINE " + std::to_string(i) + " " + std::string(40, 'x') + "\n";
    writeFile(scratch / "lines.txt", lines);
    fs::create_directory(scratch / "out");

    const pid_t pid = startCli({"--batch", "-i", "lines.txt", "-o", "out/l-%05d.png", "--module", "20"},
                               scratch.path(), logs);
    // Interrupt once some symbols are out, while others are being written.
    for (int waited = 0; waited < 3000; ++waited) {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(scratch / "out")) ++n;
        if (n >= 20) break;
        ::usleep(1000);
    }
    ::kill(pid, sig);
    const Ended e = waitCli(pid, logs);

    EXPECT_FALSE(!e.signalled && e.status == 0) << "an interrupted batch reported success: " << e.describe();
    std::size_t complete = 0;
    for (const auto& entry : fs::directory_iterator(scratch / "out")) {
        const std::string name = entry.path().filename().string();
        const bool expectedName = name.rfind("l-", 0) == 0 && name.size() == 11;
        EXPECT_TRUE(expectedName && completePng(readFile(entry.path().string())))
            << "left behind: " << name << " (" << fs::file_size(entry.path()) << " bytes)";
        complete += expectedName ? 1 : 0;
    }
    EXPECT_GT(complete, 0u);
    EXPECT_LT(complete, 4000u) << "the batch ended before the signal";
}

INSTANTIATE_TEST_SUITE_P(BadInputs, InterruptedBatch, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == SIGINT ? "SIGINT" : "SIGTERM"; });

#endif  // KESTRIN_CLI

}  // namespace
