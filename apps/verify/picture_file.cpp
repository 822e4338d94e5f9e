#include "verify/picture_file.h"

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string_view>
#include <vector>

#include "kestrin/core/error.h"

extern char** environ;

namespace kestrin::verify {

namespace {

[[noreturn]] void broken(const std::string& name, const std::string& what) {
    throwError(ErrorKind::InvalidArgument, name + ": " + what);
}

uint8_t greyOf(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint8_t>((r * 299 + g * 587 + b * 114) / 1000);
}

uint8_t greyOfHex(std::string_view hex6) {
    const unsigned long v = std::strtoul(std::string(hex6).c_str(), nullptr, 16);
    return greyOf((v >> 16) & 255, (v >> 8) & 255, v & 255);
}

GreyImage blank(int width, int height, uint8_t value) {
    GreyImage g;
    g.width = width;
    g.height = height;
    g.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), value);
    return g;
}

void fill(GreyImage& g, double x0, double y0, double x1, double y1, uint8_t value) {
    const int ax = std::clamp(static_cast<int>(std::lround(x0)), 0, g.width);
    const int bx = std::clamp(static_cast<int>(std::lround(x1)), 0, g.width);
    const int ay = std::clamp(static_cast<int>(std::lround(y0)), 0, g.height);
    const int by = std::clamp(static_cast<int>(std::lround(y1)), 0, g.height);
    for (int y = ay; y < by; ++y)
        for (int x = ax; x < bx; ++x) g.at(x, y) = value;
}

GreyImage fromPng(const std::string& bytes, const std::string& name) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        broken(name, std::string("not a readable PNG: ") + image.message);
    }
    image.format = PNG_FORMAT_GRAY;
    GreyImage g = blank(static_cast<int>(image.width), static_cast<int>(image.height), 255);
    // A transparent background is read as white paper.
    const png_color white{255, 255, 255};
    if (png_image_finish_read(&image, &white, g.pixels.data(), 0, nullptr) == 0) {
        const std::string message = image.message;
        png_image_free(&image);
        broken(name, "not a readable PNG: " + message);
    }
    return g;
}

uint32_t le(const std::string& b, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

GreyImage fromBmp(const std::string& b, const std::string& name) {
    if (b.size() < 54) broken(name, "a BMP too short for its headers");
    const uint32_t dataAt = le(b, 10, 4);
    const auto width = static_cast<int32_t>(le(b, 18, 4));
    const auto rawHeight = static_cast<int32_t>(le(b, 22, 4));
    const uint32_t bits = le(b, 28, 2), compression = le(b, 30, 4), infoSize = le(b, 14, 4);
    if (width <= 0 || rawHeight == 0 || width > 1 << 15 || rawHeight > 1 << 15 || rawHeight < -(1 << 15)) {
        broken(name, "a BMP of no usable size");
    }
    if ((bits != 1 && bits != 8 && bits != 24 && bits != 32) || (compression != 0 && compression != 3)) {
        broken(name, "a BMP of " + std::to_string(bits) + " bits, compression " +
                         std::to_string(compression) + "; 1, 8, 24 or 32 bits uncompressed are read");
    }
    const int height = std::abs(rawHeight);
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    if (dataAt > b.size() || b.size() - dataAt < stride * static_cast<std::size_t>(height)) {
        broken(name, "a BMP shorter than its pixels");
    }
    std::vector<uint8_t> palette;
    if (bits <= 8) {
        const std::size_t at = 14 + infoSize;
        for (std::size_t i = 0; i < (std::size_t{1} << bits) && at + 4 * i + 3 <= dataAt; ++i) {
            palette.push_back(greyOf(static_cast<unsigned char>(b[at + 4 * i + 2]),
                                     static_cast<unsigned char>(b[at + 4 * i + 1]),
                                     static_cast<unsigned char>(b[at + 4 * i])));
        }
    }
    GreyImage g = blank(width, height, 255);
    for (int y = 0; y < height; ++y) {
        const int row = rawHeight > 0 ? height - 1 - y : y;
        const std::size_t base = dataAt + stride * static_cast<std::size_t>(row);
        for (int x = 0; x < width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            if (bits >= 24) {
                const std::size_t p = base + ux * (bits / 8);
                g.at(x, y) = greyOf(static_cast<unsigned char>(b[p + 2]),
                                    static_cast<unsigned char>(b[p + 1]), static_cast<unsigned char>(b[p]));
            } else {
                const unsigned index =
                    bits == 8 ? static_cast<unsigned char>(b[base + ux])
                              : (static_cast<unsigned char>(b[base + ux / 8]) >> (7 - ux % 8)) & 1;
                g.at(x, y) = index < palette.size() ? palette[index] : static_cast<uint8_t>(index ? 255 : 0);
            }
        }
    }
    return g;
}

std::optional<std::string> attribute(const std::string& tag, const std::string& key) {
    const std::regex re("\\b" + key + "=\"([^\"]*)\"");
    std::smatch m;
    if (!std::regex_search(tag, m, re)) return std::nullopt;
    return m[1].str();
}

// The SVG the writer makes: a viewBox in modules "-m -m side side", an
// optional background rect, and one path of runs "M<x> <y>h<n>v1h-<n>z".
GreyImage fromSvg(const std::string& svg, const std::string& name) {
    const auto refuse = [&] {
        broken(name,
               "an SVG that kestrin did not write (one path of module runs); rasterise it to PNG first");
    };
    const std::size_t open = svg.find("<svg");
    const std::size_t pathAt = svg.find("<path");
    if (open == std::string::npos || pathAt == std::string::npos) refuse();
    const std::string svgTag = svg.substr(open, svg.find('>', open) - open);
    const std::string pathTag = svg.substr(pathAt, svg.find('>', pathAt) - pathAt);
    const auto viewBox = attribute(svgTag, "viewBox");
    const auto d = attribute(pathTag, "d");
    if (!viewBox || !d) refuse();
    double vx = 0, vy = 0, vw = 0, vh = 0;
    if (std::sscanf(viewBox->c_str(), "%lf %lf %lf %lf", &vx, &vy, &vw, &vh) != 4 || vw <= 0 || vh <= 0 ||
        vw > 4096 || vh > 4096) {
        refuse();
    }
    const double k = DRAWN_MODULE_PIXELS;
    uint8_t light = 255, dark = 0;
    const std::size_t rectAt = svg.find("<rect");
    if (rectAt != std::string::npos && rectAt < pathAt) {
        const auto f = attribute(svg.substr(rectAt, svg.find('>', rectAt) - rectAt), "fill");
        if (f && f->size() == 7 && (*f)[0] == '#') light = greyOfHex(f->substr(1));
    }
    if (const auto f = attribute(pathTag, "fill"); f && f->size() == 7 && (*f)[0] == '#')
        dark = greyOfHex(f->substr(1));
    GreyImage g = blank(static_cast<int>(std::lround(vw * k)), static_cast<int>(std::lround(vh * k)), light);
    const std::regex run("M(-?[0-9]+) (-?[0-9]+)h([0-9]+)v1h-[0-9]+z");
    for (auto it = std::sregex_iterator(d->begin(), d->end(), run); it != std::sregex_iterator(); ++it) {
        const double x = std::stod((*it)[1].str()) - vx, y = std::stod((*it)[2].str()) - vy;
        const double n = std::stod((*it)[3].str());
        fill(g, x * k, y * k, (x + n) * k, (y + 1) * k, dark);
    }
    return g;
}

// Rows of '0' and '1', drawn with a quiet zone of four modules.
GreyImage fromRows(const std::string& text, const std::string& name) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) rows.push_back(line);
    }
    const std::size_t n = rows.size();
    if (n == 0 || n > 4096) broken(name, "no rows of 0 and 1");
    for (const std::string& r : rows)
        if (r.size() != n || r.find_first_not_of("01") != std::string::npos)
            broken(name, "rows of 0 and 1 that are not square");
    const int k = DRAWN_MODULE_PIXELS, quiet = 4;
    const int side = (static_cast<int>(n) + 2 * quiet) * k;
    GreyImage g = blank(side, side, 255);
    for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x)
            if (rows[y][x] == '1') {
                const double px = (static_cast<double>(x) + quiet) * k,
                             py = (static_cast<double>(y) + quiet) * k;
                fill(g, px, py, px + k, py + k, 0);
            }
    return g;
}

GreyImage fromPgm(const std::string& b, const std::string& name) {
    std::size_t at = 2;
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
    ++at;
    if (w <= 0 || h <= 0 || w > 1 << 15 || h > 1 << 15 || max != 255 ||
        b.size() - std::min(b.size(), at) < static_cast<std::size_t>(w * h)) {
        broken(name, "the rasteriser gave a picture that cannot be read");
    }
    GreyImage g = blank(static_cast<int>(w), static_cast<int>(h), 255);
    std::memcpy(g.pixels.data(), b.data() + at, g.pixels.size());
    return g;
}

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
        const int fd = ::mkstemps(path_.data(), static_cast<int>(suffix.size()));
        if (fd < 0)
            throwError(ErrorKind::Io,
                       "cannot make a temporary file in " + path_ + ": " + std::strerror(errno));
        ::close(fd);
    }
    ~TempFile() { ::unlink(path_.c_str()); }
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
    TempFile input("." + kind), output(".pgm");
    {
        std::ofstream out(input.path(), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throwError(ErrorKind::Io, "cannot write the temporary file " + input.path());
    }
    std::vector<std::string> args;
    arguments(input.path(), output.path(), dpi, args);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err[2] = {-1, -1};
    if (::pipe2(err, O_CLOEXEC) != 0) throwError(ErrorKind::Io, std::string("cannot run ") + tool);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDOUT_FILENO);
    pid_t pid = -1;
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
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (messages.size() < 4096) messages.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string first = messages.substr(0, messages.find('\n'));
        throw CannotVerify(name + ": " + tool + " could not rasterise the " + kind +
                           (first.empty() ? std::string() : ": " + first));
    }
    return readWhole(output.path());
}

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
    if (at == std::string::npos ||
        std::sscanf(bytes.c_str() + at + key.size(), " %lf %lf %lf %lf", &x0, &y0, &x1, &y1) != 4) {
        return 300;
    }
    const double side = std::max(x1 - x0, y1 - y0);
    if (side <= 0) return 300;
    return std::clamp(static_cast<int>(RASTER_SIDE * 72.0 / side), 36, 2400);
}

}  // namespace

LoadedPicture loadPicture(const std::string& bytes, const std::string& name) {
    const std::string_view b(bytes);
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return {fromPng(bytes, name), "PNG"};
    if (b.starts_with("BM")) return {fromBmp(bytes, name), "BMP"};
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
    if (b.find("<svg") != std::string_view::npos) return {fromSvg(bytes, name), "SVG"};
    if (!b.empty() && (b[0] == '0' || b[0] == '1')) return {fromRows(bytes, name), "TXT"};
    broken(name, "not a picture kestrin can read (PNG, BMP, SVG, EPS, PDF or rows of 0 and 1)");
}

}  // namespace kestrin::verify
