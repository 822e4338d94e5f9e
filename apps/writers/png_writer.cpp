#include "writers/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "kestrin/core/error.h"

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
bool write(const runtime::Picture& picture, bool oneBit, png_bytepp rows, std::string& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 oneBit ? 1 : 8, oneBit ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string encodePng(const runtime::Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) {
        throwError(ErrorKind::Io, "cannot write an empty picture as PNG (" + std::to_string(picture.width) +
                                      "x" + std::to_string(picture.height) + " pixels)");
    }
    const bool oneBit = blackAndWhite(picture);
    std::vector<std::vector<png_byte>> rows = packRows(picture, oneBit);
    std::vector<png_bytep> pointers;
    pointers.reserve(rows.size());
    for (auto& row : rows) pointers.push_back(row.data());
    std::string out;
    if (!write(picture, oneBit, pointers.data(), out))
        throwError(ErrorKind::Io, "libpng could not encode the picture");
    return out;
}

}  // namespace kestrin::cli
