/*
 * Turns a picture into an uncompressed 24-bit BMP and writes it to disk. encodeBmp checks the
 * picture, works out all sizes in 64 bits, then appends headers and pixel rows to one string
 * through the little-endian helpers. SavePicture hands that finished string to the atomic file
 * writer.
 */
#include "kestrin/picture/save_picture.h"

#include <string>

#include "kestrin/core/error.h"
#include "kestrin/picture/atomic_file.h"

namespace kestrin::runtime {

namespace {

// Emits the low byte first whatever the host's byte order, as BMP requires: 54 becomes the bytes
// 36 00 in hexadecimal.
void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

constexpr uint32_t FILE_HEADER_SIZE = 14;
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr uint32_t PIXELS_PER_METRE = 3780;  // 96 dpi

}  // namespace

std::string encodeBmp(const Picture& picture) {
    // The row loop below indexes the pixels unchecked, so the count has to match the dimensions
    // exactly. Ruling out negative sizes also makes the later unsigned casts lossless.
    if (picture.width < 0 || picture.height < 0 ||
        picture.pixels.size() !=
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: a picture of " +
                                                   std::to_string(picture.width) + " x " +
                                                   std::to_string(picture.height) + " pixels holds " +
                                                   std::to_string(picture.pixels.size()) + " pixels");
    }
    // BMP rows are padded to a multiple of four bytes: a width of 3 needs 9 bytes and takes up 12.
    const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(picture.width)} * 3 + 3) / 4 * 4;
    const uint64_t pixelBytes = rowBytes * static_cast<uint32_t>(picture.height);
    const uint64_t fileBytes = FILE_HEADER_SIZE + INFO_HEADER_SIZE + pixelBytes;
    // Checked before anything is allocated, because the narrowing casts in the headers would
    // silently cut a larger size.
    if (fileBytes > 0xFFFFFFFFu) {
        throwError(ErrorKind::Overflow, "overflow: a BMP file of " + std::to_string(fileBytes) +
                                            " bytes exceeds the format's 32-bit size field");
    }

    std::string out;
    out.reserve(static_cast<std::size_t>(fileBytes));
    // BITMAPFILEHEADER
    out += "BM";
    put32(out, static_cast<uint32_t>(fileBytes));
    put32(out, 0);
    // Offset of the first pixel byte, 54, as no colour table follows the headers.
    put32(out, FILE_HEADER_SIZE + INFO_HEADER_SIZE);
    // BITMAPINFOHEADER; a positive height means the rows are stored bottom-up.
    put32(out, INFO_HEADER_SIZE);
    put32(out, static_cast<uint32_t>(picture.width));
    put32(out, static_cast<uint32_t>(picture.height));
    put16(out, 1);   // planes
    put16(out, 24);  // bits per pixel
    put32(out, 0);   // BI_RGB
    put32(out, static_cast<uint32_t>(pixelBytes));
    put32(out, PIXELS_PER_METRE);
    put32(out, PIXELS_PER_METRE);
    put32(out, 0);
    put32(out, 0);

    const std::size_t padding =
        static_cast<std::size_t>(rowBytes) - static_cast<std::size_t>(picture.width) * 3;
    // Starts with the last row to match the positive height in the header; running the other way
    // would turn the image upside down.
    for (int32_t y = picture.height - 1; y >= 0; --y) {
        const OleColor* row =
            picture.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width);
        for (int32_t x = 0; x < picture.width; ++x) {
            // BMP stores each 24-bit pixel as blue, green, red.
            out.push_back(static_cast<char>(blueOf(row[x])));
            out.push_back(static_cast<char>(greenOf(row[x])));
            out.push_back(static_cast<char>(redOf(row[x])));
        }
        out.append(padding, '\0');
    }
    return out;
}

void SavePicture(const Picture& picture, const std::string& fileName) {
    // Encoding completes before the writer is called, so a picture that is refused leaves the file
    // untouched.
    writeFileAtomically(fileName, encodeBmp(picture));
}

}  // namespace kestrin::runtime
