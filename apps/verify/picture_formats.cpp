/*
 * Decodes picture formats without outside programs. readPng and readBmp give grey pixels at once,
 * while readSvg and readRows give a ModulePicture: a frame in module units, two greys and
 * horizontal dark runs, which draw then paints at a chosen size. Run coordinates may lie at 0
 * while the frame starts at a negative left and top, so draw subtracts those to leave the margin.
 * Input that is refused ends in broken, which throws with the picture's name in front.
 */
#include "verify/picture_formats.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string_view>

#include "kestrin/core/error.h"

namespace kestrin::verify {

namespace {

[[noreturn]] void broken(const std::string& name, const std::string& what) {
    throwError(ErrorKind::InvalidArgument, name + ": " + what);
}

// The weights add up to 1000, so white stays exactly 255 and greys keep their value. Pure red
// gives 255 * 299 / 1000 = 76, the fraction dropped.
uint8_t greyOf(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint8_t>((r * 299 + g * 587 + b * 114) / 1000);
}

// Takes the digits without the #: ff8000 splits into 255, 128 and 0 and gives grey 151.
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

// Fills from the rounded first edge up to but not including the second, so neighbouring rectangles
// that share an edge leave no gap and do not overlap. Parts outside the picture are cut off.
void fill(GreyImage& g, double x0, double y0, double x1, double y1, uint8_t value) {
    const int ax = std::clamp(static_cast<int>(std::lround(x0)), 0, g.width);
    const int bx = std::clamp(static_cast<int>(std::lround(x1)), 0, g.width);
    const int ay = std::clamp(static_cast<int>(std::lround(y0)), 0, g.height);
    const int by = std::clamp(static_cast<int>(std::lround(y1)), 0, g.height);
    for (int y = ay; y < by; ++y)
        for (int x = ax; x < bx; ++x) g.at(x, y) = value;
}

// Reads a little-endian number from its last byte down: 36 00 00 00 in hex gives 54. The caller
// has to make sure that the bytes exist.
uint32_t le(const std::string& b, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The word boundary keeps a search for d from matching inside id="...". The key goes into the
// expression unescaped, so it must be a plain word, and the value must stand in double quotes.
std::optional<std::string> attribute(const std::string& tag, const std::string& key) {
    const std::regex re("\\b" + key + "=\"([^\"]*)\"");
    std::smatch m;
    if (!std::regex_search(tag, m, re)) return std::nullopt;
    return m[1].str();
}

}  // namespace

GreyImage readPng(const std::string& bytes, const std::string& name) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        broken(name, std::string("not a readable PNG: ") + image.message);
    }
    // Set after the header is read, since that step fills in the file's own format. One grey byte
    // per pixel matches the buffer that blank lays out, and the row stride of 0 below means rows
    // without padding.
    image.format = PNG_FORMAT_GRAY;
    GreyImage g = blank(static_cast<int>(image.width), static_cast<int>(image.height), 255);
    // A transparent background is read as white paper.
    const png_color white{255, 255, 255};
    if (png_image_finish_read(&image, &white, g.pixels.data(), 0, nullptr) == 0) {
        // The text lives inside the image struct, so it is copied before that is released.
        const std::string message = image.message;
        png_image_free(&image);
        broken(name, "not a readable PNG: " + message);
    }
    return g;
}

GreyImage readBmp(const std::string& b, const std::string& name) {
    // 54 bytes are the 14-byte file header and a 40-byte info header, which covers the fixed
    // offsets read below.
    if (b.size() < 54) broken(name, "a BMP too short for its headers");
    const uint32_t dataAt = le(b, 10, 4);
    const auto width = static_cast<int32_t>(le(b, 18, 4));
    const auto rawHeight = static_cast<int32_t>(le(b, 22, 4));
    const uint32_t bits = le(b, 28, 2), compression = le(b, 30, 4), infoSize = le(b, 14, 4);
    // Bounding the height on the negative side too means that std::abs below cannot meet the one
    // value it cannot negate.
    if (width <= 0 || rawHeight == 0 || width > 1 << 15 || rawHeight > 1 << 15 || rawHeight < -(1 << 15)) {
        broken(name, "a BMP of no usable size");
    }
    if ((bits != 1 && bits != 8 && bits != 24 && bits != 32) || (compression != 0 && compression != 3)) {
        broken(name, "a BMP of " + std::to_string(bits) + " bits, compression " +
                         std::to_string(compression) + "; 1, 8, 24 or 32 bits uncompressed are read");
    }
    const int height = std::abs(rawHeight);
    // Stored rows are padded to a multiple of 4 bytes: 151 pixels of 1 bit take (151 + 31) / 32 *
    // 4 = 20 bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    // The offset is tested first, or the unsigned subtraction would wrap. Past this check the
    // pixel reads below stay inside b.
    if (dataAt > b.size() || b.size() - dataAt < stride * static_cast<std::size_t>(height)) {
        broken(name, "a BMP shorter than its pixels");
    }
    std::vector<uint8_t> palette;
    if (bits <= 8) {
        const std::size_t at = 14 + infoSize;
        // Entries are four bytes, in the order blue, green, red and one unused. The table ends at
        // the pixel data even if fewer than 2^bits entries fit.
        for (std::size_t i = 0; i < (std::size_t{1} << bits) && at + 4 * i + 3 <= dataAt; ++i) {
            palette.push_back(greyOf(static_cast<unsigned char>(b[at + 4 * i + 2]),
                                     static_cast<unsigned char>(b[at + 4 * i + 1]),
                                     static_cast<unsigned char>(b[at + 4 * i])));
        }
    }
    GreyImage g = blank(width, height, 255);
    for (int y = 0; y < height; ++y) {
        // A positive height means that rows are stored bottom up, a negative one top down.
        const int row = rawHeight > 0 ? height - 1 - y : y;
        const std::size_t base = dataAt + stride * static_cast<std::size_t>(row);
        for (int x = 0; x < width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            if (bits >= 24) {
                const std::size_t p = base + ux * (bits / 8);
                g.at(x, y) = greyOf(static_cast<unsigned char>(b[p + 2]),
                                    static_cast<unsigned char>(b[p + 1]), static_cast<unsigned char>(b[p]));
            } else {
                // With 1 bit a pixel, the leftmost pixel is the highest bit of its byte: x = 10 is
                // in byte 1, shifted right by 5.
                const unsigned index =
                    bits == 8 ? static_cast<unsigned char>(b[base + ux])
                              : (static_cast<unsigned char>(b[base + ux / 8]) >> (7 - ux % 8)) & 1;
                // An index beyond a short palette falls back to black for 0 and white for the
                // rest.
                g.at(x, y) = index < palette.size() ? palette[index] : static_cast<uint8_t>(index ? 255 : 0);
            }
        }
    }
    return g;
}

// `left` is minus the margin, taken to be equal on both sides: a frame 33 wide with left at -4
// holds a symbol of 33 - 8 = 25 modules.
int ModulePicture::symbolSide() const noexcept { return static_cast<int>(std::lround(width + 2 * left)); }

ModulePicture readSvg(const std::string& svg, const std::string& name) {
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
    ModulePicture p;
    // The negated comparisons also refuse NaN, which sscanf accepts as a number and which a plain
    // `<= 0` would let through.
    if (std::sscanf(viewBox->c_str(), "%lf %lf %lf %lf", &p.left, &p.top, &p.width, &p.height) != 4 ||
        !(p.width > 0) || !(p.height > 0) || p.width > 4096 || p.height > 4096 || !(std::abs(p.left) <= 4096) ||
        !(std::abs(p.top) <= 4096)) {
        refuse();
    }
    const std::size_t rectAt = svg.find("<rect");
    // A rectangle ahead of the path is the background and gives the light grey. A fill not of the
    // form #rrggbb leaves the grey that p already has.
    if (rectAt != std::string::npos && rectAt < pathAt) {
        const auto f = attribute(svg.substr(rectAt, svg.find('>', rectAt) - rectAt), "fill");
        if (f && f->size() == 7 && (*f)[0] == '#') p.light = greyOfHex(f->substr(1));
    }
    if (const auto f = attribute(pathTag, "fill"); f && f->size() == 7 && (*f)[0] == '#')
        p.dark = greyOfHex(f->substr(1));
    // A run is one module high: "M3 2h5v1h-5z" starts at x 3, y 2 and is 5 long. At most six
    // digits a number keeps stoi in range.
    const std::regex run("M(-?[0-9]{1,6}) (-?[0-9]{1,6})h([0-9]{1,6})v1h-[0-9]+z");
    for (auto it = std::sregex_iterator(d->begin(), d->end(), run); it != std::sregex_iterator(); ++it) {
        p.runs.push_back({std::stoi((*it)[1].str()), std::stoi((*it)[2].str()), std::stoi((*it)[3].str())});
    }
    return p;
}

ModulePicture readRows(const std::string& text, const std::string& name) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    // Carriage returns and empty lines are dropped before counting, so a file with Windows line
    // ends or a blank last line still counts as square.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) rows.push_back(line);
    }
    const std::size_t n = rows.size();
    if (n == 0 || n > 4096) broken(name, "no rows of 0 and 1");
    for (const std::string& r : rows)
        if (r.size() != n || r.find_first_not_of("01") != std::string::npos)
            broken(name, "rows of 0 and 1 that are not square");
    ModulePicture p;
    p.left = p.top = -QUIET_MODULES;
    p.width = p.height = static_cast<double>(n) + 2 * QUIET_MODULES;
    for (std::size_t y = 0; y < n; ++y) {
        for (std::size_t x = 0; x < n;) {
            // `end` is the next 0 or the row's end, and the step to end + 1 passes over that 0.
            // For "1101" this gives a run of 2 at x 0 and a run of 1 at x 3.
            const std::size_t end = std::min(rows[y].find('0', x), n);
            if (end > x) p.runs.push_back({static_cast<int>(x), static_cast<int>(y), static_cast<int>(end - x)});
            x = end + 1;
        }
    }
    return p;
}

GreyImage draw(const ModulePicture& p, int modulePixels) {
    const double k = modulePixels;
    GreyImage g =
        blank(static_cast<int>(std::lround(p.width * k)), static_cast<int>(std::lround(p.height * k)), p.light);
    for (const ModuleRun& r : p.runs) {
        // Moves from symbol to frame coordinates: with left at -4 and 8 pixels a module, a run at
        // x 0 starts at pixel 32.
        const double x = r.x - p.left, y = r.y - p.top;
        fill(g, x * k, y * k, (x + r.length) * k, (y + 1) * k, p.dark);
    }
    return g;
}

}  // namespace kestrin::verify
