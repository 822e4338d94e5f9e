#include "writers/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string_view>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/picture/picture.h"

namespace kestrin::cli {

namespace {

bool blackAndWhite(const runtime::Picture& picture) {
    for (runtime::OleColor c : picture.pixels) {
        if (c != runtime::COLOR_BLACK && c != runtime::COLOR_WHITE) return false;
    }
    return true;
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

// The colours of a picture for a palette, the translucent one first; empty
// when there are more than a palette holds.
std::vector<runtime::OleColor> paletteOf(const runtime::Picture& picture, runtime::OleColor translucent) {
    std::vector<runtime::OleColor> colours = {translucent};
    for (runtime::OleColor c : picture.pixels) {
        if (c == colours.back() || std::find(colours.begin(), colours.end(), c) != colours.end()) continue;
        if (colours.size() == 256) return {};
        colours.push_back(c);
    }
    return colours;
}

// 8-bit palette indices.
std::vector<std::vector<png_byte>> indexRows(const runtime::Picture& picture,
                                             const std::vector<runtime::OleColor>& palette) {
    const auto w = static_cast<std::size_t>(picture.width);
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(picture.height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y].resize(w);
        for (std::size_t x = 0; x < w; ++x) {
            const runtime::OleColor c = picture.pixels[y * w + x];
            rows[y][x] = static_cast<png_byte>(std::find(palette.begin(), palette.end(), c) - palette.begin());
        }
    }
    return rows;
}

// The rows, packed as the header says.
std::vector<std::vector<png_byte>> packRows(const runtime::Picture& picture, bool oneBit) {
    const auto w = static_cast<std::size_t>(picture.width);
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(picture.height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const runtime::OleColor* src = picture.pixels.data() + y * w;
        std::vector<png_byte>& row = rows[y];
        if (oneBit) {
            row.assign((w + 7) / 8, 0);
            for (std::size_t x = 0; x < w; ++x) {
                if (src[x] == runtime::COLOR_WHITE)
                    row[x / 8] = static_cast<png_byte>(row[x / 8] | (0x80u >> (x % 8)));
            }
        } else {
            row.resize(3 * w);
            for (std::size_t x = 0; x < w; ++x) {
                row[3 * x] = runtime::redOf(src[x]);
                row[3 * x + 1] = runtime::greenOf(src[x]);
                row[3 * x + 2] = runtime::blueOf(src[x]);
            }
        }
    }
    return rows;
}

// libpng reports errors by longjmp; nothing with a destructor lives in
// this frame.
bool write(const runtime::Picture& picture, bool oneBit, const std::vector<runtime::OleColor>& palette,
           const PngOptions& options, png_bytepp rows, std::string& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    const int colourType = !palette.empty() ? PNG_COLOR_TYPE_PALETTE : oneBit ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 oneBit ? 1 : 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color entries[256];
    png_byte alpha[1] = {options.alpha};
    if (!palette.empty()) {
        for (std::size_t i = 0; i < palette.size(); ++i) {
            entries[i] = {runtime::redOf(palette[i]), runtime::greenOf(palette[i]), runtime::blueOf(palette[i])};
        }
        png_set_PLTE(png, info, entries, static_cast<int>(palette.size()));
        png_set_tRNS(png, info, alpha, 1, nullptr);  // the first entry is the translucent colour
    }
    if (options.dpi > 0) {
        const auto perMetre = static_cast<png_uint_32>(options.dpi / 0.0254 + 0.5);
        png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string encodePng(const runtime::Picture& picture, const PngOptions& options) {
    if (picture.width <= 0 || picture.height <= 0) {
        throwError(ErrorKind::Io, "cannot write an empty picture as PNG (" + std::to_string(picture.width) +
                                      "x" + std::to_string(picture.height) + " pixels)");
    }
    std::vector<runtime::OleColor> palette;
    if (options.translucent && options.alpha != 255) palette = paletteOf(picture, *options.translucent);
    const bool oneBit = palette.empty() && blackAndWhite(picture);
    std::vector<std::vector<png_byte>> rows = palette.empty() ? packRows(picture, oneBit) : indexRows(picture, palette);
    std::vector<png_bytep> pointers;
    pointers.reserve(rows.size());
    for (auto& row : rows) pointers.push_back(row.data());
    std::string out;
    if (!write(picture, oneBit, palette, options, pointers.data(), out))
        throwError(ErrorKind::Io, "libpng could not encode the picture");
    return out;
}

// ---- the direct path ------------------------------------------------------------

namespace {

// One deflate stream per thread, reset for every picture: setting a stream
// up costs more than compressing a label.
class Deflater {
public:
    Deflater() = default;
    ~Deflater() {
        if (ready_) deflateEnd(&stream_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    z_stream& start(const PngCompression& c) {
        if (ready_ && (c.level != settings_.level || c.strategy != settings_.strategy ||
                       c.memLevel != settings_.memLevel)) {
            deflateEnd(&stream_);
            ready_ = false;
        }
        if (!ready_) {
            stream_ = z_stream{};
            if (deflateInit2(&stream_, c.level, Z_DEFLATED, 15, c.memLevel, c.strategy) != Z_OK) {
                throwError(ErrorKind::Io, "zlib could not start a deflate stream");
            }
            ready_ = true;
            settings_ = c;
        } else if (deflateReset(&stream_) != Z_OK) {
            throwError(ErrorKind::Io, "zlib could not reset its deflate stream");
        }
        return stream_;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
    PngCompression settings_{};
};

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
    const auto* crcFrom = reinterpret_cast<const Bytef*>(out.data() + typeAt);
    putBig32(out, static_cast<uint32_t>(crc32(0, crcFrom, static_cast<uInt>(4 + data.size()))));
}

// Feeds `size` bytes to the stream, growing `out` as it fills.
void deflateInto(z_stream& z, const unsigned char* data, std::size_t size, int flush, std::string& out,
                 std::size_t& used) {
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    for (;;) {
        if (used == out.size()) out.resize(std::max<std::size_t>(out.size() * 2, 256));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        z.avail_out = static_cast<uInt>(out.size() - used);
        const int result = deflate(&z, flush);
        used = out.size() - z.avail_out;
        if (result == Z_STREAM_END) return;
        if (result != Z_OK && result != Z_BUF_ERROR)
            throwError(ErrorKind::Io, "zlib could not compress the rows");
        if (flush == Z_NO_FLUSH && z.avail_in == 0) return;
    }
}

}  // namespace

PngCompression defaultPngCompression() noexcept {
    return PngCompression{1, Z_DEFAULT_STRATEGY, 8};
}

std::string encodeSymbolPng(const ModuleGrid& grid, const PngStyle& style) {
    return encodeSymbolPng(grid, style, defaultPngCompression());
}

std::string encodeSymbolPng(const ModuleGrid& grid, const PngStyle& style,
                            const PngCompression& compression) {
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
    thread_local Deflater deflater;
    const std::size_t rowsPerModule = static_cast<std::size_t>(style.module);
    const std::size_t margin = static_cast<std::size_t>(style.margin);
    // Rows go to zlib in blocks of about 64 KB (a small picture in one).
    const std::size_t block = std::min(std::max<std::size_t>(rowsPerModule, 65536 / rowBytes), side);
    if (rows.size() < rowBytes * block) rows.resize(rowBytes * block);

    z_stream& z = deflater.start(compression);
    std::string data;
    std::size_t used = 0;
    data.resize(std::max<std::size_t>(64, side * side / 64));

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
    auto flushRows = [&] {
        deflateInto(z, rows.data(), filled * rowBytes, Z_NO_FLUSH, data, used);
        filled = 0;
    };
    auto putRow = [&](std::size_t times) {
        for (std::size_t i = 0; i < times; ++i) {
            if (filled == block) flushRows();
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
    deflateInto(z, rows.data(), filled * rowBytes, Z_FINISH, data, used);
    if (rows.size() > (std::size_t{1} << 20)) {
        rows.clear();
        rows.shrink_to_fit();  // a large picture's buffer is not kept by the thread
    }

    putChunk(png, "IDAT", std::string_view(data.data(), used));
    putChunk(png, "IEND", {});
    return png;
}

}  // namespace kestrin::cli
