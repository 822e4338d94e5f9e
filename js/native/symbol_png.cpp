/*
 * Turns a grid of dark and light modules into the bytes of a PNG file. It first rejects bad sizes,
 * then appends chunks to one string in the order the format needs: header, palette and
 * transparency if used, resolution, pixels, end. Pixels are packed into one reused row buffer at 1
 * bit each, the row is repeated for the height of a module, and all rows are compressed together.
 */
#include "symbol_png.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "deflate.h"
#include "kestrin/core/error.h"
#include "kestrin/picture/picture.h"

namespace kestrin::wasm {

namespace {

// Most significant byte first, as PNG stores its integers: 300 becomes 00 00 01 2C.
void putBig32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A chunk: length, type, data, CRC of type and data.
void putChunk(std::string& out, const char type[4], std::string_view data) {
    putBig32(out, static_cast<uint32_t>(data.size()));
    // The CRC leaves out the length field, so its range starts here, after the length is written.
    const std::size_t typeAt = out.size();
    out.append(type, 4);
    out.append(data);
    putBig32(out, crc32(0, std::string_view(out).substr(typeAt)));
}

}  // namespace

std::string symbolPng(const cli::ModuleGrid& grid, const cli::PngStyle& style) {
    // The test for a size of 0 or less comes before the casts, where a negative size would wrap to
    // a huge unsigned value.
    if (style.module < 1 || style.margin < 0 || grid.size <= 0 ||
        grid.dark.size() != static_cast<std::size_t>(grid.size) * static_cast<std::size_t>(grid.size)) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: a PNG of " + std::to_string(grid.size) + " modules of " +
                       std::to_string(style.module) + " pixels and a " + std::to_string(style.margin) +
                       "-pixel margin (a module is 1 pixel or more, the margin 0 or more)");
    }
    // Summed in 64 bits: 15 modules of 4 pixels with a margin of 8 give 16 + 60 = 76.
    const int64_t side64 = 2 * int64_t{style.margin} + int64_t{grid.size} * style.module;
    // The side is bounded first, so the square is only computed for small values and can't
    // overflow.
    if (side64 > 32767 || side64 * side64 > runtime::Picture::MAX_PIXELS) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: a PNG of " + std::to_string(side64) + "x" +
                                                   std::to_string(side64) + " pixels is more than the " +
                                                   std::to_string(runtime::Picture::MAX_PIXELS) +
                                                   " pixels a picture may have");
    }
    const auto side = static_cast<std::size_t>(side64);
    // Only the low 24 bits count, so a set high byte doesn't defeat the comparisons below.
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
    // Greyscale: 1 is white (light).  Palette: entry 0 is light and 1 dark.
    const bool lightIsOne = greyscale;
    if (!greyscale) {
        const std::string palette{
            static_cast<char>(runtime::redOf(light)),  static_cast<char>(runtime::greenOf(light)),
            static_cast<char>(runtime::blueOf(light)), static_cast<char>(runtime::redOf(dark)),
            static_cast<char>(runtime::greenOf(dark)), static_cast<char>(runtime::blueOf(dark))};
        putChunk(png, "PLTE", palette);
        if (style.lightAlpha != 255) {
            const auto a = static_cast<char>(style.lightAlpha);
            // Alpha values apply from entry 0 on, and entries left out are opaque, so one byte
            // covers light alone. With equal colours both entries get the alpha.
            putChunk(png, "tRNS", dark == light ? std::string{a, a} : std::string{a});
        }
    }
    if (style.dpi > 0) {
        std::string phys;
        // Dots per inch to pixels per metre, rounded: 300 / 0.0254 + 0.5 truncates to 11811.
        const auto perMetre = static_cast<uint32_t>(style.dpi / 0.0254 + 0.5);
        putBig32(phys, perMetre);
        putBig32(phys, perMetre);
        phys.push_back(1);  // the unit is the metre
        putChunk(png, "pHYs", phys);
    }

    // A row is its filter byte (0, none) and the pixels, 8 to a byte, the
    // leftmost in the high bit; every pixel row of a module row is the same.
    const std::size_t rowBytes = 1 + (side + 7) / 8;
    const auto n = static_cast<std::size_t>(grid.size);
    const auto module = static_cast<std::size_t>(style.module);
    const auto margin = static_cast<std::size_t>(style.margin);
    std::string rows;
    rows.reserve(rowBytes * side);
    std::string row(rowBytes, '\0');
    unsigned char* const bits = reinterpret_cast<unsigned char*>(row.data()) + 1;
    auto packRow = [&](const uint8_t* cells) {
        // `put` never clears a bit, so the previous row's pixels must go first.
        std::fill(bits, bits + rowBytes - 1, 0);
        std::size_t x = 0;
        // `pixels` pixels from x: of value 1 set bit by bit to a byte edge,
        // then whole bytes.
        auto put = [&](bool one, std::size_t pixels) {
            if (!one) {
                x += pixels;
                return;
            }
            const std::size_t end = x + pixels;
            // For x = 5 and 14 pixels, this loop sets 0x07 in byte 0, the next writes 0xFF to byte
            // 1, and the last sets 0xE0 in byte 2.
            for (; x < end && x % 8 != 0; ++x) bits[x / 8] = static_cast<unsigned char>(bits[x / 8] | (0x80 >> (x % 8)));
            for (; x + 8 <= end; x += 8) bits[x / 8] = 0xFF;
            for (; x < end; ++x) bits[x / 8] = static_cast<unsigned char>(bits[x / 8] | (0x80 >> (x % 8)));
        };
        if (cells == nullptr) {  // a margin row: light from edge to edge
            put(lightIsOne, side);
            return;
        }
        put(lightIsOne, margin);
        // A zero cell is light: it gives 1 in greyscale and 0 with a palette.
        for (std::size_t c = 0; c < n; ++c) put((cells[c] == 0) == lightIsOne, module);
        put(lightIsOne, margin);
    };
    packRow(nullptr);
    for (std::size_t i = 0; i < margin; ++i) rows += row;
    for (std::size_t y = 0; y < n; ++y) {
        packRow(grid.dark.data() + y * n);
        for (std::size_t i = 0; i < module; ++i) rows += row;
    }
    // The buffer still holds the last module row, so the margin is packed again.
    packRow(nullptr);
    for (std::size_t i = 0; i < margin; ++i) rows += row;

    putChunk(png, "IDAT", zlibCompress(rows));
    putChunk(png, "IEND", {});
    return png;
}

}  // namespace kestrin::wasm
