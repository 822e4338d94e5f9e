#include "writers/png_layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/picture/picture.h"

namespace kestrin::cli {

namespace {

// The CRC-32 of PNG chunks (polynomial 0xEDB88320, reflected), a byte at a
// time from a table made at compile time.
constexpr std::array<uint32_t, 256> CRC_TABLE = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

uint32_t crc32(std::string_view data) noexcept {
    uint32_t c = 0xFFFFFFFFu;
    for (const char ch : data) c = CRC_TABLE[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putBig32(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

// A chunk: length, type, data, CRC of type and data.
void putChunk(std::string& out, const char type[4], std::string_view data) {
    putBig32(out, static_cast<uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.append(type, 4);
    out.append(data);
    putBig32(out, crc32(std::string_view(out).substr(typeAt)));
}

}  // namespace

std::string layoutSymbolPng(const ModuleGrid& grid, const PngStyle& style, PngRowDeflater& deflater) {
    if (style.module < 1 || style.margin < 0 || grid.size <= 0 ||
        grid.dark.size() != static_cast<std::size_t>(grid.size) * static_cast<std::size_t>(grid.size)) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: a PNG of " + std::to_string(grid.size) + " modules of " +
                       std::to_string(style.module) + " pixels and a " + std::to_string(style.margin) +
                       "-pixel margin (a module is 1 pixel or more, the margin 0 or more)");
    }
    const int64_t side64 = 2 * int64_t{style.margin} + int64_t{grid.size} * style.module;
    if (side64 > 32767 || side64 * side64 > runtime::Picture::MAX_PIXELS) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: a PNG of " + std::to_string(side64) + "x" +
                                                   std::to_string(side64) + " pixels is more than the " +
                                                   std::to_string(runtime::Picture::MAX_PIXELS) +
                                                   " pixels a picture may have");
    }
    const auto side = static_cast<std::size_t>(side64);
    const runtime::OleColor dark = style.dark & 0xFFFFFF;
    const runtime::OleColor light = style.light & 0xFFFFFF;
    const bool greyscale =
        dark == runtime::COLOR_BLACK && light == runtime::COLOR_WHITE && style.lightAlpha == 255;

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putBig32(header, static_cast<uint32_t>(side));
    putBig32(header, static_cast<uint32_t>(side));
    header.push_back(1);                  // bit depth
    header.push_back(greyscale ? 0 : 3);  // greyscale or palette
    header.append(3, '\0');               // deflate, adaptive filters, no interlace
    putChunk(png, "IHDR", header);
    // Greyscale: 1 is white (light). Palette: entry 0 is light and 1 dark,
    // so the light entry's opacity comes first in tRNS.
    const bool lightIsOne = greyscale;
    if (!greyscale) {
        const std::string palette{
            static_cast<char>(runtime::redOf(light)),  static_cast<char>(runtime::greenOf(light)),
            static_cast<char>(runtime::blueOf(light)), static_cast<char>(runtime::redOf(dark)),
            static_cast<char>(runtime::greenOf(dark)), static_cast<char>(runtime::blueOf(dark))};
        putChunk(png, "PLTE", palette);
        if (style.lightAlpha != 255) {
            // A dark colour equal to the light one is the same pixels, and
            // translucent too.
            const auto a = static_cast<char>(style.lightAlpha);
            putChunk(png, "tRNS", dark == light ? std::string{a, a} : std::string{a});
        }
    }
    if (style.dpi > 0) {
        std::string phys;
        const auto perMetre = static_cast<uint32_t>(style.dpi / 0.0254 + 0.5);
        putBig32(phys, perMetre);
        putBig32(phys, perMetre);
        phys.push_back(1);  // the unit is the metre
        putChunk(png, "pHYs", phys);
    }

    // A row is its filter byte (0, none) and the pixels, 8 to a byte, the
    // leftmost in the high bit.  Every pixel row of a module
    // row is the same, and so is every margin row.
    const std::size_t rowBytes = 1 + (side + 7) / 8;
    thread_local std::vector<unsigned char> rows;
    const std::size_t rowsPerModule = static_cast<std::size_t>(style.module);
    const std::size_t margin = static_cast<std::size_t>(style.margin);
    // Rows go to the deflater in blocks of about 64 KB (a small picture in one).
    const std::size_t block = std::min(std::max<std::size_t>(rowsPerModule, 65536 / rowBytes), side);
    if (rows.size() < rowBytes * block) rows.resize(rowBytes * block);
    deflater.begin(rowBytes * side);

    // A row's bits go through a 64-bit accumulator, a run of up to 56
    // pixels of one colour at a time, without a branch on the colour.
    std::vector<unsigned char> row(rowBytes, 0);
    auto packRow = [&](const uint8_t* cells, std::size_t count) {
        uint64_t acc = 0;
        int bits = 0;
        unsigned char* out = row.data() + 1;
        auto put = [&](bool one, std::size_t pixels) {
            while (pixels > 0) {
                const auto run = static_cast<int>(std::min<std::size_t>(pixels, 56));
                const uint64_t ones = (uint64_t{1} << run) - 1;
                acc = (acc << run) | (ones & (uint64_t{0} - static_cast<uint64_t>(one)));
                bits += run;
                pixels -= static_cast<std::size_t>(run);
                while (bits >= 8) {
                    bits -= 8;
                    *out++ = static_cast<unsigned char>(acc >> bits);
                }
            }
        };
        put(lightIsOne, margin);
        for (std::size_t x = 0; x < count; ++x) put((cells[x] == 0) == lightIsOne, rowsPerModule);
        put(lightIsOne, margin);
        if (bits > 0) *out = static_cast<unsigned char>(acc << (8 - bits));
    };
    std::size_t filled = 0;  // rows in the block
    auto putRow = [&](std::size_t times) {
        for (std::size_t i = 0; i < times; ++i) {
            if (filled == block) {
                deflater.add(rows.data(), filled * rowBytes);
                filled = 0;
            }
            std::memcpy(rows.data() + filled * rowBytes, row.data(), rowBytes);
            ++filled;
        }
    };
    const auto n = static_cast<std::size_t>(grid.size);
    const std::vector<uint8_t> noModules(n, 0);  // a margin row: light from edge to edge
    packRow(noModules.data(), n);
    putRow(margin);
    for (std::size_t y = 0; y < n; ++y) {
        packRow(grid.dark.data() + y * n, n);
        putRow(rowsPerModule);
    }
    packRow(noModules.data(), n);
    putRow(margin);
    deflater.add(rows.data(), filled * rowBytes);
    if (rows.size() > (std::size_t{1} << 20)) {
        rows.clear();
        rows.shrink_to_fit();  // a large picture's buffer is not kept by the thread
    }

    putChunk(png, "IDAT", deflater.finish());
    putChunk(png, "IEND", {});
    return png;
}

}  // namespace kestrin::cli
