// The kestrin program, run as users run it: every output format read back
// by a real decoder, UTF-8 text, the matrix dump against the library, a
// large batch, and the errors with their exit status and no output file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats.h"
#include "kestrin/kestrin.h"
#include "kestrin/stages.h"
#include "support/decode.h"
#include "support/files.h"
#include "support/pictures.h"

// Runs the built kestrin program as a child process and judges it by its exit status, its two
// output streams and the files it leaves. The fixture gives each test a temporary folder; run
// spawns the program there and returns an Outcome. Small readers turn PNG, BMP, SVG, text,
// half-block, ZPL and rasterised print output into pictures or module matrices for
// kestrin::test::decode, or the output is compared with what the library gives. Many tests are
// tables walked by one loop that reuses file names, so the removals between cases matter.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using kestrin::test::Decoded;
using kestrin::test::GreyImage;
using kestrin::test::ModuleMatrix;

// The status stays -1 when the program could not be started or was ended by a signal. That value
// differs from the 0, 1 and 2 that the tests expect, so a failed setup shows up as a wrong status.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

using kestrin::test::readFile;

// Takes off at most one line end, the LF first and then a CR before it: "A\r\n" and "A\n" both
// give "A", while "A\n\n" gives "A\n". A lone CR at the end goes too. The result is a view into
// the argument, so the caller must keep the text alive or copy it.
std::string_view dropLineEnd(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

// Binary mode keeps CRLF, control bytes and bytes beyond ASCII as the test wrote them. An existing
// file is replaced whole, and the stream is closed on return, so the program can read the file
// right after.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// What the program's standard input is.
enum class Stdin {
    File,      // a regular file holding the input
    Pipe,      // a pipe the test writes the input into
    Terminal,  // a pseudo-terminal (the input is not used)
};

// GoogleTest builds a new fixture object for each TEST_F, so no test sees another one's files, and
// mkdtemp's unique names keep test processes that run side by side apart.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array and not a literal, because mkdtemp replaces the six X in place with the
        // letters of the folder it made.
        char pattern[] = "/tmp/kestrin-cli-XXXXXX";
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no run starts with an
        // empty dir_.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Runs after a failed assertion as well, since ASSERT_ macros only return from the test body.
    // Files of a failing test are therefore gone afterwards; disable this line to look at them.
    void TearDown() override { fs::remove_all(dir_); }

    // The name may contain folders, as in "out/label-00001.png". It must be relative: joining an
    // absolute path with / would drop dir_ and leave the test folder.
    fs::path path(const std::string& name) const { return dir_ / name; }

    // Runs the program in the test folder with `input` on standard input.
    Outcome run(const std::vector<std::string>& args, const std::string& input = {},
                Stdin kind = Stdin::File) const {
        // The three names start with a dot, which is how files() and snapshot() tell a run's own
        // files from the program's output. Each run writes them anew, so the contents are copied
        // into the Outcome before returning.
        const fs::path in = path(".stdin"), out = path(".stdout"), err = path(".stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The value -1 marks ends and a terminal that were not opened; the clean-up below closes
        // the terminal only when it is not negative.
        int pipeEnds[2] = {-1, -1};
        int terminal = -1;
        if (kind == Stdin::File) {
            // The default kind with no input gives the program an empty regular file. A file on
            // standard input counts as the message when no other is given, so tests that want the
            // default or a saved message must pass Stdin::Terminal instead.
            writeFile(in, input);
            // The file actions are carried out in the child when it is spawned, not here, so the
            // input file has to be written beforehand.
            posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        } else if (kind == Stdin::Pipe) {
            if (::pipe(pipeEnds) != 0) return {};
            // Actions run in the order they are added: the read end is first copied to descriptor
            // 0, then both original ends are closed. If the child kept its copy of the write end,
            // it would wait on itself and never see the end of its input.
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
            posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
            posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
        } else {
            // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
            // process, which could otherwise receive its signals.
            terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
            // The other side of a pseudo-terminal can be opened only after grantpt and unlockpt
            // have succeeded on this one. On failure the empty Outcome with status -1 is returned.
            if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return {};
            // The child opens the far side by name while this process holds the near side in
            // `terminal`. That one stays open until the program has ended, as closing it earlier
            // would hang up the program's standard input.
            posix_spawn_file_actions_addopen(&actions, 0, ::ptsname(terminal), O_RDONLY | O_NOCTTY, 0);
        }
        // Output goes to files rather than pipes, so a program that prints a lot cannot block
        // while this process is still writing its input. O_TRUNC clears what an earlier run in the
        // same test left there.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string cwd = dir_.string();
        // The program runs in the test folder so that relative names land there.
        std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", cwd, KESTRIN_CLI};
        // The shell takes the first word after its script as $0, here the folder, and the rest as
        // "$@", the program and its arguments. Each argument therefore arrives as one word,
        // whatever blanks or quotes it holds. With exec the program replaces the shell, so the
        // process waited for and its status are the program's own.
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // The pointers lead into the strings of argv, so argv must not grow or change from here
        // until the spawn. The list ends with a null pointer, as exec requires.
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        pid_t pid = 0;
        Outcome r;
        // posix_spawn returns 0 on success and an error number otherwise, in which case r.status
        // keeps its -1 and the two streams read below are those of no run. The child gets this
        // process's environment.
        if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, cargv.data(), environ) == 0) {
            if (kind == Stdin::Pipe) {
                // A program that stops reading early makes the write fail
                // (EPIPE), not the test.
                ::close(pipeEnds[0]);
                // Set after the spawn, because an ignored signal stays ignored across exec and the
                // program would otherwise run with a different SIGPIPE than a user's shell gives
                // it. The earlier handler is put back once the input is written.
                const auto previous = ::signal(SIGPIPE, SIG_IGN);
                // write may take fewer bytes than asked, so the loop carries on from where it
                // stopped. A result of 0 or less ends it, which is the normal course when the
                // program has closed its standard input. Closing the write end afterwards is what
                // gives the program its end of file.
                for (std::size_t at = 0; at < input.size();) {
                    const ssize_t n = ::write(pipeEnds[1], input.data() + at, input.size() - at);
                    if (n <= 0) break;
                    at += static_cast<std::size_t>(n);
                }
                ::close(pipeEnds[1]);
                ::signal(SIGPIPE, previous);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            // WEXITSTATUS means something only for a process that exited by itself. A crash is
            // reported as -1, so it cannot be taken for a refusal with status 1 or 2.
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else if (kind == Stdin::Pipe) {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        }
        // Only now that the program has been waited for may the near side of the pseudo-terminal
        // go.
        if (terminal >= 0) ::close(terminal);
        posix_spawn_file_actions_destroy(&actions);
        // Read after waitpid, when the program can no longer add to either file.
        r.out = readFile(out);
        r.err = readFile(err);
        return r;
    }

    // Files in the test folder other than the run's own.
    std::vector<std::string> files() const {
        // The listing is recursive and contains folders too, so "out" counts beside "out/a.png".
        // Names are relative to the test folder, and only their first character is tested for the
        // dot: "out/...png" is listed although the file's own name starts with one.
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            const std::string name = fs::relative(e.path(), dir_).string();
            if (name.front() != '.') names.push_back(name);
        }
        // Directory iteration has no defined order, and callers compare the result with literal
        // lists, which must therefore be written in sorted order.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// ---- reading the outputs back --------------------------------------------

struct PngInfo {
    // The image keeps its initial size when the file could not be read, so that a check of the
    // width or a decode fails.
    GreyImage image;
    // Taken from the file itself, because the pixels have already been converted to 8-bit grey and
    // no longer tell how they were stored.
    int bitDepth = 0;
    int colourType = 0;
};

// Uses libpng's simplified reading in two steps: the first reads the header into `image`, the
// second converts the pixels to the format set in between. On failure of either step the caller
// gets a PngInfo without pixels.
PngInfo readPng(const fs::path& file) {
    PngInfo info;
    png_image image{};
    // libpng refuses the structure unless the version is set and the other fields are zero, which
    // the braces above see to.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return info;
    // Asking for grey makes libpng convert palette and colour pictures as well, so each pixel
    // becomes one byte whatever the file holds. The format must be set before PNG_IMAGE_SIZE
    // below, which computes the buffer's size from it.
    image.format = PNG_FORMAT_GRAY;
    info.image.width = static_cast<int>(image.width);
    info.image.height = static_cast<int>(image.height);
    info.image.pixels.resize(PNG_IMAGE_SIZE(image));
    // A transparent background is composited on white.
    const png_color white{255, 255, 255};
    // A row stride of 0 asks for rows without padding, so pixel (x, y) is at y * width + x, as the
    // tests index it. The white background is used where a pixel has transparency.
    if (!png_image_finish_read(&image, &white, info.image.pixels.data(), 0, nullptr)) return {};
    // Bit depth and colour type from the IHDR chunk.
    const std::string bytes = readFile(file);
    // A PNG starts with 8 signature bytes, then the IHDR chunk's length (4), type (4), width (4)
    // and height (4). The bit depth is thus at offset 8 + 4 + 4 + 4 + 4 = 24 and the colour type
    // at 25.
    if (bytes.size() > 26) {
        info.bitDepth = static_cast<unsigned char>(bytes[24]);
        info.colourType = static_cast<unsigned char>(bytes[25]);
    }
    return info;
}

// The readers that the service's tests share.
GreyImage readBmp(const fs::path& file) { return kestrin::test::greyFromBmp(readFile(file)); }
ModuleMatrix parseRows(const std::string& text) { return kestrin::test::modulesFromRows(text); }
ModuleMatrix parseSvg(const std::string& svg) { return kestrin::test::modulesFromSvg(svg); }

// Half blocks: two module rows per line, quiet zone included.
ModuleMatrix parseHalfBlocks(const std::string& text) {
    // Each of the three blocks takes three bytes in UTF-8, which is why the scan compares three
    // bytes and advances by 3 for a block but by 1 for a blank.
    const std::string upper = "\u2580", lower = "\u2584", full = "\u2588";
    std::vector<std::vector<bool>> rows;
    std::istringstream in(text);
    // One character stands for a module and the one below it, so each line feeds two rows at once:
    // a blank is light over light, the upper block dark over light, the lower block light over
    // dark, the full block dark over dark.
    for (std::string line; std::getline(in, line);) {
        std::vector<bool> top, bottom;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == ' ') {
                top.push_back(false), bottom.push_back(false), ++i;
            } else if (line.compare(i, 3, upper) == 0) {
                top.push_back(true), bottom.push_back(false), i += 3;
            } else if (line.compare(i, 3, lower) == 0) {
                top.push_back(false), bottom.push_back(true), i += 3;
            } else if (line.compare(i, 3, full) == 0) {
                top.push_back(true), bottom.push_back(true), i += 3;
            } else {
                // A stray character, such as a colour sequence or an error text, discards the
                // whole drawing instead of giving a partly right matrix.
                return ModuleMatrix();  // not a drawing
            }
        }
        rows.push_back(top);
        rows.push_back(bottom);
    }
    // The first row sets the side, and the matrix is square. A drawing of 19 modules takes 10
    // lines and so yields 20 rows; the loop stops after 19 and drops the empty last half.
    const int width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    ModuleMatrix m(width);
    for (int y = 0; y < width && y < static_cast<int>(rows.size()); ++y) {
        // The second bound covers a line shorter than the first one; its missing modules keep the
        // matrix's initial value.
        for (int x = 0; x < width && x < static_cast<int>(rows[static_cast<std::size_t>(y)].size()); ++x) {
            m.set(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
        }
    }
    return m;
}

// ---- every output format ---------------------------------------------------

TEST_F(CliTest, EveryOutputFormatDecodesToTheMessage) {
    // Plain ASCII without tildes, so the bytes read back can be compared with the argument
    // directly, whatever character set the program picked.
    const std::string message = "KESTRIN 4711 hello, world";
    struct Case {
        std::vector<std::string> args;
        std::string file;  // empty: standard output
        std::string kind;
    };
    // The format comes from the extension, from --format where the extension says nothing, or from
    // the terminal default when neither is given. The name "-" sends a picture to standard output,
    // which the empty file name here stands for.
    const Case cases[] = {
        {{"-o", "a.png"}, "a.png", "png"},
        {{"-o", "a.bmp"}, "a.bmp", "bmp"},
        {{"--format", "bmp", "-o", "a.picture"}, "a.picture", "bmp"},
        {{"-o", "a.svg"}, "a.svg", "svg"},
        {{"-o", "a.txt"}, "a.txt", "txt"},
        {{"-f", "term", "-o", "a.term"}, "a.term", "term"},
        {{}, "", "term"},
        {{"-o", "-", "-f", "png"}, "", "png"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(message);
        const Outcome r = run(args);
        // ASSERT ends the test at once, since without a successful run there is nothing to read;
        // the checks after it use EXPECT so that one bad format does not hide the others.
        ASSERT_EQ(r.status, 0) << c.kind << ": " << r.err;
        EXPECT_EQ(r.err, "");
        std::string content = r.out;
        if (!c.file.empty()) {
            ASSERT_TRUE(fs::exists(path(c.file))) << c.file;
            content = readFile(path(c.file));
            // Removed so that each case is judged by the file of its own run.
            fs::remove(path(c.file));
        }
        Decoded d;
        if (c.kind == "png") {
            // The content is written to a second file because readPng reads from a path; this way
            // output taken from a file and from standard output go through the same reader.
            writeFile(path("read.png"), content);
            d = kestrin::test::decode(readPng(path("read.png")).image);
        } else if (c.kind == "bmp") {
            writeFile(path("read.bmp"), content);
            d = kestrin::test::decode(readBmp(path("read.bmp")));
        } else if (c.kind == "svg") {
            d = kestrin::test::decode(parseSvg(content));
        } else if (c.kind == "txt") {
            d = kestrin::test::decode(parseRows(content));
        } else {
            d = kestrin::test::decode(parseHalfBlocks(content));
        }
        // Both are checked: d.ok says that a symbol was found, and the bytes that it is the right
        // one.
        EXPECT_TRUE(d.ok) << c.kind << " " << (c.file.empty() ? "(stdout)" : c.file) << ": " << d.error;
        EXPECT_EQ(d.bytes, message) << c.kind;
    }
}

// A ZPL label, its ^GFA field turned back into the printed picture,
// decodes as the message; the field's counts agree with its data, and the
// label's size and the picture's origin are those asked, in dots or in
// millimetres at the resolution.  A resolution ZPL printers lack, and
// placement on another format or off the label, are refused.
TEST_F(CliTest, ZplLabelsDecodeAfterRendering) {
    const std::string message = "ZPL LABEL 0042";
    // The program takes tildes as typed unless asked, so the library call that gives the expected
    // symbol size is set the same way.
    kestrin::EncodeOptions literal;
    literal.processTilde = false;
    const int modules = kestrin::encode(message, literal).size();
    // The expected placement is in dots, although a case may ask for it in millimetres or inches.
    // The last -o of a row must stand at its end, as the loops find the file name by its position.
    struct Case {
        std::vector<std::string> args;
        int module, quietZone;
        int x, y;           // the origin in dots
        int width, length;  // 0: the picture's edges
    };
    // Lengths are turned into dots at the resolution and rounded to the nearest. At 300 dpi 5 mm
    // is 59.06 dots, so 59, 10 mm gives 118, 50 mm is 590.55, so 591, and 40 mm gives 472. The
    // last row names no resolution, and its 2 by 1 inch come to 406 by 203 dots, that is 203 per
    // inch.
    const Case cases[] = {
        {{"-o", "a.zpl"}, 4, 2, 0, 0, 0, 0},
        {{"--dpi", "300", "-m", "6", "--zpl-origin", "5mm,10mm", "--zpl-label", "50mm,40mm", "-o", "b.zpl"},
         6, 2, 59, 118, 591, 472},
        {{"-f", "zpl", "--dpi", "600", "--quiet-zone", "4", "-m", "10", "--zpl-origin", "100,0", "-o", "c.label"},
         10, 4, 100, 0, 0, 0},
        {{"-m", "3", "--quiet-zone", "1", "--zpl-label", "2in,1in", "-o", "d.zpl"}, 3, 1, 0, 0, 406, 203},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(message);
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // With the message appended last, the element before it is the output file's name.
        const kestrin::test::ZplLabel label = kestrin::test::readZpl(readFile(path(args[args.size() - 2])));
        ASSERT_EQ(label.error, "") << args[args.size() - 2];
        // The side in dots has the quiet zone on both edges. A symbol of 19 modules with a quiet
        // zone of 2 and 4 dots a module would be (19 + 4) * 4 = 92 dots.
        const int side = (modules + 2 * c.quietZone) * c.module;
        EXPECT_EQ(label.x, c.x);
        EXPECT_EQ(label.y, c.y);
        // Without --zpl-label the label ends where the picture ends, so the origin is added to the
        // side: in the third case the width is 100 + side, but the length is just the side.
        EXPECT_EQ(label.width, c.width != 0 ? c.width : c.x + side);
        EXPECT_EQ(label.length, c.length != 0 ? c.length : c.y + side);
        // Rows are padded to whole bytes: 92 dots need (92 + 7) / 8 = 12 bytes.
        EXPECT_EQ(label.rowBytes, (side + 7) / 8);
        EXPECT_EQ(label.rows, side);
        // The field states its size twice before the data; both figures have to match the number
        // of bytes the data expands to.
        EXPECT_EQ(label.totalBytes, label.dataBytes);
        EXPECT_EQ(label.fieldBytes, label.dataBytes);
        const Decoded d = kestrin::test::decode(label.picture);
        EXPECT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.bytes, message);
    }

    // Rows with runs longer than one count letter pair holds (419 digits),
    // and runs that end the row, expand to their bytes.
    const std::vector<std::vector<uint8_t>> rows = {
        std::vector<uint8_t>(300, 0xFF),
        [] {
            // 230 bytes of 0xAA are 460 equal digits, above the 419 that one letter pair can
            // count, so the run must be split. After them come 41 zeros, one F and 18 zeros that
            // reach the row's end.
            std::vector<uint8_t> r(260, 0x00);
            r[250] = 0x0F;
            for (int i = 0; i < 230; ++i) r[static_cast<std::size_t>(i)] = 0xAA;
            return r;
        }(),
        {0x12, 0x34, 0x00, 0x00, 0x01},
    };
    for (const std::vector<uint8_t>& row : rows) {
        const std::string compressed = kestrin::cli::compressZplRow(row);
        const std::string total = std::to_string(row.size());
        // A label of one row is built around the compressed data: the three counts in the field
        // are equal, since the whole graphic is a single row of that many bytes.
        const kestrin::test::ZplLabel label = kestrin::test::readZpl(
            "^XA^PW" + std::to_string(row.size() * 8) + "^LL1^FO0,0^GFA," + total + "," + total + "," + total + "," +
            compressed + "^FS^XZ");
        ASSERT_EQ(label.error, "") << compressed;
        ASSERT_EQ(label.rows, 1) << compressed;
        // The leftmost dot is the highest bit of the first byte, hence 7 - x % 8: dot 0 is bit 7
        // and dot 8 is bit 7 of the next byte. A set bit prints, so it must show as a pixel of
        // value 0.
        for (std::size_t x = 0; x < row.size() * 8; ++x) {
            ASSERT_EQ(label.picture.pixels[x] == 0, ((row[x / 8] >> (7 - x % 8)) & 1) != 0) << x << ": " << compressed;
        }
        // Uncompressed, a byte takes two digits. Even the short third row must come out below its
        // 10 digits, thanks to the run of five zeros in 1234000001.
        EXPECT_LT(compressed.size(), row.size() * 2) << compressed;
    }

    // These are refused as wrong usage, with status 2, and each message is compared in full. The
    // size in the last one follows from the defaults: the symbol and a quiet zone of 2 modules on
    // each side, at 4 dots a module.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } refusals[] = {
        {{"--dpi", "250", "-o", "no.zpl"}, "kestrin: --dpi 250: ZPL printers print at 203, 300 or 600 dots per inch\n"},
        {{"--zpl-origin", "5,5", "-o", "no.png"},
         "kestrin: --zpl-origin applies to ZPL output (--format zpl or an .zpl file)\n"},
        {{"--zpl-label", "5cm,1", "-o", "no.zpl"},
         "kestrin: --zpl-label 5cm,1: give W,H in dots (0 to 32000) or with mm or in, e.g. 812,406 or 100mm,50mm\n"},
        {{"--zpl-label", "40,40", "-o", "no.zpl"},
         "kestrin: invalid argument: a ZPL label of 40x40 dots does not hold the picture of " +
             std::to_string((modules + 4) * 4) + " dots at 0,0 (the label is at most 32000 dots a side)\n"},
    };
    for (const auto& c : refusals) {
        std::vector<std::string> args = c.args;
        args.push_back(message);
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err, c.error);
        // A refused run must not leave an empty or half-written file under the name it was given.
        EXPECT_FALSE(fs::exists(path(args[args.size() - 2]))) << c.error;
    }
}

// --split: the series listed by --dump series, and its refusals with
// their status, their message and no file left behind.
TEST_F(CliTest, SplitListsItsSeriesAndRefusesWhatItCannotWrite) {
    // No output file is given here; the listing alone is asked for, on standard output.
    const Outcome listed = run({"--split", "3", "--series-id", "T1", "--dump", "series", "HELLO WORLD"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The ranges count characters from 1 and include both ends: 1-3, 4-7 and 8-11 are 3 + 4 + 4 =
    // 11 characters, the length of the message, without gap or overlap.
    EXPECT_EQ(listed.out,
              "series:\ncount 3\nfile-id T1\nsize 19x19\nsymbol 1 1-3\nsymbol 2 4-7\nsymbol 3 8-11\n");

    // Status 2 marks options that make no sense together or with this message, status 1 a message
    // that is simply too long for the series. The order of the table does not matter, since no
    // case writes anything.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string error;
    } refusals[] = {
        {{"--split", "-o", "one.png", "HELLO"}, 2,
         "kestrin: --output one.png: --split writes a file for each symbol; give a pattern with one %d for its "
         "number (e.g. ticket-%d.png; %% for a percent sign)\n"},
        {{"-o", "t-%d.png", "--split", "27", "HELLO"}, 2,
         "kestrin: --split 27: out of range; give the number of symbols, 2 to 26, or --split alone for as few as "
         "the message needs (a message after --split goes after --data)\n"},
        {{"-o", "t-%d.png", "--size", "15", "--fixed-size", "--split", "--", std::string(400, 'A')}, 1,
         "kestrin: message too long: 400 characters need more than 26 symbols of 15x15 compact at 23% error "
         "correction, the most a structured-append series has\n"},
        {{"-o", "t-%d.png", "--split", "5", "ABC"}, 2,
         "kestrin: invalid argument: a message of 3 characters cannot fill a series of 5 symbols\n"},
        {{"-o", "t-%d.png", "--split", "--structapp", "1,2", "HELLO"}, 2,
         "kestrin: --split cannot be combined with --structapp\n"},
        {{"-o", "t-%d.png", "--split", "--series-id", "A B", "HELLO"}, 2,
         "kestrin: invalid argument: the file id 'A B' may hold printable ASCII characters but no space\n"},
        {{"-o", "t-%d.png", "--series-id", "X", "HELLO"}, 2,
         "kestrin: --series-id names the file ID of a --split series; give --split\n"},
        {{"--dump", "series", "HELLO"}, 2, "kestrin: --dump series lists the symbols of a --split series; give --split\n"},
    };
    for (const auto& c : refusals) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.error;
        EXPECT_EQ(r.err, c.error);
        // The whole folder is checked rather than one name, because a pattern with %d could have
        // left a file under any number.
        EXPECT_EQ(files(), std::vector<std::string>{}) << c.error;
    }
}

// Every row of the format table is what the command line reads: each name
// and alias is a --format, each extension names its row, --help lists it,
// and --dpi and a transparent --bg are taken where the row says.
TEST_F(CliTest, EveryRowOfTheFormatTableIsReadByTheCommandLine) {
    // Fetched once and searched for each row, so that a format added to the table without a help
    // text makes this test fail.
    const std::string help = run({"--help"}).out;
    for (const kestrin::cli::FormatRow& f : kestrin::cli::formatTable()) {
        const std::string name(f.name);
        SCOPED_TRACE(name);
        // A name must stand after a blank or comma and be followed by an opening bracket, so a
        // short name inside a longer word is not taken for its entry. The name goes into the
        // pattern unescaped and so should hold no regular expression signs.
        EXPECT_TRUE(std::regex_search(help, std::regex("[ ,]" + name + "\\s+\\(")))
            << "--format's help describes " << name;
        // The file name has no extension, so --format alone decides what is written.
        ASSERT_EQ(run({"--format", name, "-o", "by-name", "ROW"}).status, 0);
        // The reference for this row: an alias or an extension that selects the same format with
        // the same message must give the very same bytes. A format whose output differed from run
        // to run would fail here.
        const std::string bytes = readFile(path("by-name"));
        for (std::string_view alias : f.aliases) {
            // Empty entries in the table's lists name nothing and are passed over, as with the
            // extensions below.
            if (alias.empty()) continue;
            ASSERT_EQ(run({"--format", std::string(alias), "-o", "by-alias", "ROW"}).status, 0) << alias;
            EXPECT_EQ(readFile(path("by-alias")), bytes) << alias;
        }
        for (std::string_view ext : f.extensions) {
            if (ext.empty()) continue;
            // The table holds extensions without their dot.
            const std::string dotted = std::string(".").append(ext);
            const std::string file = "by-extension" + dotted;
            ASSERT_EQ(run({"-o", file, "ROW"}).status, 0) << file;
            EXPECT_EQ(readFile(path(file)), bytes) << file;
            EXPECT_NE(help.find(dotted), std::string::npos) << "--output's help names " << dotted;
        }
        // A format without a resolution has to refuse --dpi as a usage error instead of ignoring
        // it silently.
        EXPECT_EQ(run({"--format", name, "-o", "dpi", "--dpi", "300", "ROW"}).status, f.dpi ? 0 : 2);
        // Two levels are tested apart: a background of "none" is accepted by each format whose
        // entry is not None, but one that is half see-through, alpha 0x80, only by the entries Any
        // and Uncoloured.
        const bool clear = f.transparency != kestrin::cli::Transparency::None;
        const bool partial = f.transparency == kestrin::cli::Transparency::Any ||
                             f.transparency == kestrin::cli::Transparency::Uncoloured;
        EXPECT_EQ(run({"--format", name, "-o", "clear", "--bg", "none", "ROW"}).status, clear ? 0 : 2);
        EXPECT_EQ(run({"--format", name, "-o", "half", "--bg", "#FFFFFF80", "ROW"}).status, partial ? 0 : 2);
    }
}

// The SVG's width and height are the picture's pixels, as the PNG of the
// same options has them, and its viewBox the same in modules.
TEST_F(CliTest, SvgSizeIsThePicturesPixels) {
    // In each row that has options, the module size is the first of them, as the check at the end
    // reads it from position 1. The last row's margin of 7 pixels is not a whole number of 3-pixel
    // modules.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--module", "6", "--margin", "12"}, {"--module", "1", "--margin", "0"}, {"--module", "3", "--margin", "7"}};
    for (const auto& options : cases) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-o", "s.png", "HELLO"});
        ASSERT_EQ(run(args).status, 0);
        args = options;
        args.insert(args.end(), {"-o", "s.svg", "HELLO"});
        ASSERT_EQ(run(args).status, 0);
        // The PNG's real width is the yardstick, so the test needs no knowledge of the symbol's
        // size.
        const int pixels = readPng(path("s.png")).image.width;
        const std::string svg = readFile(path("s.svg"));
        std::smatch m;
        // Only plain numbers match. A run with --dpi states its size in millimetres, which this
        // pattern would not accept.
        ASSERT_TRUE(std::regex_search(svg, m, std::regex("<svg[^>]* width=\"([0-9.]+)\" height=\"([0-9.]+)\"")))
            << svg.substr(0, 300);
        EXPECT_EQ(std::stod(m[1]), pixels) << svg.substr(0, 300);
        EXPECT_EQ(std::stod(m[2]), pixels) << svg.substr(0, 300);
        ASSERT_TRUE(std::regex_search(svg, m, std::regex("viewBox=\"[-0-9.]+ [-0-9.]+ ([0-9.]+) ([0-9.]+)\"")));
        // Without options the module size is the program's default of 4 pixels.
        const int module = options.empty() ? 4 : std::stoi(options[1]);
        // The viewBox counts modules, so times the module size it gives pixels. A margin of 7
        // pixels at 3 a module is 2.333 modules on each side, which is why the comparison allows
        // for rounded decimals.
        EXPECT_NEAR(std::stod(m[1]) * module, pixels, 1e-3);
        EXPECT_NEAR(std::stod(m[2]) * module, pixels, 1e-3);
    }
}

TEST_F(CliTest, WithoutAMessageTheControlsDefaultIsDrawn) {
    // The terminal matters: an empty file or pipe on standard input would be read as an empty
    // message, which is an error and not the default text.
    const Outcome r = run({}, {}, Stdin::Terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = kestrin::test::decode(parseHalfBlocks(r.out));
    ASSERT_TRUE(d.ok) << d.error << "\n" << r.out;
    EXPECT_EQ(d.bytes, "AZTEC TEST");
}

TEST_F(CliTest, PictureHasTheMarginOnAllSidesAndTheRightDepth) {
    // 15x15 modules of 5 pixels with an 8-pixel margin: 8 + 75 + 8.
    Outcome r = run({"-o", "bw.png", "--module", "5", "--margin", "8", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    const PngInfo bw = readPng(path("bw.png"));
    // The margin is on both sides, and 15 modules of 5 pixels are 75, so 8 + 75 + 8 = 91.
    EXPECT_EQ(bw.image.width, 91);
    EXPECT_EQ(bw.image.height, 91);
    // Black on white needs one bit a pixel in grey, without a palette; other colours are checked
    // further down.
    EXPECT_EQ(bw.bitDepth, 1);
    EXPECT_EQ(bw.colourType, PNG_COLOR_TYPE_GRAY);
    // The margin is light on every side; the symbol's corners are dark.
    for (int i = 0; i < 91; ++i) {
        // These are the first and the last pixel line of each margin: 0 and 7 on the near side, 91
        // - 8 = 83 and 90 on the far side. A symbol shifted by one pixel would darken one of them.
        for (int edge : {0, 7, 83, 90}) {
            EXPECT_EQ(bw.image.pixels[static_cast<std::size_t>(edge * 91 + i)], 255) << "row " << edge;
            EXPECT_EQ(bw.image.pixels[static_cast<std::size_t>(i * 91 + edge)], 255) << "column " << edge;
        }
    }

    r = run({"-o", "blue.png", "--fg", "#003366", "--bg", "#FFFFEE", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    const PngInfo blue = readPng(path("blue.png"));
    // Two colours other than black and white: a two-entry palette.
    EXPECT_EQ(blue.bitDepth, 1);
    EXPECT_EQ(blue.colourType, PNG_COLOR_TYPE_PALETTE);
    const Decoded d = kestrin::test::decode(blue.image);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.bytes, "HI");
}

// ---- text -------------------------------------------------------------------

TEST_F(CliTest, TextDecodesToTheSameText) {
    struct Case {
        std::vector<std::string> options;
        std::string text;
        bool eci;  // the symbol carries an ECI
    };
    // The ECI column fixes when the program may do without a marker: Latin-1 text and ASCII go
    // without one, text beyond them or an explicit --eci or --charset needs it. Tildes are
    // ordinary characters in these rows.
    const Case cases[] = {
        {{}, "Gr\u00fc\u00dfe aus K\u00f6ln", false},  // Latin-1: plain bytes
        {{"--charset", "utf-8"}, "\u03a9mega \u2014 \u2603 snow", true},  // one segment behind ECI 26
        {{"--charset", "iso-8859-7,utf-8"}, "\u03a9mega \u2014 \u2603 snow", true},
        {{}, "\u041f\u0440\u0438\u0432\u0435\u0442, \u039a\u03cc\u03c3\u03bc\u03b5", true},  // two sets
        {{}, "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", true},  // Shift JIS
        {{}, "a~b \u03a9 ~d065 ~~", true},  // literal tildes behind an ECI
        {{"--no-tilde"}, "a~b ~F", false},
        {{"--eci", "7"}, "\u041f\u0440\u0438\u0432\u0435\u0442", true},  // ISO-8859-5
        {{"--eci", "26"}, "plain ASCII", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", "t.png", c.text});
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << c.text << ": " << r.err;
        const Decoded d = kestrin::test::decode(readPng(path("t.png")).image);
        ASSERT_TRUE(d.ok) << c.text << ": " << d.error;
        // The decoded text is compared rather than the bytes, as the bytes depend on the character
        // set that was chosen.
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.hasECI, c.eci) << c.text;
    }
}

TEST_F(CliTest, TildeEscapesApplyToUtf8AndBytesInput) {
    // ~d065 is 'A'; the Omega forces ECI 26 in front of the escapes.
    Outcome r = run({"--tilde", "-o", "e.png", "~d065\u03a9"});
    ASSERT_EQ(r.status, 0) << r.err;
    Decoded d = kestrin::test::decode(readPng(path("e.png")).image);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.text, "A\u03a9");

    // Raw bytes (not UTF-8) from a file, sent byte for byte.
    const std::string raw = std::string("\x80\xff\x01 raw ") + "~d066";
    // The file starts with 0x80 and 0xFF, which cannot begin a UTF-8 sequence, and ends with an
    // escape, so that one file shows three readings: bytes with escapes, bytes as they stand, and
    // text.
    writeFile(path("raw.bin"), raw);
    r = run({"--tilde", "--bytes", "-i", "raw.bin", "-o", "b.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    d = kestrin::test::decode(readPng(path("b.png")).image);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.bytes, std::string("\x80\xff\x01 raw B")) << kestrin::test::hexBytes(d.bytes);

    // The binary mode takes the file literally, so the five characters ~d066 must come back as
    // they are and not as B.
    r = run({"--code-binary", "-i", "raw.bin", "-o", "c.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    d = kestrin::test::decode(readPng(path("c.png")).image);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.bytes, raw) << kestrin::test::hexBytes(d.bytes);

    // The same bytes as text are not UTF-8.
    r = run({"-i", "raw.bin", "-o", "x.png"});
    // Bad content is a failure of the input, status 1, not of the command line. Positions count
    // from 1, so the 0x80 at the very start is byte 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not UTF-8 text at byte 1"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("x.png")));
}

TEST_F(CliTest, StandardInputAndInputFiles) {
    Outcome r = run({"-i", "-", "-o", "s.png"}, "FROM STDIN\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Decoded d = kestrin::test::decode(readPng(path("s.png")).image);
    EXPECT_EQ(d.bytes, "FROM STDIN");  // the final line end is dropped
    // One line end goes, here a CRLF, but the LF inside the message has to survive.
    writeFile(path("msg.txt"), "TWO\nLINES\r\n");
    r = run({"-i", "msg.txt", "-o", "f.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    d = kestrin::test::decode(readPng(path("f.png")).image);
    EXPECT_EQ(d.bytes, "TWO\nLINES");
}

// Tildes are taken as typed unless escapes are asked for; then they are
// checked strictly, and the error says how the escapes were turned on.  A
// settings file keeps the meaning it was saved with.
TEST_F(CliTest, TildesAreLiteralUnlessEscapesAreAsked) {
    writeFile(path("on.json"), "{\"azProcessTilde\": true}");
    writeFile(path("off.json"), "{\"azProcessTilde\": false}");
    // Later sources win over earlier ones: in the fourth row --set turns off what --tilde turned
    // on, and in the last one --no-tilde overrules the settings file.
    const std::vector<std::vector<std::string>> literal = {
        {},
        {"--no-tilde"},
        {"--set", "ProcessTilde=false"},
        {"--tilde", "--set", "ProcessTilde=false"},
        {"--load-settings", "off.json"},
        {"--load-settings", "on.json", "--no-tilde"},
    };
    // Each way of turning escapes on has its own advice in the error, since telling a user to drop
    // --tilde helps nobody who loaded a settings file.
    const struct {
        std::vector<std::string> on;
        std::string hint;
    } escapes[] = {
        {{"--tilde"}, "or drop --tilde to take tildes literally"},
        {{"--set", "ProcessTilde=true"}, "or drop --set ProcessTilde=true"},
        {{"--load-settings", "on.json"},
         "or give --no-tilde to take tildes literally (--load-settings on.json holds azProcessTilde true)"},
    };
    // Each text holds a malformed escape: an unknown letter, a value above 255, a tilde at the
    // very end, or letters where digits belong. Taken literally they are all fine; with escapes on
    // each must be refused.
    for (const std::string text : {"http://example.com/~bob", "A~d999", "AB~", "~x~E1", "~dABC~E12345YX"}) {
        for (const std::vector<std::string>& off : literal) {
            std::vector<std::string> args = off;
            args.insert(args.end(), {"-o", "t.png", text});
            const Outcome r = run(args);
            ASSERT_EQ(r.status, 0) << text << ": " << r.err;
            const Decoded d = kestrin::test::decode(readPng(path("t.png")).image);
            EXPECT_TRUE(d.ok) << text << ": " << d.error;
            EXPECT_EQ(d.bytes, text) << (off.empty() ? "the default" : off.back());
        }
        for (const auto& e : escapes) {
            std::vector<std::string> args = e.on;
            args.insert(args.end(), {"-o", "t.png", text});
            const Outcome r = run(args);
            EXPECT_EQ(r.status, 2) << text;
            // Only the advice is compared; what comes before it depends on which escape is at
            // fault.
            EXPECT_NE(r.err.find("; write ~~ for a tilde, " + e.hint), std::string::npos) << r.err;
        }
    }
    // The same switches turn the escapes on: ~d066 is 'B'.
    for (const auto& e : escapes) {
        std::vector<std::string> args = e.on;
        args.insert(args.end(), {"-o", "t.png", "A~d066~~"});
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << e.on.back() << ": " << r.err;
        EXPECT_EQ(kestrin::test::decode(readPng(path("t.png")).image).bytes, "AB~") << e.on.back();
    }
    // The two switches contradict each other outright, unlike --tilde with --set, so the program
    // refuses the pair rather than let the last one win.
    const Outcome both = run({"--tilde", "--no-tilde", "-o", "t.png", "A"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--tilde excludes --no-tilde"), std::string::npos) << both.err;

    // --save-settings keeps the reading: false by default, true after
    // --tilde; reloaded, the next message is read the same way.
    for (const bool escapes : {false, true}) {
        std::vector<std::string> save = {"--save-settings", "s.json", "-o", "a.png", "A~d066"};
        if (escapes) save.insert(save.begin(), "--tilde");
        Outcome r = run(save);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string saved = readFile(path("s.json"));
        // The match covers key, colon, blank and value, so it depends on how the program spaces
        // its JSON.
        const std::string kept = std::string("\"azProcessTilde\": ") + (escapes ? "true" : "false");
        EXPECT_NE(saved.find(kept), std::string::npos) << saved;
        // No tilde switch is given here, so the reading can come only from the saved file: with
        // escapes ~d068 is the letter D, otherwise it stays as six characters behind the C.
        r = run({"--load-settings", "s.json", "-o", "b.png", "C~d068"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(kestrin::test::decode(readPng(path("b.png")).image).bytes, escapes ? "CD" : "C~d068");
    }

    // Batch lines follow the same rule.
    fs::create_directory(path("b"));
    Outcome r = run({"--batch", "-o", "b/%d.png"}, "~/notes~q\nA~d066\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kestrin::test::decode(readPng(path("b/1.png")).image).bytes, "~/notes~q");
    EXPECT_EQ(kestrin::test::decode(readPng(path("b/2.png")).image).bytes, "A~d066");
    // The same input as before: the first line now fails on its ~/ while the second is written,
    // which makes the batch end with status 1.
    r = run({"--batch", "--tilde", "-o", "b/%d.png"}, "~/notes~q\nA~d066\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 1: the escape '~/' at character 1"), std::string::npos) << r.err;
    EXPECT_EQ(kestrin::test::decode(readPng(path("b/2.png")).image).bytes, "AB");
}

// Without a message, --data or --input, a pipe or a file on standard input
// is the message; a terminal is not read.
TEST_F(CliTest, StandardInputIsTheMessageWhenNoneIsGiven) {
    // The rows with both a pipe and another source show the order of precedence: whatever gives a
    // message on the command line wins and the pipe is not used. Property names after --set are
    // taken in either case.
    const struct {
        const char* what;
        Stdin kind;
        std::string input;
        std::vector<std::string> args;
        std::string reads;
    } cases[] = {
        {"a pipe", Stdin::Pipe, "FROM A PIPE\n", {}, "FROM A PIPE"},
        {"a file", Stdin::File, "FROM A FILE\r\n", {}, "FROM A FILE"},
        {"a terminal", Stdin::Terminal, "", {}, "AZTEC TEST"},
        {"a pipe and a message", Stdin::Pipe, "PIPE\n", {"MESSAGE"}, "MESSAGE"},
        {"a pipe and --data", Stdin::Pipe, "PIPE\n", {"--data", "DATA"}, "DATA"},
        {"a pipe and --set code", Stdin::Pipe, "PIPE\n", {"--set", "code=SET"}, "SET"},
        {"a pipe and --set CODE", Stdin::Pipe, "PIPE\n", {"--set", "CODE=SET"}, "SET"},
        {"a pipe and --seg", Stdin::Pipe, "PIPE\n", {"--seg", "3,SEG"}, "SEG"},
        {"a pipe of more than one buffer", Stdin::Pipe, std::string(3000, '7'), {}, std::string(3000, '7')},
    };
    for (const auto& c : cases) {
        // The output goes first, so that a message given as a plain argument can stand at the end.
        std::vector<std::string> args{"-o", "in.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run(args, c.input, c.kind);
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        const Decoded d = kestrin::test::decode(readPng(path("in.png")).image);
        EXPECT_TRUE(d.ok) << c.what << ": " << d.error;
        EXPECT_EQ(d.bytes, c.reads) << c.what;
        // Removed so that the next case cannot be judged by this one's picture.
        fs::remove(path("in.png"));
    }
    // An empty pipe is an empty message, not the default one.
    const Outcome r = run({"-o", "in.png"}, "", Stdin::Pipe);
    // Status 1, because the command line is fine and only the input is empty.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("empty message"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("in.png")));
}

// A UTF-8 byte-order mark at the start of a message or of a batch file is
// dropped: the symbol carries the text alone, with no ECI for it.
TEST_F(CliTest, AByteOrderMarkIsDropped) {
    // The three bytes of U+FEFF in UTF-8. The same mark is put before an argument, a file, a pipe
    // and a batch, as each of these may be read in its own way.
    const std::string bom = "\xEF\xBB\xBF";
    Outcome r = run({"-o", "arg.png", bom + "HELLO"});
    ASSERT_EQ(r.status, 0) << r.err;
    writeFile(path("msg.txt"), bom + "FROM A FILE\n");
    r = run({"-i", "msg.txt", "-o", "file.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"-o", "pipe.png"}, bom + "FROM A PIPE", Stdin::Pipe);
    ASSERT_EQ(r.status, 0) << r.err;
    writeFile(path("lines.txt"), bom + "FIRST\nSECOND\n");
    r = run({"--batch", "-i", "lines.txt", "-o", "line-%d.png", "-j", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the first batch line is listed, since the mark stands at the start of the file and
    // could have ended up in no other line.
    const std::pair<const char*, const char*> expected[] = {
        {"arg.png", "HELLO"}, {"file.png", "FROM A FILE"}, {"pipe.png", "FROM A PIPE"}, {"line-1.png", "FIRST"}};
    for (const auto& [file, text] : expected) {
        const Decoded d = kestrin::test::decode(readPng(path(file)).image);
        EXPECT_TRUE(d.ok) << file << ": " << d.error;
        // Bytes are compared because a mark that was kept would be invisible in the text shown.
        EXPECT_EQ(d.bytes, text) << file << ": " << kestrin::test::hexBytes(d.bytes);
    }
    // The same text without the mark makes the same symbol.
    r = run({"-o", "plain.png", "HELLO"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Equal files prove more than equal messages: had the mark been dropped from the text but
    // still forced an ECI, the pictures would differ.
    EXPECT_EQ(readFile(path("plain.png")), readFile(path("arg.png")));
    // Raw bytes stay as they are.
    r = run({"--bytes", "--dump", "bits", bom + "A"});
    // With --bytes the mark is data like any other, so the bit stream with it cannot equal the one
    // for the letter alone.
    const Outcome plain = run({"--bytes", "--dump", "bits", "A"});
    EXPECT_NE(r.out, plain.out);
}

// ---- settings ------------------------------------------------------------------

TEST_F(CliTest, OptionsAndPropertiesReachTheControl) {
    struct Case {
        std::vector<std::string> args;
        std::string configLine;  // expected in --dump config
    };
    // The line end in each expected text matters: "name 19x19\n" is not found in "name 19x19
    // compact\n", so a compact symbol cannot pass for a full-range one. A bare side such as 15 or
    // 31 works where one kind alone has it; otherwise --full, --compact or a trailing c decides.
    const Case cases[] = {
        {{"--size", "31x31"}, "name 31x31\n"},
        {{"--size", "23x23c"}, "name 23x23 compact\n"},
        {{"--size", "row:7"}, "name 31x31\n"},
        {{"--size", "31"}, "name 31x31\n"},
        {{"--size", "15x15"}, "name 15x15 compact\n"},
        {{"--size", "15"}, "name 15x15 compact\n"},
        {{"--size", "19x19"}, "name 19x19\n"},
        {{"--size", "19c"}, "name 19x19 compact\n"},
        {{"--size", "row:2"}, "name 19x19 compact\n"},
        {{"--full", "--size", "23"}, "name 23x23\n"},
        {{"--compact", "--size", "27"}, "name 27x27 compact\n"},
        {{"--size", "CONFIGURATION_23X23_COMPACT"}, "name 23x23 compact\n"},
        {{"--full"}, "name 19x19\n"},
        {{"--compact", "--size", "19x19c"}, "name 19x19 compact\n"},
        {{"--ecc", "80"}, "name 19x19 compact\n"},
        {{"--set", "PreferredConfiguration=12"}, "name 53x53\n"},
        {{"--set", "preferredconfiguration=12", "--set", "ConfigurationType=2"}, "name 53x53\n"},
        {{"--rune", "25"}, "rune 25\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dump", "config"});
        if (c.args.front() != "--rune") args.push_back("HELLO");  // a rune carries no message
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.configLine), std::string::npos) << c.args.front() << "\n" << r.out;
    }

    // --set reaches the painting properties too: 8-pixel modules.
    const Outcome r = run({"--set", "ModuleSize=8", "--set", "Margin=0", "-o", "m.png", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    // HI fits the smallest symbol of 15 modules; at 8 pixels and no margin that is 120 pixels.
    EXPECT_EQ(readPng(path("m.png")).image.width, 15 * 8);
}

TEST_F(CliTest, SavedSettingsMakeTheSamePicture) {
    Outcome r = run({"--module", "6", "--margin", "12", "--full", "--ecc", "40", "--fg", "#112233",
                     "--save-settings", "label.json", "-o", "first.png", "A-1"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(path("label.json")));
    EXPECT_NE(readFile(path("label.json")).find("\"azModuleWidth\": 6"), std::string::npos);
    r = run({"--load-settings", "label.json", "-o", "second.png", "A-1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The second run gives nothing but the file and the message, so equal bytes mean that module
    // size, margin, symbol kind, error correction and colour all came back from it.
    EXPECT_EQ(readFile(path("first.png")), readFile(path("second.png")));
    // Without a message the saved one is used.
    r = run({"--load-settings", "label.json", "-o", "third.png"}, {}, Stdin::Terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(path("first.png")), readFile(path("third.png")));
}

// ---- dumps ---------------------------------------------------------------------

TEST_F(CliTest, DumpMatrixEqualsTheLibrarysMatrix) {
    struct Case {
        std::vector<std::string> args;
        kestrin::EncodeOptions options;
    };
    // What --full and --ecc 50 amount to in the library's own options; --full sets the kind of
    // symbol and also the preferred table row.
    kestrin::EncodeOptions full;
    full.configurationType = kestrin::CONFIGURATION_FULL;
    full.preferredConfiguration = 1;
    full.errorCorrectionLevel = 50;
    kestrin::EncodeOptions rune;
    rune.rune = 200;
    const std::string message = "Matrix check 0123456789 abc";
    const Case cases[] = {{{}, {}}, {{"--full", "--ecc", "50"}, full}, {{"--rune", "200"}, rune}};
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dump", "matrix"});
        // A negative rune means none was asked for. The library call below is given the message in
        // either case, and a rune takes precedence over it there.
        if (c.options.rune < 0) args.push_back(message);  // a rune carries no message
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const kestrin::Symbol s = kestrin::encode(message, c.options);
        // The dump is compared whole, heading included: one line for each row, 1 for dark, and no
        // quiet zone around the symbol.
        std::string expected = "matrix:\n";
        for (int y = 0; y < s.size(); ++y) {
            for (int x = 0; x < s.size(); ++x) expected += s.isDark(x, y) ? '1' : '0';
            expected += '\n';
        }
        EXPECT_EQ(r.out, expected);
    }
}

TEST_F(CliTest, DumpSectionsComeInTheOrderGivenWithTheirHeadings) {
    // Sections may be listed with commas or by repeating the option; both ways are mixed here and
    // must add up rather than replace each other.
    const Outcome r = run({"--dump", "config,bits", "--dump", "codewords", "--dump", "mode", "AZTEC TEST"});
    ASSERT_EQ(r.status, 0) << r.err;
    const kestrin::Symbol s = kestrin::encode("AZTEC TEST");
    const kestrin::EncodeResult& st = s.stages();
    std::string data, check;
    // The codewords lie in one sequence, the data first and the check words behind them, so the
    // index dataCodewords is where the second list begins.
    for (int32_t i = 0; i < static_cast<int32_t>(st.codewords.size()); ++i) {
        std::string& to = i < st.dataCodewords ? data : check;
        to.append(" ").append(std::to_string(st.codewords[static_cast<std::size_t>(i)]));
    }
    // Headings after the first are searched with the line end before them, which also shows that
    // each section starts on a new line. A missing heading gives npos, the largest value; the
    // content checks below catch that even where the comparisons would not.
    const std::size_t config = r.out.find("config:\n"), bits = r.out.find("\nbits:\n"),
                      codewords = r.out.find("\ncodewords:\n"), mode = r.out.find("\nmode:\n");
    EXPECT_EQ(config, 0u) << r.out;
    EXPECT_LT(config, bits);
    EXPECT_LT(bits, codewords);
    EXPECT_LT(codewords, mode);
    EXPECT_NE(r.out.find("\nbits:\n" + st.dataBits.m_value() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ncodewords:\ndata" + data + "\ncheck" + check + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nmode:\n" + st.modeMessage.m_value() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("row " + std::to_string(s.configuration()) + "\n"), std::string::npos) << r.out;
}

TEST_F(CliTest, SymbolOptionsGiveTheLibrarysStages) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        kestrin::EncodeOptions options;
    };
    std::vector<Case> cases;
    {
        Case c{{"--structapp", "2,3,DOC"}, "PART TWO", {}};
        // The option gives index, count and file ID in that order, while the library's structure
        // takes the ID before the two numbers.
        c.options.structuredAppend = {true, "DOC", 2, 3};
        cases.push_back(c);
    }
    {
        Case c{{"--reader-init"}, "INIT", {}};
        c.options.readerInitialization = true;
        cases.push_back(c);
    }
    {
        Case c{{"--binary", "--ecc", "10"}, "abc 123", {}};
        c.options.encoding = kestrin::ENC_BINARY;
        c.options.errorCorrectionLevel = 10;
        cases.push_back(c);
    }
    // Tildes as typed by default (and by the older --no-tilde); --tilde is
    // the library's processTilde.
    for (const std::vector<std::string>& literal :
         {std::vector<std::string>{}, std::vector<std::string>{"--no-tilde"}}) {
        Case c{literal, "A~FB", {}};
        // The library processes tildes unless told otherwise, the program does not. Without this
        // line the expected stream would hold an escape where the program sends the characters ~F.
        c.options.processTilde = false;
        cases.push_back(c);
    }
    cases.push_back({{"--tilde"}, "A~FB", {}});
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dump", "bits,mode", c.message});
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << (c.args.empty() ? "no option" : c.args.front()) << ": " << r.err;
        const kestrin::Symbol s = kestrin::encode(c.message, c.options);
        // Both streams are compared, as a structured-append or reader-initialisation symbol may
        // differ from a plain one in either the data bits or the mode message.
        EXPECT_EQ(r.out, "bits:\n" + s.stages().dataBits.m_value() + "\nmode:\n" +
                             s.stages().modeMessage.m_value() + "\n")
            << c.message;
    }
}

// ---- batch ---------------------------------------------------------------------

TEST_F(CliTest, BatchOfAThousandLinesGivesAThousandDecodableFiles) {
    std::string input;
    // The number makes each message different, so files written under a wrong number are noticed,
    // and the umlaut takes each line through the conversion from UTF-8.
    for (int i = 1; i <= 1000; ++i) input += "LABEL " + std::to_string(i) + " k\u00f6ln\n";
    fs::create_directory(path("out"));
    const Outcome r = run({"--batch", "-o", "out/label-%05d.png"}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("1000 lines, 1000 written, 0 failed"), std::string::npos) << r.err;
    for (int i = 1; i <= 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "out/label-%05d.png", i);
        const Decoded d = kestrin::test::decode(readPng(path(name)).image);
        // ASSERT, since a fault common to the batch would otherwise be reported a thousand times.
        ASSERT_TRUE(d.ok) << name << ": " << d.error;
        ASSERT_EQ(d.text, "LABEL " + std::to_string(i) + " k\u00f6ln") << name;
    }
    EXPECT_EQ(files().size(), 1001u);  // the folder and its files
}

// A failing line is reported and the others are written; an empty line,
// and one that holds only a byte-order mark, is skipped.
TEST_F(CliTest, BatchReportsFailingLinesAndGoesOn) {
    std::string tooLong;
    for (int i = 0; i < 2000; ++i) tooLong += "\u00e9";
    // Five lines: a good one, one that is too long, an empty one, a good one, and one with just a
    // mark and a CR. That gives 2 written, 1 failed and 2 skipped.
    writeFile(path("in.txt"), "FIRST\n" + tooLong + "\n\nFOURTH\n\xef\xbb\xbf\r\n");
    const Outcome r = run({"--batch", "-i", "in.txt", "-o", "s-%d.svg", "-j", "3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kestrin: line 2: message too long: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("of the 2000 characters fit"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("5 lines, 2 written, 1 failed, 2 empty skipped"), std::string::npos) << r.err;
    // The files carry the numbers of their lines, so failed and skipped lines leave gaps: the
    // second picture is s-4 and not s-2.
    EXPECT_EQ(files(), (std::vector<std::string>{"in.txt", "s-1.svg", "s-4.svg"}));
    const Decoded d = kestrin::test::decode(parseSvg(readFile(path("s-4.svg"))));
    EXPECT_EQ(d.bytes, "FOURTH");
}

// The line number fills the pattern's %d with its flags and a width of up
// to two digits; a percent sign is written %%.
TEST_F(CliTest, BatchPatternsNameEachLine) {
    const struct {
        std::string pattern;
        std::string second;  // the name of line 2
    } cases[] = {
        {"l-%d.txt", "l-2.txt"},
        {"l-%03d.txt", "l-002.txt"},
        {"l-%-3d.txt", "l-2  .txt"},
        {"%%-%d.txt", "%-2.txt"},
        {"l-%99d.txt", "l-" + std::string(98, ' ') + "2.txt"},
        {"l-{n}.txt", "l-2.txt"},
        {"{{l}}-{n}.txt", "{l}-2.txt"},
        {"%%{{%03d}}.txt", "%{002}.txt"},
    };
    for (const auto& c : cases) {
        // A new folder for each pattern keeps names made by one pattern from satisfying another.
        fs::create_directory(path("out"));
        // Two lines are sent and the name of the second is checked, so that a pattern which
        // ignored the number could not pass. A width of 99 puts 98 blanks before the 2.
        const Outcome r = run({"--batch", "-o", "out/" + c.pattern}, "A\nB\n");
        EXPECT_EQ(r.status, 0) << c.pattern << ": " << r.err;
        EXPECT_TRUE(fs::exists(path("out/" + c.second))) << c.pattern;
        fs::remove_all(path("out"));
    }
}

// The messages of a CSV batch's files, read back: name -> bytes.
std::map<std::string, std::string> decodedFiles(const fs::path& folder) {
    // A picture that cannot be read is entered with its reason in place of the message, so the
    // comparison of the maps shows both which file failed and why.
    std::map<std::string, std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        const Decoded d = kestrin::test::decode(readPng(e.path()).image);
        found[e.path().filename().string()] = d.ok ? d.bytes : "(unreadable: " + d.error + ")";
    }
    return found;
}

// A CSV batch: quoted fields with commas, doubled quotes and line ends
// (CRLF and LF, kept as they stand), a byte-order mark before the header;
// the message chosen by name or number, the files named by columns.
TEST_F(CliTest, CsvBatchNamesFilesByColumnsAndSkipsTheHeader) {
    // Four records after the header that need care: a comma inside quotes, doubled quotes, and
    // line ends of both kinds within a field. Records themselves end in CRLF or LF, and the last
    // has an empty third field.
    writeFile(path("in.csv"),
              "\xEF\xBB\xBFsku,message,note\r\n"
              "A-1,\"Hello, world\",x\r\n"
              "B-2,\"She said \"\"hi\"\"\",y\n"
              "C-3,\"two\r\nlines\",z\r\n"
              "D-4,\"line\nfeed\",\n");
    const std::map<std::string, std::string> messages = {
        {"A-1", "Hello, world"}, {"B-2", "She said \"hi\""}, {"C-3", "two\r\nlines"}, {"D-4", "line\nfeed"}};
    // Builds the expected names: * stands for the record's sku and # for its number. The numbers
    // fit because the map is sorted by sku and the file lists its records in that same order, A-1
    // being number 1 and D-4 number 4.
    const auto named = [&](const std::string& suffix) {
        std::map<std::string, std::string> files;
        int n = 0;
        for (const auto& [sku, text] : messages) {
            std::string name = suffix;
            name.replace(name.find('*'), 1, sku);
            if (const std::size_t at = name.find('#'); at != std::string::npos) name.replace(at, 1, std::to_string(++n));
            files[name] = text;
        }
        return files;
    };
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> files;
    } cases[] = {
        {{"--header", "--column", "message", "-o", "out/{sku}.png"}, named("*.png")},
        {{"--header", "--column", "2", "-o", "out/{1}-{n}.png"}, named("*-#.png")},
        {{"--header", "--column", "message", "-o", "out/{{{sku}}}-%02d.png"}, named("{*}-0#.png")},
        // Without --header the header is a record like the others.
        {{"--column", "2", "-o", "out/{1}.png"},
         [&] {
             // The header's second field becomes a message like the rest and its first field a
             // name, which adds sku.png holding the word "message" to the four others.
             auto files = named("*.png");
             files["sku.png"] = "message";
             return files;
         }()},
    };
    for (const auto& c : cases) {
        fs::create_directory(path("out"));
        std::vector<std::string> args = {"--batch", "--csv", "-i", "in.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
        // Comparing whole maps also catches a file too many, such as one made from the header
        // where it should have been skipped.
        EXPECT_EQ(decodedFiles(path("out")), c.files) << c.args.back();
        fs::remove_all(path("out"));
    }
}

// A value from the data cannot take a name out of its folder, nor bring a
// separator, a control character or nothing into it; a name the pattern's
// own dots and a value only make plain is taken.  A refused record fails
// alone, naming itself, and nothing is written anywhere.
TEST_F(CliTest, CsvBatchRefusesNamesThatLeaveTheFolder) {
    const struct {
        std::string pattern;
        std::string field;  // the first field, as it stands in the file
        const char* refusal;  // nullptr: the name is taken
    } cases[] = {
        {"out/{1}.png", "../x", "holds a folder separator"},
        {"out/{1}.png", "/abs", "holds a folder separator"},
        {"out/{1}.png", "a/../../b", "holds a folder separator"},
        {"out/{1}.png", "a\\b", "holds a folder separator"},
        {"out/{1}.png", "\"\"", "is empty"},
        {"out/{1}.png", "\"two\nlines\"", "holds a control character"},
        {"out/{1}.png", "nul\x01", "holds a control character"},
        {"out/d/{1}/x.png", "..", "leaves its folder: a value from the data makes the step .."},
        {"out/.{1}/x.png", ".", "leaves its folder: a value from the data makes the step .."},
        {"out/{1}.png", "..", nullptr},  // out/...png
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " with " + c.field);
        // The folder the pattern points into exists before the run, so a refusal must come from
        // the name itself and not from a missing folder.
        fs::create_directories(path("out/d"));
        writeFile(path("in.csv"), c.field + ",MESSAGE\n");
        const Outcome r = run({"--batch", "--csv", "--column", "2", "-i", "in.csv", "-o", c.pattern});
        // What is there before the run, folders included. Only the accepted case adds a picture to
        // it.
        std::vector<std::string> expected = {"in.csv", "out", "out/d"};
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.status, 0) << r.err;
            expected.push_back("out/...png");
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            // The error starts by naming the record and its line; rfind with position 0 tests for
            // a prefix without searching further.
            EXPECT_EQ(r.err.rfind("kestrin: record 1 (line 1): invalid argument: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("1 record, 0 written, 1 failed"), std::string::npos) << r.err;
        }
        // files() returns its names sorted, and out/...png belongs before out/d, so the list must
        // be put in order after the push.
        std::sort(expected.begin(), expected.end());
        // The listing covers the whole test folder, so a picture that had climbed out of out/ by
        // one step would appear in it.
        EXPECT_EQ(files(), expected);
        fs::remove_all(path("out"));
        fs::remove(path("in.csv"));
    }
}

// Two records with one name: the first keeps it and the second fails,
// naming both; the same for two lines of one message under {hash}, whose
// names are the 64-bit FNV-1a hashes (the published values for "a" and
// "foobar"), the same on any machine.
TEST_F(CliTest, BatchNamesFromTheDataNeverMeet) {
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string refusal;
        std::map<std::string, std::string> files;
    } cases[] = {
        {{"--csv", "--header", "--column", "message", "-o", "out/{sku}.png"},
         "sku,message\nA,ONE\nB,TWO\nA,THREE\n",
         "kestrin: record 3 (line 4): invalid argument: the file name out/A.png is also that of record 1 (line 2), "
         "which keeps it\n",
         {{"A.png", "ONE"}, {"B.png", "TWO"}}},
        {{"-o", "out/{hash}.png"},
         "a\nfoobar\na\n",
         "kestrin: line 3: invalid argument: the file name out/af63dc4c8601ec8c.png is also that of line 1, which "
         "keeps it\n",
         {{"af63dc4c8601ec8c.png", "a"}, {"85944171f73967e8.png", "foobar"}}},
    };
    for (const auto& c : cases) {
        fs::create_directory(path("out"));
        // With two workers the later record could be finished first, yet the earlier one has to
        // keep the name and the message must still be this one.
        std::vector<std::string> args = {"--batch", "-j", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run(args, c.input);
        EXPECT_EQ(r.status, 1) << r.err;
        // Everything before the summary must be the one expected error, so further complaints fail
        // the test as well.
        EXPECT_EQ(r.err.substr(0, r.err.find("batch: ")), c.refusal);
        EXPECT_EQ(decodedFiles(path("out")), c.files);
        fs::remove_all(path("out"));
    }
}

// A malformed record fails alone where its end is still clear; a quoted
// field that the input ends inside ends the reading with the records before
// it done.  Each error names the record and its line, before the summary.
TEST_F(CliTest, MalformedCsvIsToldByRecordAndLine) {
    // The reader can pick up again after a stray quote or text behind a closing quote, because the
    // line end is still clear, and the next record is written. An open quote swallows the rest of
    // the input, so in the first case C,THREE is never a record and 2.png does not appear.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string error;
        std::string summary;
        std::vector<std::string> written;
    } cases[] = {
        {"an unterminated quote", {"--header"}, "sku,message\nA,ONE\nB,\"TWO\nC,THREE\n",
         "kestrin: malformed CSV: record 2 (line 3): the quoted field that starts on line 3 has no closing quote; "
         "the input ends inside it\n",
         "batch: 1 record, 1 written, 0 failed", {"1.png"}},
        {"a quote in an unquoted field", {}, "A,ON\"E\nB,TWO\n",
         "kestrin: record 1 (line 1): malformed CSV: a quote inside field 2, which does not start with one (quote "
         "the field and write the quote twice)\n",
         "batch: 2 records, 1 written, 1 failed", {"2.png"}},
        {"text after a closing quote", {}, "A,\"ONE\"X\nB,\"TWO\"\n",
         "kestrin: record 1 (line 1): malformed CSV: text after the closing quote of field 2 (a quote inside a "
         "quoted field is written twice)\n",
         "batch: 2 records, 1 written, 1 failed", {"2.png"}},
        {"too few fields", {}, "A\n\nB,TWO\n",
         "kestrin: record 1 (line 1): invalid argument: the record has 1 field, and the message is field 2\n",
         "batch: 3 records, 1 written, 1 failed, 1 empty skipped", {"3.png"}},
        {"an unterminated quote in the header", {"--header"}, "sku,\"message\nA,ONE\n",
         "kestrin: malformed CSV: the header (line 1): the quoted field that starts on line 1 has no closing "
         "quote; the input ends inside it\n",
         "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(path("out"));
        writeFile(path("in.csv"), c.input);
        // The message is field 2 and files are named by record number; an empty record takes a
        // number too, which is why the fourth case writes 3.png.
        std::vector<std::string> args = {"--batch", "--csv", "--column", "2", "-i", "in.csv", "-o", "out/%d.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find("batch: ")), c.error);
        // With the header itself broken no record was read, and the case leaves the summary
        // unchecked.
        if (!c.summary.empty()) {
            EXPECT_NE(r.err.find("\n" + c.summary), std::string::npos) << r.err;
        }
        std::vector<std::string> written;
        // At most one file is expected in each case, so the order in which the folder is listed
        // has no influence.
        for (const auto& e : fs::directory_iterator(path("out"))) written.push_back(e.path().filename());
        EXPECT_EQ(written, c.written);
        fs::remove_all(path("out"));
    }
}

// --progress shows the figures where standard error is no terminal: a
// total counted from a file, none from a pipe; the errors come as they
// happen, the last figures and the summary at the end; -q silences it.
TEST_F(CliTest, BatchProgressWithAForcedFlag) {
    // The speed differs from run to run, so only its form is checked; lines and records are the
    // units of plain and CSV batches.
    const std::string figures = "[0-9]+ (lines|records)/s";
    const struct {
        const char* what;
        std::vector<std::string> args;
        Stdin kind;
        std::string input;
        std::string expected;  // the whole standard error, as a pattern
    } cases[] = {
        {"lines from a file", {"-o", "out/%d.png"}, Stdin::File, "A\n\nC",
         "progress: 3/3 lines, 100\\.0%, " + figures + ", 0:00 left\nbatch: 3 lines, 2 written, 0 failed, 1 empty "
         "skipped .*\n"},
        {"records after a header", {"--csv", "--header", "-o", "out/{1}.png"}, Stdin::File, "id\nA\r\nB\r\n",
         "progress: 2/2 records, 100\\.0%, " + figures + ", 0:00 left\nbatch: 2 records, 2 written.*\n"},
        {"a pipe, with a failing line", {"-o", "out/%d.png"}, Stdin::Pipe, "A\n" + std::string(4000, 'B') + "\nC\n",
         "kestrin: line 2: message too long: .*\nprogress: 3 lines, " + figures +
             "\nbatch: 3 lines, 2 written, 1 failed.*\n"},
        // The total counts records as the reader ends them: after a
        // byte-order mark, quoted line ends, faulty records, no line end at
        // the end.
        {"records across lines", {"--csv", "-o", "out/%d.png"}, Stdin::File,
         "\xEF\xBB\xBF\"a\nb\",x\r\n\"c\"\"\r\nd\"\r\ne\"f\n\"g\"h\ni",
         "(kestrin: record [34] .*\n){2}progress: 5/5 records, 100\\.0%, " + figures +
             ", 0:00 left\nbatch: 5 records, 3 written, 2 failed.*\n"},
        {"quiet", {"-q", "-o", "out/%d.png"}, Stdin::File, "A\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(path("out"));
        std::vector<std::string> args = {"--batch", "--progress"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run(args, c.input, c.kind);
        // regex_match needs the pattern to cover the whole of standard error, and a dot does not
        // match a line end, so .*\n stands for the rest of one line. The two failing records may
        // come in either order, hence [34] twice rather than 3 and then 4.
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.expected))) << r.err;
        fs::remove_all(path("out"));
    }
}

// ---- errors --------------------------------------------------------------------

// The too-long error in the message's own terms: the data bits, the
// capacity at the asked error correction, how far over, and the first so
// many characters (or bytes) that fit: those fit, and one more does not.
TEST_F(CliTest, TooLongErrorGivesTheBitsAndHowManyCharactersFit) {
    std::string cyrillic;
    for (int i = 0; i < 400; ++i) cyrillic += "\u041f\u0440\u0438\u0432\u0435\u0442";  // 2400 characters
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string message;
        std::size_t length;    // characters or bytes
        const char* unit;
        // Given where the arithmetic is plain; the other cases still have their figures checked
        // against one another.
        int neededBits;        // -1: not known here
    };
    const Case cases[] = {
        // Upper-case letters take 5 bits each; digits 4 after a 5-bit latch.
        {"letters", {}, std::string(3068, 'A'), 3068, "characters", 5 * 3068},
        {"digits", {}, std::string(3900, '7'), 3900, "characters", 5 + 4 * 3900},
        {"digits at 60%", {"--ecc", "60"}, std::string(2000, '7'), 2000, "characters", 5 + 4 * 2000},
        {"letters, compact only", {"--compact"}, std::string(100, 'A'), 100, "characters", 5 * 100},
        {"bytes", {"--bytes"}, std::string(2000, '\xff'), 2000, "bytes", -1},
        {"cyrillic", {}, cyrillic, 2400, "characters", -1},
    };
    // The groups are, in order: the bits needed, the capacity, the symbol's name, the error
    // correction, the bits over, the number that fit, the length and its unit. The [^,]* lets a
    // note such as "(compact symbols only)" stand before the comma.
    const std::regex said(
        "^kestrin: message too long: ([0-9]+) data bits need more than the ([0-9]+)-bit capacity of "
        "([0-9x]+(?: compact)?) at ([0-9]+)% error correction[^,]*, ([0-9]+) bits? over; the first ([0-9]+) of "
        "the ([0-9]+) (characters|bytes) fit\n$");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message goes behind --data, and the options of the case stay the same for the whole
        // message and for its prefixes, as the capacity depends on them.
        auto args = [&](const std::string& message) {
            std::vector<std::string> a = c.options;
            a.insert(a.end(), {"-o", "long.png", "--data", message});
            return a;
        };
        // A prefix of the first k characters (UTF-8 sequences kept whole).
        auto prefix = [&](std::size_t k) {
            // Walks the bytes and stops where character k + 1 would begin. Bytes of the form
            // 10xxxxxx continue a character and are not counted. For k = 1 and the bytes D0 9F D1
            // 80 the walk counts D0, passes 9F and stops at D1, which leaves the first two bytes.
            // With --bytes each byte counts.
            std::size_t at = 0;
            for (std::size_t seen = 0; at < c.message.size(); ++at) {
                if (c.options != std::vector<std::string>{"--bytes"} &&
                    (static_cast<unsigned char>(c.message[at]) & 0xC0) == 0x80)
                    continue;
                if (seen++ == k) break;
            }
            return c.message.substr(0, at);
        };
        const Outcome r = run(args(c.message));
        ASSERT_EQ(r.status, 1) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.err, m, said)) << r.err;
        const int needed = std::stoi(m[1]), capacity = std::stoi(m[2]), over = std::stoi(m[5]);
        const std::size_t fitting = std::stoul(m[6]);
        if (c.neededBits >= 0) {
            EXPECT_EQ(needed, c.neededBits);
        }
        EXPECT_EQ(over, needed - capacity);
        EXPECT_EQ(std::stoul(m[7]), c.length);
        EXPECT_EQ(m[8], c.unit);
        // Needed before the prefixes are made: if the count were the full length, fitting + 1
        // would run past the end and the last check would say nothing.
        ASSERT_LT(fitting, c.length);
        // The count is exact: that many fit, within the capacity, and one more does not.
        const Outcome fits = run(args(prefix(fitting)));
        EXPECT_EQ(fits.status, 0) << fits.err;
        // The same prefix is encoded again for its figures. It must stay within the stated
        // capacity and land in the very symbol that the error named, not in some other size.
        std::vector<std::string> dump = args(prefix(fitting));
        dump.insert(dump.end(), {"--dump", "config"});
        const Outcome config = run(dump);
        std::smatch bits;
        ASSERT_TRUE(std::regex_search(config.out, bits, std::regex("data-bits ([0-9]+)"))) << config.out;
        EXPECT_LE(std::stoi(bits[1]), capacity);
        EXPECT_NE(config.out.find("name " + m[3].str() + "\n"), std::string::npos) << config.out;
        // One character more has to fail, which shows that the count is the largest and not just
        // some number that fits.
        const Outcome more = run(args(prefix(fitting + 1)));
        EXPECT_EQ(more.status, 1);
        EXPECT_NE(more.err.find("message too long"), std::string::npos) << more.err;
    }
}

TEST_F(CliTest, BadInputsFailWithTheirStatusAMessageAndNoOutput) {
    writeFile(path("wrong-type.json"), "{\"azFileId\": \"ABC\", \"azMargin\": \"wide\"}\n");
    // An ordinary file in the place of a folder, used below as a-file/x.bmp, makes the write fail
    // even for a user who may write anywhere.
    writeFile(path("a-file"), "not a folder");
    const std::string tooLong(2400, '\xe9');  // 2400 bytes of e-acute, beyond the largest symbol
    std::string tooLongUtf8;
    // Each character takes two bytes here, 4800 in all, but the message must speak of 2400
    // characters.
    for (int i = 0; i < 2400; ++i) tooLongUtf8 += "\u00e9";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
        std::string output;
    };
    // In the long case each letter is one byte of 8 bits, and a run of at most 2078 bytes costs 21
    // bits to introduce: 2400 * 8 + 2 * 21 = 19242, and 19242 - 15338 = 3904 over. 1914 letters
    // take 15312 + 21 = 15333 bits and fit, one more takes 15341 and does not. In the compact case
    // 88 letters of 5 bits are 440 of 443.
    const Case cases[] = {
        {{"--frob", "-o", "x.png", "HI"}, 2, "kestrin: unknown option --frob", "x.png"},
        {{"--ecc", "100", "-o", "x.png", "HI"}, 2, "kestrin: --ecc 100: out of range", "x.png"},
        {{"--size", "99", "-o", "x.png", "HI"}, 2, "kestrin: --size 99: no such size", "x.png"},
        {{"--structapp", "0,3", "-o", "x.png", "HI"},
         2,
         "kestrin: --structapp 0,3: the index must be 1 to 3",
         "x.png"},
        {{"--set", "NoSuchProperty=1", "-o", "x.png", "HI"}, 2, "kestrin: --set NoSuchProperty=1:", "x.png"},
        {{"-o", "x.png", tooLongUtf8},
         1,
         "kestrin: message too long: 19242 data bits need more than the 15338-bit capacity of 151x151 at 23% "
         "error correction, 3904 bits over; the first 1914 of the 2400 characters fit\n",
         "x.png"},
        {{"--compact", "-o", "x.png", std::string(100, 'A')},
         1,
         "kestrin: message too long: 500 data bits need more than the 443-bit capacity of 27x27 compact at 23% "
         "error correction (compact symbols only), 57 bits over; the first 88 of the 100 characters fit",
         "x.png"},
        {{"-o", "missing/x.png", "HI"},
         1,
         "kestrin: cannot write missing/x.png: the folder missing does not exist",
         "missing/x.png"},
        {{"-o", "a-file/x.bmp", "HI"}, 1, "kestrin: cannot write a-file/x.bmp", "a-file/x.bmp"},
        {{"--load-settings", "wrong-type.json", "-o", "x.png", "HI"},
         1,
         "kestrin: --load-settings wrong-type.json: type mismatch",
         "x.png"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
        // A prefix test: the expected text may stop before details such as the system's own
        // reason.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        // One line end means one complaint, without a usage text or a second error behind it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(path(c.output))) << c.message;
    }
    // After all cases only the two files made above are left, and the folder "missing" has not
    // been created either.
    EXPECT_EQ(files(), (std::vector<std::string>{"a-file", "wrong-type.json"}));
}

TEST_F(CliTest, AFailedRunLeavesAnExistingFileAlone) {
    for (const std::string name : {"keep.png", "keep.bmp", "keep.svg"}) {
        writeFile(path(name), "precious");
        // 2000 bytes need 16000 bits and more, beyond the 15338 that the largest symbol holds at
        // the default error correction, so the run fails after the output name is known.
        const Outcome r = run({"--bytes", "-o", name, std::string(2000, '\xe9')});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(readFile(path(name)) == "precious") << name;
        // A successful run replaces it.
        ASSERT_EQ(run({"-o", name, "NEW"}).status, 0);
        EXPECT_TRUE(readFile(path(name)) != "precious") << name;
    }
    // Nothing else may remain in the folder, such as a temporary file of either run.
    EXPECT_EQ(files(), (std::vector<std::string>{"keep.bmp", "keep.png", "keep.svg"}));
}

TEST_F(CliTest, HelpReadsLikeAManualPage) {
    const Outcome r = run({"--help"});
    ASSERT_EQ(r.status, 0);
    // A heading counts only when it fills its line, at the start of the text or after a line end,
    // so the same word inside a sentence does not pass.
    for (const char* heading :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "INPUT", "OUTPUT", "SYMBOL", "PICTURE", "SETTINGS", "INSPECTION",
          "BATCH", "SIZES", "PROPERTIES", "EXIT STATUS", "EXAMPLES"}) {
        EXPECT_TRUE(r.out.rfind(std::string(heading) + "\n", 0) == 0 ||
                    r.out.find(std::string("\n").append(heading).append("\n")) != std::string::npos)
            << heading;
    }
    EXPECT_NE(r.out.find("default 23"), std::string::npos);
    for (std::istringstream in(r.out); !in.eof();) {
        std::string line;
        std::getline(in, line);
        // The length is in bytes, so a character beyond ASCII would count more than its one
        // column.
        EXPECT_LE(line.size(), 79u) << line;
    }
}

// A symbol that keeps fewer check codewords than --ecc asks is written, with
// a one-line warning that -q silences.
TEST_F(CliTest, TooFewCheckWordsAreWrittenWithAWarning) {
    // Twenty capitals of 5 bits each are 100 bits, close to what the smallest symbol can hold
    // without any check words.
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    struct Case {
        std::vector<std::string> args;
        std::string warning;  // empty: none
    };
    // The smallest symbol has 17 codewords of 6 bits. Twenty letters, 100 bits, take all 17 and
    // leave 0 for checking; ten letters, 50 bits, take 9 and leave 8. Eight satisfy the default,
    // which asks for 7, but not 90%, which asks for 17, and --compact alone does not silence that
    // warning.
    const Case cases[] = {
        {{"--fixed-size", "--size", "15", twenty},
         "kestrin: warning: 15x15 compact keeps 0 check codewords, fewer than the 7 that 23% error correction "
         "asks there (--fixed-size); a reader may not read it\n"},
        {{"-q", "--fixed-size", "--size", "15", twenty}, ""},
        {{"--fixed-size", "--size", "15", "ABCDEFGHIJ"}, ""},
        {{"--fixed-size", "--size", "31", "--ecc", "50", twenty}, ""},
        {{twenty}, ""},
        {{"--compact", "--ecc", "90", "ABCDEFGHIJ"},
         "kestrin: warning: 15x15 compact keeps 8 check codewords, fewer than the 17 that 90% error correction "
         "asks there (no larger size the options allow takes the message); a reader may not read it\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-o", "w.png"});
        const Outcome r = run(args);
        // The warning does not change the exit status, and the picture is written with or without
        // it.
        EXPECT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.err, c.warning);
        EXPECT_TRUE(fs::exists(path("w.png")));
        fs::remove(path("w.png"));
    }
}

// The ranges --help states for --structapp are those the parser takes.
TEST_F(CliTest, StructappHelpStatesTheRangesItTakes) {
    const Outcome help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    // The help is wrapped to the width of a page, so the sentence looked for may be broken across
    // lines; joining the words with single blanks makes the search independent of the wrapping.
    std::string flat;  // the help's words on one line
    for (std::istringstream in(help.out); !in.eof();) {
        std::string word;
        in >> word;
        flat += word + " ";
    }
    EXPECT_NE(flat.find("(2 <= COUNT <= 26, 1 <= INDEX <= COUNT)"), std::string::npos);
    struct Case {
        const char* value;
        int status;
        const char* says;
    };
    // The accepted rows include the ends of the range, 1 of 2 and 26 of 26, and an ID left empty
    // after the second comma.
    const Case cases[] = {
        {"1,1", 2, "kestrin: --structapp 1,1: the count must be 2 to 26 symbols, not 1"},
        {"1,27", 2, "kestrin: --structapp 1,27: the count must be 2 to 26 symbols, not 27"},
        {"3,2", 2, "kestrin: --structapp 3,2: the index must be 1 to 2"},
        {"1,2", 0, ""},
        {"26,26,ID", 0, ""},
        {"2,2,", 0, ""},
    };
    for (const Case& c : cases) {
        const Outcome r = run({"--structapp", c.value, "--dump", "config", "HI"});
        EXPECT_EQ(r.status, c.status) << c.value << ": " << r.err;
        // For the accepted rows the expected text is empty, a prefix of anything, so there the
        // status carries the check.
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << c.value << ": " << r.err;
    }
}

// ---- habits of the command line --------------------------------------------

TEST_F(CliTest, SizeSpellingsThatNameNoSingleSizeAreUsageErrors) {
    struct Case {
        std::string size;
        std::string says;
    };
    // Sides 19, 23 and 27 exist both as compact and as full-range symbols, so the bare number is
    // refused with the two spellings to choose from. For 7 the error points to row:7, since a
    // small number may have been meant as a table row.
    const Case cases[] = {
        {"19", "--size 19: a compact and a full-range symbol both have that side; give 19x19c or 19x19"},
        {"23", "give 23x23c or 23x23"},
        {"27", "give 27x27c or 27x27"},
        {"7", "--size 7: no such size (table row 7 is row:7)"},
        {"20x20", "--size 20x20: no such size"},
        {"31x33", "--size 31x33: no such size"},
        {"row:36", "--size row:36: no such size"},
        {"row:", "--size row:: no such size"},
    };
    for (const Case& c : cases) {
        const Outcome r = run({"--size", c.size, "-o", "x.png", "HI"});
        EXPECT_EQ(r.status, 2) << c.size;
        EXPECT_EQ(r.err.rfind("kestrin: --size " + c.size + ": ", 0), 0u) << r.err;
        // The text may stand anywhere in the error; the check above has already tied its start to
        // the size as it was typed.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("x.png")));
    }
}

TEST_F(CliTest, AMisspeltOptionIsNamedWhereverItStands) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The misspelt option comes before, between and after the others, with its value apart or
    // joined by =, and must be named each time. A suggestion appears only when a known option is
    // close enough; a lone letter or digit gets the hint about --data instead.
    const Case cases[] = {
        {{"--modul", "6", "-o", "x.png", "HI"}, "unknown option --modul (did you mean --module?)"},
        {{"-o", "x.png", "HI", "--modul", "6"}, "unknown option --modul (did you mean --module?)"},
        {{"-o", "x.png", "--modul=6", "HI"}, "unknown option --modul (did you mean --module?)"},
        {{"--qiuet", "-o", "x.png", "HI"}, "unknown option --qiuet (did you mean --quiet?)"},
        {{"-q", "--modul", "6", "-o", "x.png", "HI"}, "unknown option --modul (did you mean --module?)"},
        {{"--show", "-o", "x.png", "HI", "--modul"}, "unknown option --modul (did you mean --module?)"},
        {{"-o", "x.png", "--rotat", "90", "HI"}, "unknown option --rotat (did you mean --rotate?)"},
        {{"--ouptut", "x.png", "HI"}, "unknown option --ouptut (did you mean --output?)"},
        {{"--quiet-zon", "2", "-o", "x.png", "HI"}, "unknown option --quiet-zon (did you mean --quiet-zone?)"},
        {{"-o", "x.png", "--zzzzzzzz", "HI"}, "unknown option --zzzzzzzz (see kestrin --help)"},
        {{"-o", "x.png", "-Y", "HI"},
         "unknown option -Y (see kestrin --help; a message that starts with a dash goes after --data)"},
        {{"-o", "x.png", "-5"},
         "unknown option -5 (see kestrin --help; a message that starts with a dash goes after --data)"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.says;
        // Compared in full, so a follow-up error, for instance about the stray value 6 behind
        // --modul, would fail the test.
        EXPECT_EQ(r.err, "kestrin: " + c.says + "\n");
        EXPECT_FALSE(fs::exists(path("x.png")));
    }
    // Values that look like options are values.
    struct Value {
        std::vector<std::string> args;
        std::string message;
    };
    // Three ways to pass a text that starts with a dash: after a lone --, as the value of -d, or
    // joined to --data by an equals sign.
    const Value values[] = {
        {{"-o", "x.txt", "--rotate", "90", "--", "--modul"}, "--modul"},
        {{"-o", "x.txt", "-d", "-5"}, "-5"},
        {{"-o", "x.txt", "--data=--modul"}, "--modul"},
    };
    for (const Value& v : values) {
        const Outcome r = run(v.args);
        EXPECT_EQ(r.status, 0) << v.message << ": " << r.err;
        EXPECT_EQ(kestrin::test::decode(parseRows(readFile(path("x.txt")))).bytes, v.message);
    }
}

TEST_F(CliTest, VersionQuietAndTheSummaryWithoutTheErrorPrefix) {
    for (const char* flag : {"-V", "--version"}) {
        const Outcome r = run({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(std::regex_match(r.out, std::regex("kestrin [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
    }
    fs::create_directory(path("out"));
    // The summary begins the line with "batch:" and not with the program's name, which is kept for
    // errors and warnings. -q drops it, but not the errors.
    Outcome r = run({"--batch", "-o", "out/%d.txt"}, "A\nB\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("batch: 2 lines, 2 written, 0 failed", 0), 0u) << r.err;
    for (const char* flag : {"-q", "--quiet"}) {
        r = run({"--batch", flag, "-o", "out/%d.txt"}, "A\nB\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << flag;
    }
    // Errors still show under --quiet.
    r = run({"--batch", "-q", "-o", "out/%d.txt"}, "A\n" + std::string(4000, 'B') + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("kestrin: line 2: message too long", 0), 0u) << r.err;
}

// The pHYs chunk's pixels per metre, or 0 when there is none.
uint32_t pngPixelsPerMetre(const std::string& png) {
    // Searches for the chunk's name instead of walking the chunks. Behind the name come 4 bytes
    // for the horizontal density, 4 for the vertical and 1 for the unit, so 4 + 9 = 13 bytes must
    // follow from where it was found.
    const std::size_t at = png.find("pHYs");
    if (at == std::string::npos || png.size() < at + 13) return 0;
    uint32_t v = 0;
    // PNG numbers have their highest byte first; each step shifts the value up by 8 bits and adds
    // the next byte. For 300 dpi the bytes 00 00 2E 23 give 11811.
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + 4 + static_cast<std::size_t>(i)]);
    return v;
}

// The first tRNS entry, or -1 when there is none.
int pngFirstAlpha(const std::string& png) {
    // The first byte behind the chunk's name is the alpha of palette entry 0. The tests below
    // expect the alpha of --bg there, so they rely on the background being the first entry.
    const std::size_t at = png.find("tRNS");
    return at == std::string::npos || png.size() < at + 5 ? -1 : static_cast<unsigned char>(png[at + 4]);
}

TEST_F(CliTest, QuietZoneIsCountedInModules) {
    struct Case {
        std::vector<std::string> args;
        int side;  // pixels
    };
    // The default is a quiet zone of 2 modules, whatever sets the module
    // size; a margin in pixels replaces it.
    const Case cases[] = {
        {{"--module", "5", "--quiet-zone", "3"}, 15 * 5 + 2 * 15},
        {{"--module", "2", "--quiet-zone", "3"}, 15 * 2 + 2 * 6},
        {{"--set", "ModuleSize=7", "--quiet-zone", "2"}, 15 * 7 + 2 * 14},
        {{"--quiet-zone", "0"}, 15 * 4},
        {{}, 15 * 4 + 2 * 8},
        {{"--module", "6"}, 15 * 6 + 2 * 12},
        {{"--set", "ModuleSize=3"}, 15 * 3 + 2 * 6},
        {{"--margin", "30"}, 15 * 4 + 2 * 30},
        {{"--set", "Margin=5"}, 15 * 4 + 2 * 5},
        {{"--quiet-zone", "500"}, 15 * 4 + 2 * 2000},
    };
    // HI is a symbol of 15 modules throughout. With --module 5 and a quiet zone of 3 the side is
    // 75 + 2 * 15 = 105 pixels; a margin given in pixels does not grow with the module size.
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "q.png", "HI"});
        const std::string shown = c.args.empty() ? "the default" : c.args.back();
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const PngInfo png = readPng(path("q.png"));
        EXPECT_EQ(png.image.width, c.side) << shown;
        const Decoded d = kestrin::test::decode(png.image);
        EXPECT_EQ(d.bytes, "HI") << shown;
    }
    // The SVG's margin and the terminal drawing's quiet zone follow it.
    Outcome r = run({"--quiet-zone", "3", "-o", "q.svg", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The symbol starts at 0, so 3 modules of quiet zone put the origin at -3 and make the side 3
    // + 15 + 3 = 21.
    EXPECT_NE(readFile(path("q.svg")).find("viewBox=\"-3 -3 21 21\""), std::string::npos) << readFile(path("q.svg"));
    r = run({"--quiet-zone", "1", "-f", "term", "-o", "-", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The drawing's side includes the quiet zone: 15 + 2 * 1 = 17 here and 15 + 2 * 2 = 19 for the
    // default below.
    EXPECT_EQ(parseHalfBlocks(r.out).size, 17);
    r = run({"-f", "term", "-o", "-", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parseHalfBlocks(r.out).size, 19);
}

// --save-settings keeps a quiet zone in modules as modules, so that a later
// module size keeps the proportion; a margin in pixels stays pixels, and a
// file from before quiet zones were kept loads with its pixels.
TEST_F(CliTest, SavedSettingsKeepTheQuietZoneInItsUnit) {
    struct Case {
        std::vector<std::string> save;  // options of the run that saves
        bool modules;                   // the file keeps a quiet zone in modules
        int side;                       // of the reloaded symbol, with --module 10
    };
    // With modules of 10 pixels a quiet zone kept in modules grows along: 3 modules become 30
    // pixels a side. A margin kept in pixels does not: 7 stay 7, and the whole is 150 + 14 = 164.
    const Case cases[] = {
        {{}, true, 15 * 10 + 2 * 20},
        {{"--quiet-zone", "3"}, true, 15 * 10 + 2 * 30},
        {{"--module", "6", "--quiet-zone", "1"}, true, 15 * 10 + 2 * 10},
        {{"--margin", "7"}, false, 15 * 10 + 2 * 7},
        {{"--set", "Margin=9"}, false, 15 * 10 + 2 * 9},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.save;
        args.insert(args.end(), {"--save-settings", "s.json", "-o", "a.png", "HI"});
        Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string shown = c.save.empty() ? "the default" : c.save.back();
        const std::string saved = readFile(path("s.json"));
        // Checks both ways: the key must be there when the quiet zone is in modules and must be
        // absent when a margin in pixels was set.
        EXPECT_EQ(saved.find("\"kestrinQuietZone\"") != std::string::npos, c.modules)
            << shown << "\n"
            << saved;
        // Reloaded as it was saved: the same picture.
        r = run({"--load-settings", "s.json", "-o", "b.png", "HI"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(path("a.png")), readFile(path("b.png"))) << shown;
        r = run({"--load-settings", "s.json", "--module", "10", "-o", "c.png", "HI"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readPng(path("c.png")).image.width, c.side) << shown;
    }
    // Settings of the control alone: azMargin in pixels, or no margin at all.
    writeFile(path("old.json"), "{\"azMargin\": 30, \"azModuleWidth\": 4}");
    // A file that says nothing about a margin leaves the program's default in force, 2 modules,
    // which at 5 pixels each is the 10 pixels expected below.
    writeFile(path("none.json"), "{\"azModuleWidth\": 5}");
    Outcome r = run({"--load-settings", "old.json", "-o", "o.png", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readPng(path("o.png")).image.width, 15 * 4 + 2 * 30);
    r = run({"--load-settings", "none.json", "-o", "n.png", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readPng(path("n.png")).image.width, 15 * 5 + 2 * 10);
    // The options still override what the file keeps.
    r = run({"--load-settings", "old.json", "--quiet-zone", "1", "-o", "o.png", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readPng(path("o.png")).image.width, 15 * 4 + 2 * 4);
}

TEST_F(CliTest, DpiAndTransparencyReachTheFiles) {
    Outcome r = run({"--dpi", "300", "-o", "d.png", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pngPixelsPerMetre(readFile(path("d.png"))), 11811u);  // 300 / 0.0254
    r = run({"-o", "n.png", "HI"});
    // Without --dpi the file must not claim a resolution at all; 0 here means that the chunk is
    // missing.
    EXPECT_EQ(pngPixelsPerMetre(readFile(path("n.png"))), 0u);

    // 15 modules of 4 pixels and a 30-pixel margin is 120 pixels: at 96 dpi
    // 90 points, at 300 dpi 28.8 points (and 10.16 mm in SVG).
    r = run({"--margin", "30", "-o", "d.pdf", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile(path("d.pdf")).find("/MediaBox [0 0 90 90]"), std::string::npos);
    r = run({"--margin", "30", "--dpi", "300", "-o", "d.eps", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile(path("d.eps")).find("%%HiResBoundingBox: 0 0 28.8 28.8\n"), std::string::npos);
    r = run({"--margin", "30", "--dpi", "300", "-o", "d.svg", "HI"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile(path("d.svg")).find("width=\"10.16mm\" height=\"10.16mm\""), std::string::npos);

    // An alpha of -1 stands for an opaque background, for which the PNG should have no
    // transparency chunk.
    struct Case {
        std::string bg;
        int alpha;
    };
    for (const Case& c : {Case{"none", 0}, Case{"#FFFFEE80", 0x80}, Case{"#FFFFEE", -1}}) {
        r = run({"--bg", c.bg, "-o", "t.png", "HI"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string png = readFile(path("t.png"));
        EXPECT_EQ(pngFirstAlpha(png), c.alpha) << c.bg;
        // Composited on white, it still reads.
        EXPECT_EQ(kestrin::test::decode(readPng(path("t.png")).image).bytes, "HI") << c.bg;

        r = run({"--bg", c.bg, "-o", "t.svg", "HI"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string svg = readFile(path("t.svg"));
        // The SVG draws its background as a rectangle, so a fully transparent one must leave it
        // out; half see-through, it stays and gets an opacity, 128 / 255 = 0.501961. The PDF
        // rounds the same figure to 0.502.
        EXPECT_EQ(svg.find("<rect") != std::string::npos, c.alpha != 0) << c.bg;
        EXPECT_EQ(svg.find("fill-opacity=\"0.501961\"") != std::string::npos, c.alpha == 0x80) << svg;
        EXPECT_EQ(kestrin::test::decode(parseSvg(svg)).bytes, "HI");

        // PDF: no background for none, a translucent one through /ca.
        r = run({"--bg", c.bg, "-o", "t.pdf", "HI"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(path("t.pdf")).find("/ca 0.502") != std::string::npos, c.alpha == 0x80) << c.bg;
    }
}

TEST_F(CliTest, InvertDrawsTheNegativeInTheTerminal) {
    const Outcome plain = run({"-f", "term", "-o", "-", "HI"});
    const Outcome inverted = run({"--invert", "-f", "term", "-o", "-", "HI"});
    ASSERT_EQ(inverted.status, 0) << inverted.err;
    // Both drawings include the quiet zone, so the comparison below also requires the margin to be
    // inverted.
    const ModuleMatrix a = parseHalfBlocks(plain.out), b = parseHalfBlocks(inverted.out);
    ASSERT_EQ(a.size, b.size);
    ASSERT_GT(a.size, 0);
    for (int y = 0; y < a.size; ++y) {
        for (int x = 0; x < a.size; ++x) EXPECT_NE(a.at(x, y), b.at(x, y)) << x << "," << y;
    }
    // Drawn on a terminal without colour as light on dark, it reads.
    ModuleMatrix seen = b;
    for (int y = 0; y < seen.size; ++y) {
        for (int x = 0; x < seen.size; ++x) seen.flip(x, y);
    }
    EXPECT_EQ(kestrin::test::decode(seen).bytes, "HI");
}

TEST_F(CliTest, RotateTurnsEveryFormatClockwise) {
    const std::string message = "ROTATE 0123";
    // The library's symbol is the unturned original against which the text output is checked
    // module by module.
    const kestrin::Symbol s = kestrin::encode(message);
    const int n = s.size();
    for (int degrees : {0, 90, 180, 270}) {
        const std::string turn = std::to_string(degrees);
        Outcome r = run({"--rotate", turn, "-o", "r.txt", message});
        ASSERT_EQ(r.status, 0) << r.err;
        // The text format has no quiet zone, so its side equals the symbol's and coordinates can
        // be compared without an offset.
        const ModuleMatrix m = parseRows(readFile(path("r.txt")));
        ASSERT_EQ(m.size, n);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                // Where the library's module (x, y) lands after the turn.
                int tx = x, ty = y;
                // One clockwise quarter turn takes (x, y) to (n - 1 - y, x). With n = 15 the top
                // left corner (0, 0) goes to (14, 0), the top right, and after a second turn to
                // (14, 14).
                for (int t = 0; t < degrees / 90; ++t) {
                    const int nx = n - 1 - ty;
                    ty = tx;
                    tx = nx;
                }
                ASSERT_EQ(m.at(tx, ty), s.isDark(x, y)) << turn << " at " << x << "," << y;
            }
        }
        // The decoder finds a symbol whichever way it lies, so these reads show that the picture
        // is whole, not that it was turned. The turn is proved by the text output above and the
        // PNG's pixels below.
        for (const std::string file : {"r.png", "r.bmp", "r.svg"}) {
            r = run({"--rotate", turn, "-o", file, message});
            ASSERT_EQ(r.status, 0) << r.err;
            Decoded d;
            if (file == "r.png") d = kestrin::test::decode(readPng(path(file)).image);
            if (file == "r.bmp") d = kestrin::test::decode(readBmp(path(file)));
            if (file == "r.svg") d = kestrin::test::decode(parseSvg(readFile(path(file))));
            EXPECT_EQ(d.bytes, message) << file << " " << turn;
        }
        // The PNG's pixels are the unturned PNG's, turned.
        ASSERT_EQ(run({"-o", "u.png", message}).status, 0);
        // Here the coordinates are pixels with the margin included. The margin is equal on all
        // sides, so the same quarter-turn formula holds for the whole picture.
        const GreyImage u = readPng(path("u.png")).image, t = readPng(path("r.png")).image;
        ASSERT_EQ(u.width, t.width);
        const auto w = static_cast<std::size_t>(u.width);
        for (std::size_t y = 0; y < w; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                std::size_t tx = x, ty = y;
                for (int k = 0; k < degrees / 90; ++k) {
                    const std::size_t nx = w - 1 - ty;
                    ty = tx;
                    tx = nx;
                }
                ASSERT_EQ(t.pixels[ty * w + tx], u.pixels[y * w + x]) << turn;
            }
        }
    }
}

// ---- print formats -------------------------------------------------------------

// A binary PGM (P5, maxval 255) as grey.
GreyImage readPgm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Header fields, with the comment lines that Ghostscript adds skipped.
    auto field = [&in]() {
        // Reads one header field. A token that starts with # begins a comment, whose rest is
        // skipped to the line end before the next token is tried. At the end of the input the
        // token is empty, which fails the checks below.
        std::string token;
        while (in >> token && token.front() == '#') {
            std::string rest;
            std::getline(in, rest);
        }
        return token;
    };
    const std::string magic = field();
    // The three initialisers run from left to right, so the fields are read in the file's order:
    // width, height, largest value.
    const int w = std::atoi(field().c_str()), h = std::atoi(field().c_str()), maxval = std::atoi(field().c_str());
    // Just one blank or line end separates the header from the pixels. Skipping more could eat
    // pixel bytes that happen to look like white space.
    in.get();
    GreyImage img;
    if (magic != "P5" || maxval != 255 || w <= 0 || h <= 0) return img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    in.read(reinterpret_cast<char*>(img.pixels.data()), static_cast<std::streamsize>(img.pixels.size()));
    // A file with fewer pixels than its header says sets the stream's fail state and yields an
    // empty image, not one padded with black.
    return in ? img : GreyImage{};
}

int shell(const std::string& command) {
    // std::system returns a wait status and not the exit code. A command ended by a signal becomes
    // -1, which callers treat like any other failure.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file name as one shell word.
std::string shellQuoted(const std::string& text) {
    // The text must not contain a single quote, which would end the word early. The paths used
    // here are the temporary folder, the build's folder and the names given by the examples.
    std::string quoted = "'";
    quoted.append(text).append("'");
    return quoted;
}

// EPS through Ghostscript, PDF through poppler's pdftoppm.
GreyImage rasterise(const fs::path& file, int dpi = 144) {
    const std::string r = std::to_string(dpi);
    // The picture is placed beside the input under the same name, so rasterising p.eps and then
    // p.pdf writes p.pgm twice, and each is read right after it is made.
    const fs::path pgm = fs::path(file).replace_extension(".pgm");
    const std::string in = shellQuoted(file.string()), out = shellQuoted(pgm.string());
    // -dEPSCrop makes Ghostscript use the file's bounding box instead of a full page, without
    // which the size checks would measure paper. pdftoppm wants the output name without its
    // extension and adds .pgm itself, hence the second replace_extension.
    const std::string command =
        file.extension() == ".eps"
            ? std::string(KESTRIN_GS) + " -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=pgmraw -r" + r + " -o " + out +
                  " " + in
            : std::string(KESTRIN_PDFTOPPM) + " -gray -r " + r + " -singlefile " + in + " " +
                  shellQuoted(fs::path(pgm).replace_extension().string());
    // An empty image tells the caller that the converter failed, for instance because it is not
    // installed.
    if (shell(command) != 0) return {};
    return readPgm(pgm);
}

TEST_F(CliTest, EpsAndPdfDecodeAfterRasterising) {
    const std::string message = "PRINT 4711 \u00e9t\u00e9";
    struct Case {
        std::vector<std::string> args;
        bool full;      // full-range symbols only
        double pixels;  // margin + symbol + margin, in pixels of the options
        double dpi;
    };
    // The sides are asked from the library, so the expected print sizes follow the symbol and need
    // no change when the message does.
    const int compactSide = kestrin::encode(message).size();
    kestrin::EncodeOptions fullRange;
    fullRange.configurationType = kestrin::CONFIGURATION_FULL;
    const int fullSide = kestrin::encode(message, fullRange).size();
    // Defaults: 4-pixel modules, a quiet zone of 2 modules, 96 dpi.
    const Case cases[] = {
        {{}, false, (compactSide + 4) * 4.0, 96},
        {{"--full", "--module", "6", "--quiet-zone", "3", "--dpi", "72"}, true, (fullSide + 6) * 6.0, 72},
        {{"--fg", "#003366", "--bg", "#FFFFEE", "--rotate", "90"}, false, (compactSide + 4) * 4.0, 96},
        {{"--bg", "none", "--dpi", "144", "--margin", "30"}, false, compactSide * 4.0 + 60, 144},
    };
    for (const std::string ext : {".eps", ".pdf"}) {
        for (const Case& c : cases) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"-o", "p" + ext, message});
            const Outcome r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            const GreyImage img = rasterise(path("p" + ext));
            ASSERT_GT(img.width, 0) << ext << ": not rasterised";
            // Rasterised at 144 dpi.
            const double side = c.pixels / c.dpi * 144;
            EXPECT_NEAR(img.width, side, 1.0) << ext;
            EXPECT_NEAR(img.height, side, 1.0) << ext;
            const Decoded d = kestrin::test::decode(img);
            EXPECT_TRUE(d.ok) << ext << " " << (c.args.empty() ? "" : c.args.front()) << ": " << d.error;
            EXPECT_EQ(d.text, message) << ext;
        }
    }
}

// ---- the README ---------------------------------------------------------------

// The words of a shell command line, quotes removed.
std::vector<std::string> shellWords(const std::string& line) {
    // `quote` holds the open quote sign, or 0 outside quotes; inside one kind the other is an
    // ordinary character. inWord is kept apart from the word's length so that '' gives an empty
    // word. Quoted and bare parts join: --data='A B' is the single word --data=A B. Backslashes
    // have no meaning here, and signs such as | come out as words.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : line) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// The examples of the README's sections on the kestrin command and its
// batch: indented lines that run kestrin.
std::vector<std::string> readmeExamples() {
    std::vector<std::string> commands;
    std::istringstream in(readFile(fs::path(KESTRIN_SOURCE_DIR) / "README.md"));
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        // A second-level heading opens or closes the section. A "### " heading does not start with
        // "## ", so subsections stay in the section they belong to.
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## The kestrin command" || line.rfind("## Batch", 0) == 0;
        if (!inSection || line.rfind("    ", 0) != 0) continue;
        const std::string command = line.substr(4);
        // Keeps commands in which kestrin comes first or after a pipe or &&, with the part before
        // it included. Other indented lines, such as sample output, are passed over.
        if (command.rfind("kestrin ", 0) == 0 || command.find("| kestrin ") != std::string::npos ||
            command.find("&& kestrin ") != std::string::npos) {
            commands.push_back(command);
        }
    }
    return commands;
}

// The files of a folder with their contents and modification times.
struct Seen {
    std::string content;
    fs::file_time_type written;
};
std::map<std::string, Seen> snapshot(const fs::path& dir) {
    std::map<std::string, Seen> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        // Leaves out folders and the files of the runs themselves. The time is kept beside the
        // content because an example may write a file again with the same bytes.
        if (e.is_regular_file() && name.front() != '.') files[name] = {readFile(e.path()), e.last_write_time()};
    }
    return files;
}

TEST_F(CliTest, EveryReadmeAndHelpExampleRunsAsWrittenAndReadsBack) {
    for (const auto& e : fs::directory_iterator(fs::path(KESTRIN_SOURCE_DIR) / "docs" / "examples"))
        fs::copy(e.path(), dir_ / e.path().filename(), fs::copy_options::recursive);
    // What a symbol may hold: a word of the command, an example file or
    // one of its lines (or a CSV file's fields), or the control's default
    // message.
    std::set<std::string> known = {"AZTEC TEST"};
    for (const auto& [name, seen] : snapshot(dir_)) {
        const std::string& content = seen.content;
        // The whole file without its last line end, for examples that encode a file with several
        // lines as one message.
        known.insert(std::string(dropLineEnd(content)));
        std::istringstream lines(content);
        for (std::string line; std::getline(lines, line);) {
            // Single lines serve the batch examples, where each line becomes a symbol.
            known.insert(line);
            // A CSV file's fields (the examples quote none).
            if (name.ends_with(".csv")) {
                std::istringstream fields(line);
                for (std::string field; std::getline(fields, field, ',');) known.insert(field);
            }
        }
    }
    // This folder is put at the front of PATH, so that "kestrin" in an example starts the program
    // under test and not one installed on the machine.
    const std::string bin = fs::path(KESTRIN_CLI).parent_path().string();
    std::vector<std::string> examples = readmeExamples();
    // A guard against passing with nothing done: if the README's headings or its indentation
    // changed, the list would come out short and the test would say so.
    ASSERT_GE(examples.size(), 10u) << "the README's examples were not found";
    // Then the examples of --help, in the folder the README's left.
    const Outcome help = run({"--help"});
    std::istringstream helpLines(help.out.substr(help.out.find("\nEXAMPLES\n")));
    std::size_t fromHelp = 0;
    for (std::string line; std::getline(helpLines, line);) {
        // The help sets its examples eight columns in; those blanks are cut off to get the command
        // itself.
        if (line.rfind("        ", 0) == 0 && line.find("kestrin ") != std::string::npos) {
            examples.push_back(line.substr(8));
            ++fromHelp;
        }
    }
    ASSERT_GE(fromHelp, 5u) << "the examples of --help were not found";
    for (const std::string& example : examples) {
        // Starts afresh for each example, so that the words of one command are not accepted as the
        // content of another one's symbol.
        std::set<std::string> expected = known;
        const std::vector<std::string> words = shellWords(example);
        // A word as it stands, a GS1 element string without the brackets
        // around its AIs, or the segments of --seg one after another.
        std::string segments;
        for (std::size_t i = 0; i < words.size(); ++i) {
            expected.insert(words[i]);
            std::string unbracketed = words[i];
            // Brackets are not part of what a GS1 symbol carries: (01)09501101530003 is encoded as
            // 0109501101530003, and that is what the reader reports.
            std::erase_if(unbracketed, [](char c) { return c == '(' || c == ')'; });
            expected.insert(unbracketed);
            // Takes the part of the value behind its first comma, so "7,ABC" adds ABC. The reader
            // returns the segments joined in their order without the ECI numbers.
            if (words[i] == "--seg" && i + 1 < words.size())
                segments += words[i + 1].substr(words[i + 1].find(',') + 1);
        }
        expected.insert(segments);
        // Print formats are read at their own resolution: a pixel to a pixel.
        // A physical size is read at a print resolution.
        int dpi = 96;
        // The converters are told the example's own resolution, so that a module is drawn with
        // whole pixels; 96 is the program's default. Physical sizes are raised to at least 600
        // dpi, since modules of a fraction of a millimetre would otherwise be a few pixels wide.
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            if (words[i] == "--dpi") dpi = static_cast<int>(std::stod(words[i + 1]));
            if (words[i] == "--width" || words[i] == "--module-size") dpi = std::max(dpi, 600);
        }
        // Taken before the run, because examples share the folder: files of earlier ones are still
        // there and may even be the input of this one.
        const auto before = snapshot(dir_);
        // The command is put in a script of its own, so the shell reads it just as printed, with
        // its quotes, pipes and wildcards, and no further quoting is needed.
        writeFile(path(".example.sh"), std::string("PATH=").append(shellQuoted(bin)).append(":\"$PATH\"\n") +
                                           example + "\n");
        const int status =
            shell(std::string("cd ").append(shellQuoted(dir_.string())) +
                  " && /bin/sh .example.sh < /dev/null > .stdout 2> .stderr");
        const std::string out = readFile(path(".stdout")), err = readFile(path(".stderr"));
        // Stops at the first failure, since later examples may depend on the files of this one.
        ASSERT_EQ(status, 0) << example << "\n" << err;
        // Nothing but the report of an achieved physical size.
        const std::string complaints = std::regex_replace(
            err, std::regex(R"(kestrin: [0-9.]+ (mm|px) wide[^\n]*\(asked [^\n]*\)\n)"), "");
        EXPECT_EQ(complaints.find("kestrin:"), std::string::npos) << example << "\n" << err;

        std::vector<std::pair<std::string, Decoded>> read;
        for (const auto& [name, seen] : snapshot(dir_)) {
            // Written by this example: new, or replaced (a new file renamed
            // over the old one, even with the same bytes).
            const auto old = before.find(name);
            // A file with an unchanged time was not touched by this example and has been checked
            // already, or was copied in.
            if (old != before.end() && old->second.written == seen.written) continue;
            const std::string& content = seen.content;
            const std::string ext = fs::path(name).extension().string();
            // The extension picks the reader. A file of another kind is not read back here.
            if (ext == ".png") read.emplace_back(name, kestrin::test::decode(readPng(path(name)).image));
            if (ext == ".bmp") read.emplace_back(name, kestrin::test::decode(readBmp(path(name))));
            if (ext == ".svg") read.emplace_back(name, kestrin::test::decode(parseSvg(content)));
            if (ext == ".eps" || ext == ".pdf") read.emplace_back(name, kestrin::test::decode(rasterise(path(name), dpi)));
            if (ext == ".txt") {
                // A --dump matrix names its section on the first line.
                const std::string rows = content.rfind("matrix:\n", 0) == 0 ? content.substr(8) : content;
                read.emplace_back(name, kestrin::test::decode(parseRows(rows)));
            }
        }
        // When no file was written, a full block on standard output shows that a symbol was drawn
        // in the terminal. With files present, standard output is not looked at.
        if (read.empty() && out.find("\u2588") != std::string::npos)
            read.emplace_back("(terminal)", kestrin::test::decode(parseHalfBlocks(out)));
        if (read.empty()) {
            // The inspection examples print their sections, each headed "name:".
            EXPECT_TRUE(std::regex_search(out, std::regex("^[a-z]+:\n"))) << example << " wrote nothing to read\n"
                                                                          << out;
        }
        for (const auto& [name, d] : read) {
            EXPECT_TRUE(d.ok) << example << ": " << name << ": " << d.error;
            // The text must equal one of the known strings exactly; a word that is merely
            // contained in the message is not enough.
            EXPECT_TRUE(expected.count(d.text) == 1) << example << ": " << name << " holds \"" << d.text << "\"";
        }
    }
}

}  // namespace

// ---- compaction ------------------------------------------------------------------

// The program's default is optimal, set before a settings file is read; the
// file, then --compaction, then --set have their say in that order.  The
// bits dump is the library's stream for the compaction named.
TEST_F(CliTest, CompactionComesFromDefaultThenSettingsThenOptionsThenSet) {
    // In a settings file 0 stands for the exact compaction, and the last case shows 1 for the
    // optimal one.
    writeFile(path("exact.json"), "{\"azCode\": \"X\", \"azCompaction\": 0}\n");
    writeFile(path("before.json"), "{\"azCode\": \"X\", \"azProcessTilde\": true}\n");  // no azCompaction
    struct Case {
        std::vector<std::string> args;
        kestrin::Compaction expected;
    };
    // The file without an azCompaction entry gives exact, not the program's optimal default:
    // loading a file replaces that default even when the file is silent, so an old file keeps
    // making the symbol it made before. An option given beside the file overrules it.
    const Case cases[] = {
        {{}, kestrin::Compaction::Optimal},
        {{"--compaction", "exact"}, kestrin::Compaction::Exact},
        {{"--compaction", "OPTIMAL"}, kestrin::Compaction::Optimal},
        {{"--load-settings", "exact.json"}, kestrin::Compaction::Exact},
        {{"--load-settings", "before.json"}, kestrin::Compaction::Exact},
        {{"--load-settings", "exact.json", "--compaction", "optimal"}, kestrin::Compaction::Optimal},
        {{"--compaction", "exact", "--set", "Compaction=1"}, kestrin::Compaction::Optimal},
    };
    // The message mixes capitals, digits, punctuation and two accented letters, so that the two
    // compactions have choices to make between modes. The program receives it in UTF-8.
    const std::string message = "Compaction 0123456789 mixed Case, text. \xc3\xa9t\xc3\xa9";
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dump", "config,bits", message});
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const bool exact = c.expected == kestrin::Compaction::Exact;
        EXPECT_NE(r.out.find(std::string("\ncompaction ") + (exact ? "exact" : "optimal") + "\n"),
                  std::string::npos)
            << c.args.size() << "\n" << r.out;
        kestrin::EncodeOptions options;
        options.compaction = c.expected;
        // The library call gets the accented letters as single ISO-8859-1 bytes, since that is
        // what the program sends for text within this set.
        const kestrin::Symbol s = kestrin::encode("Compaction 0123456789 mixed Case, text. \xe9t\xe9", options);
        EXPECT_NE(r.out.find("\nbits:\n" + s.stages().dataBits.m_value() + "\n"), std::string::npos) << r.out;
    }
    const Outcome saved = run({"--save-settings", "s.json", "--compaction", "exact", "HI"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(readFile(path("s.json")).find("\"azCompaction\": 0"), std::string::npos);

    // An unknown word is a usage error that names the accepted ones; it must not fall back to the
    // default.
    const Outcome bad = run({"--compaction", "shortest", "-o", "x.png", "HI"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "kestrin: --compaction shortest: give optimal or exact\n");
    EXPECT_FALSE(fs::exists(path("x.png")));
}

// ---- GS1 and ECI segments --------------------------------------------------------

// Both GS1 forms, from the command line, a file and a batch, read back as
// GS1 with the element string (GS between fields, as readers send it).
TEST_F(CliTest, Gs1ElementStringsReadBackAsGs1) {
    const std::string bracketed = "(01)09501101530003(17)250101(10)ABC123(21)S/N-42";
    // The separator 0x1D follows only the batch number (10), whose length varies and after which
    // another field comes. The fields (01) and (17) have fixed lengths, and (21) is last. The
    // literal is split so that the digits 21 are not read as part of the hexadecimal escape.
    const std::string transmitted = "01095011015300031725010110ABC123\x1d" "21S/N-42";
    writeFile(path("raw.txt"), transmitted + "\n");
    // The blank second line is skipped but counted, so the other message is expected in f3.png.
    // There (10) comes before (01), and its data therefore needs the separator.
    writeFile(path("lines.txt"), "(01)09501101530003(10)L1\n\n(10)L3(01)09501101530003\n");
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::string bytes;
    };
    // Bracketed and raw forms must give the same transmitted string. The batch command appears
    // twice, once for each of the files it writes.
    const Case cases[] = {
        {{"--gs1", bracketed, "-o", "a.png"}, "a.png", transmitted},
        {{"--gs1-raw", transmitted, "-o", "b.png"}, "b.png", transmitted},
        {{"--gs1-raw", "-i", "raw.txt", "-o", "c.png"}, "c.png", transmitted},
        {{"--gs1", "--compaction", "exact", "--data", bracketed, "-o", "d.png"}, "d.png", transmitted},
        {{"--gs1", "--no-tilde", bracketed, "-o", "e.png"}, "e.png", transmitted},
        {{"--gs1", "--batch", "-i", "lines.txt", "-o", "f%d.png"}, "f1.png", "01095011015300031" "0L1"},
        {{"--gs1", "--batch", "-i", "lines.txt", "-o", "f%d.png"}, "f3.png", "10L3\x1d" "0109501101530003"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        const Decoded d = kestrin::test::decode(readPng(path(c.file)).image);
        ASSERT_TRUE(d.ok) << c.file << ": " << d.error;
        // The identifier and the content type show that the reader saw a GS1 symbol; the bytes
        // alone could also come from plain text with the same characters.
        EXPECT_EQ(d.symbologyIdentifier, "]z1") << c.file;
        EXPECT_EQ(d.contentType, "GS1") << c.file;
        EXPECT_EQ(d.bytes, c.bytes) << c.file << ": " << kestrin::test::hexBytes(d.bytes);
    }
}

TEST_F(CliTest, SegmentsReadBackEachBehindItsEci) {
    const Outcome r = run({"--seg", "3,Gr\u00fc\u00dfe ~", "--seg", "7,\u041f\u0440\u0438\u0432\u0435\u0442", "--seg",
                           "20,\u65e5\u672c", "--seg", "26,\u2603", "-o", "s.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = kestrin::test::decode(readPng(path("s.png")).image);
    ASSERT_TRUE(d.ok) << d.error;
    // The reader marks each segment by a backslash and the six digits of its ECI, followed by the
    // bytes in that set: one byte a letter for ISO-8859-1 and ISO-8859-5, two a character for
    // Shift JIS, three for the snowman in UTF-8. The tilde stays a tilde.
    EXPECT_EQ(d.bytesECI, "]z3\\000003Gr\xfc\xdf" "e ~\\000007\xbf\xe0\xd8\xd2\xd5\xe2\\000020\x93\xfa\x96\x7b\\000026\xe2\x98\x83");
    EXPECT_EQ(d.text, "Gr\u00fc\u00dfe ~\u041f\u0440\u0438\u0432\u0435\u0442\u65e5\u672c\u2603");
}

TEST_F(CliTest, Gs1AndSegmentErrorsFailWithTheirStatusAMessageAndNoOutput) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // The common start of the errors about the element string itself; conflicts between options
    // are worded without it.
    const std::string gs1 = "kestrin: invalid argument: GS1 ";
    // 09501101530003 is valid, so the same number ending in 4 has a wrong check digit. Positions
    // count characters from 1 with the brackets included: (01) and 14 digits are 18, so (99)
    // stands at 19. Malformed arguments give status 2, while text that its character set cannot
    // hold, or an unknown set, gives status 1.
    const Case cases[] = {
        {{"--gs1", "(01)09501101530004"}, 2, gs1 + "AI (01) at character 1: 09501101530004 has the check digit 4"},
        {{"--gs1", "(01)09501101530003(99)"}, 2, gs1 + "AI (99) at character 19: the data is empty"},
        {{"--gs1", "(01)0950110153000"}, 2, gs1 + "AI (01) at character 1: the data \"0950110153000\" has 13"},
        {{"--gs1", "(10)ABC(23)X"}, 2, gs1 + "AI (23) at character 8: no such Application Identifier"},
        {{"--gs1", "(10)AB\u00e9"}, 2, gs1 + "AI (10) at character 1: byte 0xC3 at character 7 is not in"},
        {{"--gs1", "(11)251340"}, 2, gs1 + "AI (11) at character 1: 251340 has no month 13"},
        {{"--gs1", "01095011015300"}, 2, gs1 + "element string: character 1 is '0'"},
        {{"--gs1-raw", "0109501101530003\x1d"}, 2, gs1 + "AI (01) at character 1: a separator ends"},
        {{"--gs1"}, 2, "kestrin: --gs1 needs the element string as MESSAGE, --data or --input"},
        {{"--gs1", "--binary", "(10)A"}, 2, "kestrin: --gs1 cannot be combined with binary encoding"},
        {{"--gs1", "--eci", "3", "(10)A"}, 2, "kestrin: --eci excludes --gs1"},
        {{"--gs1", "--gs1-raw", "(10)A"}, 2, "kestrin: --gs1 excludes --gs1-raw"},
        {{"--seg", "3"}, 2, "kestrin: --seg 3: give N,TEXT with an ECI number N"},
        {{"--seg", "1000000,x"}, 2, "kestrin: --seg 1000000,x: an ECI number is 0 to 999999"},
        {{"--seg", "3,"}, 2, "kestrin: --seg 3,: the segment's text is empty"},
        {{"--seg", "3,a", "HELLO"}, 2, "kestrin: --seg gives the message; it cannot be combined with MESSAGE"},
        {{"--seg", "3,a", "--binary"}, 2, "kestrin: --seg cannot be combined with binary encoding"},
        {{"--seg", "3,\u2603"}, 1, "kestrin: --seg 3,\u2603: the character U+2603 at byte 1 is not in ISO-8859-1"},
        {{"--seg", "899,x"}, 1, "kestrin: --seg 899,x: kestrin does not know the character set of ECI 899"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The output goes last here, so in the row with a bare --gs1 it is an option that follows,
        // not an element string.
        args.insert(args.end(), {"-o", "x.png"});
        const Outcome r = run(args);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
        // The expected text is the beginning of the error; the part that explains the rule further
        // is left open.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(path("x.png"))) << c.message;
    }
}
