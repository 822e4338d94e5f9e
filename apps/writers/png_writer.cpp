#include "writers/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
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

// libpng hands over its output piece by piece; the io pointer is the string that write()
// registered with png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

// The colours of a picture for a palette, the translucent one first; empty
// when there are more than a palette holds.
std::vector<runtime::OleColor> paletteOf(const runtime::Picture& picture, runtime::OleColor translucent) {
    // The translucent colour takes entry 0 even if no pixel has it, because write() gives a
    // one-entry tRNS list, which applies to the first palette entry.
    std::vector<runtime::OleColor> colours = {translucent};
    for (runtime::OleColor c : picture.pixels) {
        // Comparing with the last colour added saves the search in many runs of equal pixels.
        if (c == colours.back() || std::find(colours.begin(), colours.end(), c) != colours.end()) continue;
        // A 257th colour does not fit an 8-bit index. The empty result makes encodePng use
        // packRows instead.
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
            // The palette was collected from the same picture, so the search finds a match, and
            // with at most 256 entries the index fits a byte.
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
            // Rounded up to whole bytes and cleared, so only white pixels need writing: a row of
            // 10 pixels takes 2 bytes, and pixel 9 is bit 0x40 of the second.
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
    // An error raised by the libpng calls below jumps back here and takes the same cleanup as a
    // failed info struct. png and info are not changed between setjmp and such a jump, so their
    // values are still defined.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    // A palette goes before the other two choices. encodePng leaves oneBit false when there is a
    // palette, so the depth below is then 8, as indexRows needs.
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
        // PNG counts pixels per metre, and an inch is 0.0254 m: 300 dpi gives 11811.02, rounded to
        // 11811.
        const auto perMetre = static_cast<png_uint_32>(options.dpi / 0.0254 + 0.5);
        png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    png_set_rows(png, info, rows);
    // Writes the header, the rows set above and the end in one call, so the row memory must stay
    // alive until it returns.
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
    // Full opacity needs no tRNS entry, so the picture then goes the plain grey or RGB way.
    if (options.translucent && options.alpha != 255) palette = paletteOf(picture, *options.translucent);
    const bool oneBit = palette.empty() && blackAndWhite(picture);
    std::vector<std::vector<png_byte>> rows = palette.empty() ? packRows(picture, oneBit) : indexRows(picture, palette);
    // libpng takes an array of row pointers. They point into the vectors of rows, which must not
    // be resized or destroyed before write() returns.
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
    // A zlib stream has internal state tied to its own z_stream, so a plain copy would share that
    // state and end it twice.
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Returns the thread's stream ready for a new picture. A reset also discards whatever an
    // earlier picture left behind if it stopped halfway with an error.
    z_stream& start(const PngCompression& c) {
        // deflateReset keeps the settings given at initialisation, so a change in any of them
        // means ending the stream and opening another.
        if (ready_ && (c.level != settings_.level || c.strategy != settings_.strategy ||
                       c.memLevel != settings_.memLevel)) {
            deflateEnd(&stream_);
            // Cleared before the new initialisation: if that fails, the destructor does not end a
            // stream that was never opened.
            ready_ = false;
        }
        if (!ready_) {
            stream_ = z_stream{};
            // A window size of 15 means 32 KB with a zlib header and checksum, the form PNG
            // requires; a negative value would give raw deflate data.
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

// The rows of one picture through the thread's stream, into a buffer that
// grows as it fills.
class ZlibRows final : public PngRowDeflater {
public:
    ZlibRows(Deflater& deflater, const PngCompression& compression)
        : deflater_(deflater), compression_(compression) {}

    void begin(std::size_t total) override {
        z_ = &deflater_.start(compression_);
        data_.resize(std::max<std::size_t>(64, total / 8));
        used_ = 0;
    }
    void add(const unsigned char* rows, std::size_t size) override { feed(rows, size, Z_NO_FLUSH); }
    std::string_view finish() override {
        feed(nullptr, 0, Z_FINISH);
        return {data_.data(), used_};
    }

private:
    void feed(const unsigned char* data, std::size_t size, int flush) {
        z_->next_in = const_cast<Bytef*>(data);
        z_->avail_in = static_cast<uInt>(size);
        for (;;) {
            if (used_ == data_.size()) data_.resize(std::max<std::size_t>(data_.size() * 2, 256));
            z_->next_out = reinterpret_cast<Bytef*>(data_.data() + used_);
            z_->avail_out = static_cast<uInt>(data_.size() - used_);
            const int result = deflate(z_, flush);
            used_ = data_.size() - z_->avail_out;
            if (result == Z_STREAM_END) return;
            if (result != Z_OK && result != Z_BUF_ERROR)
                throwError(ErrorKind::Io, "zlib could not compress the rows");
            if (flush == Z_NO_FLUSH && z_->avail_in == 0) return;
        }
    }

    Deflater& deflater_;
    PngCompression compression_;
    z_stream* z_ = nullptr;
    std::string data_;
    std::size_t used_ = 0;
};

}  // namespace

PngCompression defaultPngCompression() noexcept {
    return PngCompression{1, Z_DEFAULT_STRATEGY, 8};
}

std::string encodeSymbolPng(const ModuleGrid& grid, const PngStyle& style) {
    return encodeSymbolPng(grid, style, defaultPngCompression());
}

std::string encodeSymbolPng(const ModuleGrid& grid, const PngStyle& style,
                            const PngCompression& compression) {
    thread_local Deflater deflater;
    ZlibRows rows(deflater, compression);
    return layoutSymbolPng(grid, style, rows);
}

}  // namespace kestrin::cli
