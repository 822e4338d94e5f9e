#include "support/pictures.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <vector>

#include "support/little_endian.h"

namespace kestrin::test {

GreyImage greyFromPng(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    image.format = PNG_FORMAT_GRAY;
    GreyImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
    return out;
}

GreyImage greyFromBmp(const std::string& b) {
    GreyImage img;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || (le32(b, 28) & 0xFFFF) != 24) return img;
    img.width = static_cast<int>(le32(b, 18));
    img.height = static_cast<int>(le32(b, 22));
    const std::size_t offset = le32(b, 10);
    const std::size_t stride = (static_cast<std::size_t>(img.width) * 3 + 3) / 4 * 4;
    if (img.width <= 0 || img.height <= 0 || b.size() < offset + stride * static_cast<std::size_t>(img.height)) {
        return {};
    }
    img.pixels.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y) {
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
    const int size = static_cast<int>(std::stod(box[3]) + 2 * std::stod(box[1]) + 0.5);
    if (size <= 0) return ModuleMatrix();
    ModuleMatrix m(size);
    const std::regex run("M([0-9]+) ([0-9]+)h([0-9]+)v1h-[0-9]+z");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), run); it != std::sregex_iterator(); ++it) {
        const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), n = std::stoi((*it)[3]);
        for (int i = 0; i < n; ++i) m.set(x + i, y, true);
    }
    return m;
}

ModuleMatrix modulesFromRows(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    ModuleMatrix m(static_cast<int>(rows.size()));
    for (int y = 0; y < m.size; ++y) {
        if (static_cast<int>(rows[static_cast<std::size_t>(y)].size()) != m.size) return ModuleMatrix();
        for (int x = 0; x < m.size; ++x)
            m.set(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '1');
    }
    return m;
}

ZplLabel readZpl(const std::string& zpl) {
    ZplLabel label;
    const auto number = [&](const char* command, int& into) {
        const std::size_t at = zpl.find(command);
        if (at == std::string::npos) return false;
        into = std::atoi(zpl.c_str() + at + std::strlen(command));
        return true;
    };
    if (zpl.rfind("^XA", 0) != 0 || zpl.find("^XZ") == std::string::npos) {
        label.error = "not wrapped in ^XA ... ^XZ";
        return label;
    }
    if (!number("^PW", label.width) || !number("^LL", label.length) || !number("^FO", label.x)) {
        label.error = "no ^PW, ^LL or ^FO";
        return label;
    }
    label.y = std::atoi(zpl.c_str() + zpl.find(',', zpl.find("^FO")) + 1);
    const std::size_t gf = zpl.find("^GFA,");
    const std::size_t fs = zpl.find("^FS", gf);
    if (gf == std::string::npos || fs == std::string::npos) {
        label.error = "no ^GFA field ended by ^FS";
        return label;
    }
    std::size_t at = gf + 5;
    int* counts[] = {&label.totalBytes, &label.fieldBytes, &label.rowBytes};
    for (int* c : counts) {
        *c = std::atoi(zpl.c_str() + at);
        at = zpl.find(',', at) + 1;
    }
    if (label.rowBytes <= 0) {
        label.error = "a ^GFA field of no bytes a row";
        return label;
    }
    // The data: hex digits two to a byte, rows of rowBytes.
    const auto rowDigits = static_cast<std::size_t>(label.rowBytes) * 2;
    std::vector<std::string> rows;
    std::string row;
    int count = 0;
    const auto endRow = [&] {
        rows.push_back(row);
        row.clear();
    };
    for (; at < fs; ++at) {
        const char c = zpl[at];
        if (c == '\n' || c == '\r') continue;
        if (c >= 'G' && c <= 'Y') {
            count += c - 'G' + 1;
        } else if (c >= 'g' && c <= 'z') {
            count += (c - 'g' + 1) * 20;
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            row.append(static_cast<std::size_t>(std::max(count, 1)), c);
            count = 0;
            if (row.size() > rowDigits) {
                label.error = "a row longer than its " + std::to_string(label.rowBytes) + " bytes";
                return label;
            }
            if (row.size() == rowDigits) endRow();
        } else if (c == ',' || c == '!') {
            row.resize(rowDigits, c == ',' ? '0' : 'F');
            endRow();
        } else if (c == ':') {
            if (rows.empty() || !row.empty()) {
                label.error = "':' without a whole row before it";
                return label;
            }
            rows.push_back(rows.back());
        } else {
            label.error = std::string("an unexpected character '") + c + "' in the data";
            return label;
        }
    }
    if (!row.empty()) {
        label.error = "a last row of " + std::to_string(row.size()) + " digits, not " + std::to_string(rowDigits);
        return label;
    }
    label.rows = static_cast<int>(rows.size());
    label.dataBytes = label.rows * label.rowBytes;
    GreyImage& p = label.picture;
    p.width = label.width;
    p.height = label.length;
    p.pixels.assign(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height), 255);
    for (int ry = 0; ry < label.rows; ++ry) {
        for (int bx = 0; bx < label.rowBytes * 8; ++bx) {
            const int digit = std::stoi(rows[static_cast<std::size_t>(ry)].substr(static_cast<std::size_t>(bx / 4), 1),
                                        nullptr, 16);
            if ((digit & (8 >> (bx % 4))) == 0) continue;
            const int x = label.x + bx, y = label.y + ry;
            if (x >= p.width || y >= p.height) {
                label.error = "a dark dot outside the label at " + std::to_string(x) + "," + std::to_string(y);
                return label;
            }
            p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] = 0;
        }
    }
    return label;
}

}  // namespace kestrin::test
