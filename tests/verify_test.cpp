// kestrin verify and --verify, run as users run them: the README's
// pictures found with their size and margins, doctored pictures and wrong
// expectations failing, a reader that crashes or hangs reported as "cannot
// verify", and --verify writing nothing for a symbol that does not read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kestrin::test::readFile;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// An 8-bit grey PNG, read and written with libpng's simplified interface.
struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Grey readGrey(const fs::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Grey g;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return g;
    image.format = PNG_FORMAT_GRAY;
    g.width = static_cast<int>(image.width);
    g.height = static_cast<int>(image.height);
    g.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, g.pixels.data(), 0, nullptr) == 0) g = {};
    return g;
}

void writeGrey(const Grey& g, const fs::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(g.width);
    image.height = static_cast<png_uint_32>(g.height);
    image.format = PNG_FORMAT_GRAY;
    ASSERT_NE(png_image_write_to_file(&image, file.c_str(), 0, g.pixels.data(), 0, nullptr), 0);
}

class VerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrin-verify-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }

    // kestrin in the test folder; `env` adds to (or, with an empty value,
    // replaces in) the environment.
    Outcome run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) const {
        const fs::path out = path(".stdout"), err = path(".stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        const fs::path in = path(".stdin");
        writeFile(in, "");
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> argv = {KESTRIN_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
        }
        for (const auto& [key, value] : env) environment.push_back(key + "=" + value);
        std::vector<char*> cenv;
        for (std::string& e : environment) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        pid_t pid = 0;
        Outcome r;
        if (posix_spawn(&pid, KESTRIN_CLI, &actions, nullptr, cargv.data(), cenv.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        r.out = readFile(out);
        r.err = readFile(err);
        return r;
    }

    // `kestrin verify --json ARGS`, one file's object.
    nlohmann::json verdict(const std::vector<std::string>& args, int status = 0) const {
        std::vector<std::string> all = {"verify", "--json"};
        all.insert(all.end(), args.begin(), args.end());
        const Outcome r = run(all);
        EXPECT_EQ(r.status, status) << r.out << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
        if (!j.is_array() || j.empty()) {
            ADD_FAILURE() << "no JSON array: " << r.out << r.err;
            return {};
        }
        return j[0];
    }

    // The value of a line "KEY VALUE" of kestrin --dump config ARGS.
    std::string config(std::vector<std::string> args, const std::string& key) const {
        // The resolution is the picture's, which a dump has not.
        if (const auto dpi = std::find(args.begin(), args.end(), "--dpi"); dpi != args.end())
            args.erase(dpi, dpi + 2);
        args.insert(args.begin(), {"--dump", "config"});
        const Outcome r = run(args);
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
        return {};
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            const std::string name = fs::relative(e.path(), dir_).string();
            if (name.front() != '.') names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// ---- kestrin verify ------------------------------------------------------------

// The README's examples, each written and read back: found, of the size
// the encoder chose, with a margin on every axis.
TEST_F(VerifyTest, ReadmeExamplesAreFoundWithTheirSizeAndMargins) {
    writeFile(path("pass.txt"), "A-1\n");
    const std::vector<std::vector<std::string>> examples = {
        {"--module", "6", "--quiet-zone", "2", "AZTEC TEST"},
        {"http://example.com/~bob"},
        {"--module", "6", "--quiet-zone", "2", "PARCEL 4711-0815"},
        {"--ecc", "40", "--full", "TICKET 42 ROW 7 SEAT 12"},
        {"--module", "4", "--quiet-zone", "2", "--dpi", "300", "TICKET 42 ROW 7 SEAT 12"},
        {"Grüße, Ωmega"},
        {"--charset", "iso-8859-5,utf-8", "Билет / Εισιτήριο"},
        {"--gs1", "(01)09501101530003(17)250101(10)ABC123"},
        {"--seg", "3,Grüße ", "--seg", "7,Привет", "--seg", "20,日本"},
        {"--fg", "#003366", "--bg", "none", "--size", "31", "--rotate", "90", "STICKER 7"},
        {"--fg", "#003366", "--bg", "#FFFFEE", "--size", "31x31", "-i", "pass.txt"},
    };
    // Each example in a format the README writes it in, the print formats
    // through their rasterisers.
    const std::vector<std::string> extensions = {"png", "png", "png", "svg", "pdf", "png",
                                                 "png", "png", "png", "png", "bmp"};
    for (std::size_t i = 0; i < examples.size(); ++i) {
        const std::string file = "example" + std::to_string(i) + "." + extensions[i];
        std::vector<std::string> args = examples[i];
        args.insert(args.end(), {"-o", file});
        ASSERT_EQ(run(args).status, 0) << file;
        const nlohmann::json v = verdict({file});
        SCOPED_TRACE(file + ": " + v.dump());
        EXPECT_TRUE(v.value("found", false));
        EXPECT_TRUE(v.value("passed", false));
        EXPECT_EQ(v["size"].value("name", ""), config(examples[i], "name"));
        EXPECT_EQ(std::to_string(v["size"].value("layers", 0)), config(examples[i], "layers"));
        // A crisp symbol survives some of each damage but its corner patch.
        for (const char* axis : {"spread", "shrink", "blur"})
            EXPECT_GT(v["margin"][axis].value("level", 0.0), 0) << axis;
        for (const char* axis : {"noise", "corner"}) EXPECT_TRUE(v["margin"].contains(axis)) << axis;
    }
    // The EPS of the README goes through Ghostscript.
    ASSERT_EQ(run({"--module", "4", "--dpi", "300", "-o", "ticket.eps", "TICKET 42"}).status, 0);
    EXPECT_EQ(verdict({"--no-margin", "ticket.eps"}).value("kind", ""), "EPS");
}

// The lines a person reads: what was found, the content, the margin.
TEST_F(VerifyTest, LinesReportContentSizeAndMargin) {
    ASSERT_EQ(run({"--structapp", "2,3,LOT7", "-o", "part.png", "PART TWO"}).status, 0);
    const Outcome r = run({"verify", "part.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("part.png: found (PNG), " + config({"--structapp", "2,3,LOT7", "PART TWO"}, "name")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("text \"PART TWO\", no ECI, not GS1, structured append 2 of 3 (ID LOT7)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("margin: spread "), std::string::npos) << r.out;
}

// The size from the picture alone, across sizes, modules, turns and formats.
TEST_F(VerifyTest, SymbolSizeIsMeasuredOnThePicture) {
    const std::vector<std::vector<std::string>> cases = {
        {"--size", "15c"},
        {"--size", "27c", "--rotate", "90"},
        {"--size", "19x19", "--module", "3"},
        {"--size", "23c", "--module", "5", "--rotate", "180"},
        {"--size", "37", "--module", "2"},
        {"--size", "67", "--module", "2", "-f", "bmp"},
        {"--size", "151", "--module", "2"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c;
        args.insert(args.end(), {"-o", "s.png", "SIZE"});
        ASSERT_EQ(run(args).status, 0);
        const nlohmann::json v = verdict({"--no-margin", "s.png"});
        std::vector<std::string> dump = c;
        dump.push_back("SIZE");
        EXPECT_EQ(v["size"].value("name", ""), config(dump, "name")) << c[1];
        EXPECT_EQ(v["size"].value("compact", false), config(dump, "compact") == "yes") << c[1];
    }
}

// A patch over the bullseye, or modules flipped beyond what the check words
// correct: the picture is not read, and the run fails.
TEST_F(VerifyTest, DoctoredPicturesFail) {
    ASSERT_EQ(
        run({"--size", "23c", "--module", "4", "--quiet-zone", "2", "-o", "good.png", "HELLO WORLD"}).status,
        0);
    ASSERT_EQ(run({"verify", "--no-margin", "good.png"}).status, 0);
    const Grey good = readGrey(path("good.png"));
    ASSERT_EQ(good.width, (23 + 4) * 4);
    const int module = 4, quiet = 2, side = 23, centre = quiet + side / 2;

    Grey finder = good;  // the bullseye's 9x9 modules painted light
    for (int y = (centre - 4) * module; y < (centre + 5) * module; ++y)
        for (int x = (centre - 4) * module; x < (centre + 5) * module; ++x) finder.at(x, y) = 255;
    writeGrey(finder, path("finder.png"));

    Grey flipped = good;  // every other module of the data layers turned over
    for (int my = 0; my < side; ++my)
        for (int mx = 0; mx < side; ++mx) {
            const bool core = std::abs(mx - side / 2) <= 5 && std::abs(my - side / 2) <= 5;
            if (core || (mx + my) % 2 != 0) continue;
            for (int y = 0; y < module; ++y)
                for (int x = 0; x < module; ++x) {
                    uint8_t& v = flipped.at((quiet + mx) * module + x, (quiet + my) * module + y);
                    v = static_cast<uint8_t>(255 - v);
                }
        }
    writeGrey(flipped, path("flipped.png"));

    for (const char* file : {"finder.png", "flipped.png"}) {
        const Outcome r = run({"verify", file});
        EXPECT_EQ(r.status, 1) << file << r.out << r.err;
        EXPECT_NE(r.out.find(std::string(file) + ": NOT FOUND"), std::string::npos) << r.out;
    }
}

TEST_F(VerifyTest, ExpectationsAreCompared) {
    ASSERT_EQ(run({"-o", "hello.png", "HELLO WORLD"}).status, 0);
    writeFile(path("right.bin"), "HELLO WORLD");
    writeFile(path("wrong.bin"), "HELLO WORLD\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--expect", "HELLO WORLD"}, 0, "expected: matches"},
        {{"--expect", "HELLO WORLDS"},
         1,
         "DOES NOT MATCH: read the text \"HELLO WORLD\", expected \"HELLO WORLDS\""},
        {{"--expect-bytes", "48 45 4c 4c 4f 20 57 4f 52 4c 44"}, 0, "expected: matches"},
        {{"--expect-bytes", "48454c4c4f"}, 1, "DOES NOT MATCH: read 11 bytes"},
        {{"--expect-file", "right.bin"}, 0, "expected: matches"},
        {{"--expect-file", "wrong.bin"}, 1, "first difference at byte 11"},
        {{"--expect-bytes", "4g"}, 2, ""},
        {{"--expect", "A", "--expect-bytes", "41"}, 2, ""},
        {{"--expect-file", "missing.bin"}, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"verify", "--no-margin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("hello.png");
        const Outcome r = run(args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

// The reader crashes (a fixture zxing-cpp 1.4 crashes on, a child killed by
// the test hook) or hangs: "cannot verify" with the reason, exit 3, and the
// next picture is read by a fresh reader.
TEST_F(VerifyTest, AReaderThatCrashesOrHangsIsCannotVerify) {
    ASSERT_EQ(run({"--structapp", "1,2,X", "--seg", "3,AB", "--seg", "9,Ω", "-o", "crash.png"}).status, 0);
    ASSERT_EQ(run({"-o", "good.png", "GOOD"}).status, 0);

    // The crash comes after the bytes: they are reported, the text is not.
    Outcome r = run({"verify", "--no-margin", "--expect", "ABΩ", "crash.png"});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("crash.png: found"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("structured append 1 of 2 (ID X)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cannot verify: the reader ended by signal"), std::string::npos) << r.out;
    // Without an expectation it is found; the reader is started afresh for the next.
    r = run({"verify", "--no-margin", "crash.png", "good.png"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("note: the reader ended by signal"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("good.png: found"), std::string::npos) << r.out;

    r = run({"verify", "good.png"}, {{"KESTRIN_TEST_READER_SIGNAL", "9"}});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.out, "good.png: cannot verify: the reader ended by signal 9 (SIGKILL, Killed)\n");

    // A stopped reader is a hang: killed at the time limit.
    r = run({"verify", "--timeout", "0.5", "good.png"}, {{"KESTRIN_TEST_READER_SIGNAL", "19"}});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.out, "good.png: cannot verify: the reader took more than 0.5 s and was stopped\n");
}

// Ghostscript missing: the EPS cannot be checked, and says what it needs.
TEST_F(VerifyTest, AMissingRasteriserIsNamed) {
    ASSERT_EQ(run({"-o", "t.eps", "TICKET"}).status, 0);
    const std::map<std::string, std::string> noTools = {{"PATH", path("no-tools").string()}};
    Outcome r = run({"verify", "t.eps"}, noTools);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("t.eps: cannot verify: t.eps: reading EPS needs gs (Debian package ghostscript)"),
              std::string::npos)
        << r.out;
    r = run({"--verify", "-o", "u.eps", "TICKET"}, noTools);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot verify u.eps"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("u.eps")));
}

// The noise comes from a fixed seed: the same picture, the same figures.
TEST_F(VerifyTest, MarginsAreReproducible) {
    ASSERT_EQ(run({"--module", "3", "-o", "n.png", "NOISE 12345"}).status, 0);
    EXPECT_EQ(verdict({"n.png"})["margin"], verdict({"n.png"})["margin"]);
}

// ---- --verify ---------------------------------------------------------------------

TEST_F(VerifyTest, VerifyReadsBackBeforeWritingInEveryFormat) {
    for (const char* file : {"v.png", "v.bmp", "v.svg", "v.eps", "v.pdf", "v.txt"}) {
        const Outcome r = run({"--verify", "-o", file, "Grüße 42"});
        EXPECT_EQ(r.status, 0) << file << r.err;
        EXPECT_TRUE(fs::exists(path(file))) << file;
    }
    // Light on dark does not read: nothing is written, an older file stays.
    writeFile(path("inverted.png"), "older");
    Outcome r = run({"--verify", "--fg", "#FFFFFF", "--bg", "#000000", "-o", "inverted.png", "HELLO"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "kestrin: --verify: inverted.png does not read back (no Aztec symbol found); nothing was written\n");
    EXPECT_EQ(readFile(path("inverted.png")), "older");
    // A reader that dies is no verification.
    r = run({"--verify", "-o", "dies.png", "HELLO"}, {{"KESTRIN_TEST_READER_SIGNAL", "9"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot verify dies.png: the reader ended by signal 9"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("dies.png")));
    // A message the reader reads with NUL bytes after it (the newer reader
    // reads this symbol exactly): no verification either.
    fs::copy_file(fs::path(KESTRIN_VERIFY_FIXTURES) / "nul-tail-message.txt", path("long.txt"));
    r = run({"--verify", "-i", "long.txt", "-o", "long.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find(
            "cannot verify long.png: the reader (zxing-cpp 1.4) read the message and then 31 NUL bytes"),
        std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("long.png")));
    // Nothing to read back.
    EXPECT_EQ(run({"--verify", "HELLO"}).status, 2);
    EXPECT_EQ(run({"--verify", "-f", "term", "-o", "t.term", "HELLO"}).status, 2);
    EXPECT_EQ(run({"--verify", "--rune", "3", "-o", "rune.png"}).status, 1);
}

TEST_F(VerifyTest, VerifyInABatchPassesAndFailsPerLine) {
    std::string lines;
    for (int i = 1; i <= 40; ++i) lines += "LABEL " + std::to_string(i) + " Ωmega\n";
    writeFile(path("lines.txt"), lines);
    fs::create_directory(path("ok"));
    Outcome r = run({"--batch", "--verify", "-i", "lines.txt", "-o", "ok/%02d.png", "-j", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("batch: 40 lines, 40 written, 0 failed"), std::string::npos) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(path("ok")), fs::directory_iterator()), 40);

    fs::create_directory(path("bad"));
    r = run({"--batch", "--verify", "--fg", "#FFFFFF", "--bg", "#000000", "-i", "lines.txt", "-o",
             "bad/%02d.png", "-j", "3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kestrin: line 1: --verify: bad/01.png does not read back"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("batch: 40 lines, 0 written, 40 failed"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(path("bad")));

    fs::create_directory(path("dies"));
    r = run({"--batch", "--verify", "-i", "lines.txt", "-o", "dies/%02d.png", "-j", "2"},
            {{"KESTRIN_TEST_READER_SIGNAL", "9"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("batch: 40 lines, 0 written, 40 failed"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(path("dies")));
}

// --verify --split: every symbol of the series is read back as its slice,
// at its place, before any file is written; one that does not read leaves
// every file of the series as it was.
TEST_F(VerifyTest, VerifyReadsEverySymbolOfASeriesBeforeWriting) {
    const std::string message = "TICKET 0042 ROW 7 SEAT 19 Grüße ÉTÉ 2027";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
        std::string err;  // part of standard error
    };
    const std::vector<Case> cases = {
        {"png", {"--split", "3", "-o", "png/t-%d.png"}, {}, 0, ""},
        {"svg with a file ID", {"--split", "4", "--series-id", "S1", "-o", "svg/t-%d.svg"}, {}, 0, ""},
        {"light on dark", {"--split", "3", "--fg", "#FFFFFF", "--bg", "#000000", "-o", "dark/t-%d.png"}, {}, 1,
         "kestrin: --verify: dark/t-1.png does not read back (no Aztec symbol found); nothing was written\n"},
        {"reader dies", {"--split", "3", "-o", "dies/t-%d.png"}, {{"KESTRIN_TEST_READER_SIGNAL", "9"}}, 1,
         "cannot verify dies/t-1.png: the reader ended by signal 9"},
    };
    for (const Case& c : cases) {
        const std::string folder = c.args.back().substr(0, c.args.back().find('/'));
        fs::create_directory(path(folder));
        // An older file where the series' second symbol goes.
        const std::string second = folder + "/t-2." + (folder == "svg" ? "svg" : "png");
        writeFile(path(second), "older");
        std::vector<std::string> args = {"--verify"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(message);
        const Outcome r = run(args, c.env);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        if (c.status == 0) {
            const std::size_t count = std::stoul(c.args[1]);
            std::string joined;
            for (std::size_t i = 1; i <= count; ++i) {
                const std::string file =
                    folder + "/t-" + std::to_string(i) + "." + (folder == "svg" ? "svg" : "png");
                ASSERT_TRUE(fs::exists(path(file))) << c.name << ": " << file;
                // kestrin verify reads each back at its place in the series.
                const nlohmann::json v = verdict({"--no-margin", file});
                EXPECT_EQ(v["structured_append"]["position"], i) << c.name << ": " << v.dump();
                EXPECT_EQ(v["structured_append"]["count"], count) << c.name << ": " << v.dump();
                joined += v.value("text", "");
            }
            EXPECT_EQ(joined, message) << c.name;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
            EXPECT_EQ(readFile(path(second)), "older") << c.name;
            EXPECT_EQ(std::distance(fs::directory_iterator(path(folder)), fs::directory_iterator()), 1)
                << c.name;
        }
    }
}

}  // namespace
