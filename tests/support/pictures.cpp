/*
 * Turns pictures held in memory back into something the decoder helpers accept: PNG and BMP bytes
 * become grey images, SVG paths and rows of digits become module matrices. The four readers are
 * independent and share no state. Input that a reader recognises as unusable gives a
 * default-constructed result of size zero, so a caller can test the size before decoding.
 */
#include "support/pictures.h"

#include <png.h>

#include <regex>
#include <sstream>
#include <vector>

namespace kestrin::test {

namespace {

uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

}  // namespace

GreyImage greyFromPng(const std::string& bytes) {
    png_image image{};
    // libpng refuses the structure unless its version field is set before the read begins.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    // Set between the two calls: the first fills in the header, the second converts to this
    // format. One byte per pixel matches GreyImage.
    image.format = PNG_FORMAT_GRAY;
    GreyImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which is the layout GreyImage uses.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
    return out;
}

GreyImage greyFromBmp(const std::string& b) {
    GreyImage img;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || (le32(b, 28) & 0xFFFF) != 24) return img;
    img.width = static_cast<int>(le32(b, 18));
    img.height = static_cast<int>(le32(b, 22));
    const std::size_t offset = le32(b, 10);
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and a stride of 16.
    const std::size_t stride = (static_cast<std::size_t>(img.width) * 3 + 3) / 4 * 4;
    if (img.width <= 0 || img.height <= 0 || b.size() < offset + stride * static_cast<std::size_t>(img.height)) {
        return {};
    }
    img.pixels.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y) {
        // The file stores the bottom row first, so output row 0 comes from the last stored row.
        const std::size_t row = offset + stride * static_cast<std::size_t>(img.height - 1 - y);
        for (int x = 0; x < img.width; ++x) {
            const std::size_t p = row + 3 * static_cast<std::size_t>(x);
            const int grey = (static_cast<unsigned char>(b[p]) + static_cast<unsigned char>(b[p + 1]) +
                              static_cast<unsigned char>(b[p + 2])) / 3;
            img.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) +
                       static_cast<std::size_t>(x)] = static_cast<uint8_t>(grey);
        }
    }
    return img;
}

ModuleMatrix modulesFromSvg(const std::string& svg) {
    std::smatch box;
    if (!std::regex_search(svg, box, std::regex("viewBox=\"(-?[0-9.]+) (-?[0-9.]+) ([0-9.]+) ([0-9.]+)\""))) {
        return ModuleMatrix();
    }
    // The viewBox origin is minus the margin, so adding it twice removes both margins: "-2 -2 23
    // 23" gives 23 - 4 = 19 modules. The 0.5 rounds to nearest.
    const int size = static_cast<int>(std::stod(box[3]) + 2 * std::stod(box[1]) + 0.5);
    if (size <= 0) return ModuleMatrix();
    ModuleMatrix m(size);
    const std::regex run("M([0-9]+) ([0-9]+)h([0-9]+)v1h-[0-9]+z");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), run); it != std::sregex_iterator(); ++it) {
        const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), n = std::stoi((*it)[3]);
        // A run that leaves the matrix makes set throw std::out_of_range.
        for (int i = 0; i < n; ++i) m.set(x + i, y, true);
    }
    return m;
}

ModuleMatrix modulesFromRows(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    // getline yields no extra row for a final newline, but a blank line counts as a row and makes
    // the matrix non-square.
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    ModuleMatrix m(static_cast<int>(rows.size()));
    for (int y = 0; y < m.size; ++y) {
        if (static_cast<int>(rows[static_cast<std::size_t>(y)].size()) != m.size) return ModuleMatrix();
        for (int x = 0; x < m.size; ++x)
            m.set(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '1');
    }
    return m;
}

}  // namespace kestrin::test
