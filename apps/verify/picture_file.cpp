/*
 * Loads a picture file's bytes as a grey picture, choosing the route by content. PNG and BMP are
 * decoded directly, SVG and TXT become modules that are then drawn, and EPS and PDF go through
 * rasterise: bytes to a temporary file, an external tool, and the tool's PGM output back through
 * fromPgm. Bad input is reported with throwError, a tool that cannot run or fails with
 * CannotVerify, so callers can tell the two apart. The temporary files last as long as the
 * rasterise call, which therefore returns the output's content and not its path.
 */
#include "verify/picture_file.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "kestrin/core/error.h"
#include "verify/picture_formats.h"

extern char** environ;

namespace kestrin::verify {

namespace {

[[noreturn]] void broken(const std::string& name, const std::string& what) {
    throwError(ErrorKind::InvalidArgument, name + ": " + what);
}

// Takes a binary PGM: the mark P5, then width, height and maximum in text, one whitespace byte,
// and a byte per pixel.
GreyImage fromPgm(const std::string& b, const std::string& name) {
    std::size_t at = 2;
    // Skips whitespace and # comments, then reads a decimal number, or gives -1 if no digit
    // follows. Stopping above 2^20 keeps v from overflowing; such a value is then refused by the
    // checks below.
    const auto number = [&]() -> long {
        for (;;) {
            while (at < b.size() && std::isspace(static_cast<unsigned char>(b[at]))) ++at;
            if (at < b.size() && b[at] == '#') {
                while (at < b.size() && b[at] != '\n') ++at;
                continue;
            }
            break;
        }
        long v = 0;
        bool any = false;
        while (at < b.size() && std::isdigit(static_cast<unsigned char>(b[at]))) {
            v = v * 10 + (b[at++] - '0');
            any = true;
            if (v > 1 << 20) break;
        }
        return any ? v : -1;
    };
    if (b.rfind("P5", 0) != 0) broken(name, "the rasteriser gave no grey picture");
    const long w = number(), h = number(), max = number();
    // Steps over the single whitespace byte after the maximum. Skipping more would eat pixels
    // whose value happens to be that of a space or newline.
    ++at;
    // The sides are bounded before w * h is used, so the product is at most 2^30. Taking the
    // smaller of size and `at` keeps the unsigned subtraction from wrapping when the header runs
    // to the end of the data.
    if (w <= 0 || h <= 0 || w > 1 << 15 || h > 1 << 15 || max != 255 ||
        b.size() - std::min(b.size(), at) < static_cast<std::size_t>(w * h)) {
        broken(name, "the rasteriser gave a picture that cannot be read");
    }
    GreyImage g;
    g.width = static_cast<int>(w);
    g.height = static_cast<int>(h);
    g.pixels.resize(static_cast<std::size_t>(w * h));
    std::memcpy(g.pixels.data(), b.data() + at, g.pixels.size());
    return g;
}

// A file that cannot be opened gives an empty string, which fromPgm then refuses for lacking its
// mark.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary file that goes when this goes.
class TempFile {
public:
    explicit TempFile(const std::string& suffix) {
        const char* tmp = std::getenv("TMPDIR");
        path_ =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kestrin-verify-XXXXXX" + suffix;
        // mkstemps replaces the six X in place, so path_ then holds the real name, and it needs
        // the suffix length to find them. The file now exists under that name, and the descriptor
        // can be closed because later users open it by path.
        const int fd = ::mkstemps(path_.data(), static_cast<int>(suffix.size()));
        if (fd < 0)
            throwError(ErrorKind::Io,
                       "cannot make a temporary file in " + path_ + ": " + std::strerror(errno));
        ::close(fd);
    }
    ~TempFile() { ::unlink(path_.c_str()); }
    // A copy would delete the same file a second time, and while the other still needs it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

// Runs a rasteriser on the picture's bytes; its output file's content.
std::string rasterise(const std::string& bytes, const std::string& name, const std::string& kind,
                      const std::string& tool, const std::string& package,
                      const std::vector<std::string>& (*arguments)(const std::string&, const std::string&,
                                                                   int, std::vector<std::string>&),
                      int dpi) {
    // The .pgm suffix matters: pdftoppmArguments cuts it off and the tool adds it again.
    TempFile input("." + kind), output(".pgm");
    {
        std::ofstream out(input.path(), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throwError(ErrorKind::Io, "cannot write the temporary file " + input.path());
    }
    std::vector<std::string> args;
    arguments(input.path(), output.path(), dpi, args);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change until the tool has been
    // started.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err[2] = {-1, -1};
    // Close-on-exec keeps the raw pipe ends out of the tool; the copies made by dup2 as its output
    // and error streams do stay open there.
    if (::pipe2(err, O_CLOEXEC) != 0) throwError(ErrorKind::Io, std::string("cannot run ") + tool);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDOUT_FILENO);
    pid_t pid = -1;
    // posix_spawnp looks the tool up in PATH and returns the error number itself instead of
    // setting errno. The parent's write end is closed straight after, or the read loop below would
    // never see the end of the pipe.
    const int spawned = ::posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(err[0]);
        throw CannotVerify(name + ": reading " + kind + " needs " + tool + " (Debian package " + package +
                           "), which cannot be run: " + std::strerror(spawned));
    }
    std::string messages;
    char buffer[1024];
    // Reads to the end even once enough text is kept, since a tool facing a full pipe would block.
    // For the same reason the wait for its exit comes after this loop.
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (messages.size() < 4096) messages.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool ended by a signal counts as failed too. The first line of its messages goes into the
    // error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string first = messages.substr(0, messages.find('\n'));
        throw CannotVerify(name + ": " + tool + " could not rasterise the " + kind +
                           (first.empty() ? std::string() : ": " + first));
    }
    return readWhole(output.path());
}

// The pgmraw device writes the P5 form that fromPgm expects, and BATCH with NOPAUSE makes gs exit
// without waiting for a key.
const std::vector<std::string>& gsArguments(const std::string& in, const std::string& out, int dpi,
                                            std::vector<std::string>& args) {
    args = {"gs",
            "-q",
            "-dSAFER",
            "-dBATCH",
            "-dNOPAUSE",
            "-dEPSCrop",
            "-sDEVICE=pgmraw",
            "-r" + std::to_string(dpi),
            "-sOutputFile=" + out,
            in};
    return args;
}

const std::vector<std::string>& pdftoppmArguments(const std::string& in, const std::string& out, int dpi,
                                                  std::vector<std::string>& args) {
    // pdftoppm names its output ROOT.pgm with -singlefile.
    args = {"pdftoppm", "-gray", "-singlefile", "-r", std::to_string(dpi), in, out.substr(0, out.size() - 4)};
    return args;
}

// The resolution that makes the page's larger side about RASTER_SIDE
// pixels, from its size in points ("%%BoundingBox: 0 0 W H", "/MediaBox [0 0 W H]").
int rasterDpi(const std::string& bytes, const std::string& key) {
    const std::size_t at = bytes.find(key);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Falls back to 300 dpi when the key is absent or not followed by four numbers, as with an
    // "(atend)" box.
    if (at == std::string::npos ||
        std::sscanf(bytes.c_str() + at + key.size(), " %lf %lf %lf %lf", &x0, &y0, &x1, &y1) != 4) {
        return 300;
    }
    const double side = std::max(x1 - x0, y1 - y0);
    if (side <= 0) return 300;
    // A point is 1/72 inch: a page 144 points wide is 2 inches, so 1000 * 72 / 144 = 500 dpi gives
    // 1000 pixels. The clamp bounds the resolution for very small or large pages.
    return std::clamp(static_cast<int>(RASTER_SIDE * 72.0 / side), 36, 2400);
}

}  // namespace

// The order of tests matters: fixed opening bytes come first, because "<svg" is looked for
// anywhere in the content and could also turn up inside another format. Rows must start with a
// digit in the very first byte.
LoadedPicture loadPicture(const std::string& bytes, const std::string& name) {
    const std::string_view b(bytes);
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return {readPng(bytes, name), "PNG"};
    if (b.starts_with("BM")) return {readBmp(bytes, name), "BMP"};
    if (b.starts_with("%!PS")) {
        return {fromPgm(rasterise(bytes, name, "EPS", "gs", "ghostscript", gsArguments,
                                  rasterDpi(bytes, "%%HiResBoundingBox:")),
                        name),
                "EPS"};
    }
    if (b.starts_with("%PDF")) {
        return {fromPgm(rasterise(bytes, name, "PDF", "pdftoppm", "poppler-utils", pdftoppmArguments,
                                  rasterDpi(bytes, "/MediaBox [")),
                        name),
                "PDF"};
    }
    if (b.find("<svg") != std::string_view::npos) return {draw(readSvg(bytes, name), DRAWN_MODULE_PIXELS), "SVG"};
    if (!b.empty() && (b[0] == '0' || b[0] == '1')) return {draw(readRows(bytes, name), DRAWN_MODULE_PIXELS), "TXT"};
    broken(name, "not a picture kestrin can read (PNG, BMP, SVG, EPS, PDF or rows of 0 and 1)");
}

}  // namespace kestrin::verify
