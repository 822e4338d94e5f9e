/*
 * Turns picture files held in memory back into grey images or module matrices, so that a test can
 * decode or compare what was written. PNG, BMP, SVG and row text go through the verify readers and
 * are then copied into the test types. ZPL is parsed here instead: the label's settings first,
 * then the compressed hex field, unpacked row by row and painted onto a white label. A ZPL failure
 * is told in the label's error text, with the fields read up to then left filled.
 */
#include "support/pictures.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kestrin/core/error.h"
#include "verify/picture_formats.h"

namespace kestrin::test {

namespace {

// The program's readers throw on a picture they cannot read; these give
// an empty image or matrix instead, which the decoder then fails on.
GreyImage asTest(const verify::GreyImage& g) { return {g.width, g.height, g.pixels}; }

ModuleMatrix modulesIn(const verify::ModulePicture& p) {
    const int side = p.symbolSide();
    if (side <= 0) return ModuleMatrix();
    ModuleMatrix m(side);
    for (const verify::ModuleRun& r : p.runs)
        for (int i = 0; i < r.length; ++i) m.set(r.x + i, r.y, true);
    return m;
}

}  // namespace

GreyImage greyFromPng(const std::string& bytes) {
    try {
        return asTest(verify::readPng(bytes, "PNG"));
    } catch (const Error&) {
        return {};
    }
}

GreyImage greyFromBmp(const std::string& bytes) {
    try {
        return asTest(verify::readBmp(bytes, "BMP"));
    } catch (const Error&) {
        return {};
    }
}

ModuleMatrix modulesFromSvg(const std::string& svg) {
    try {
        return modulesIn(verify::readSvg(svg, "SVG"));
    } catch (const Error&) {
        return ModuleMatrix();
    }
}

ModuleMatrix modulesFromRows(const std::string& text) {
    try {
        return modulesIn(verify::readRows(text, "rows"));
    } catch (const Error&) {
        return ModuleMatrix();
    }
}

ZplLabel readZpl(const std::string& zpl) {
    ZplLabel label;
    // Reads the number right after the first place the command stands, so "^FO30,20" gives 30. It
    // is false only when the command is absent.
    const auto number = [&](const char* command, int& into) {
        const std::size_t at = zpl.find(command);
        if (at == std::string::npos) return false;
        into = std::atoi(zpl.c_str() + at + std::strlen(command));
        return true;
    };
    // rfind from position 0 can match only at the very start, so nothing may come before ^XA.
    if (zpl.rfind("^XA", 0) != 0 || zpl.find("^XZ") == std::string::npos) {
        label.error = "not wrapped in ^XA ... ^XZ";
        return label;
    }
    if (!number("^PW", label.width) || !number("^LL", label.length) || !number("^FO", label.x)) {
        label.error = "no ^PW, ^LL or ^FO";
        return label;
    }
    // The second number of ^FO, after its comma: 20 in "^FO30,20".
    label.y = std::atoi(zpl.c_str() + zpl.find(',', zpl.find("^FO")) + 1);
    const std::size_t gf = zpl.find("^GFA,");
    const std::size_t fs = zpl.find("^FS", gf);
    if (gf == std::string::npos || fs == std::string::npos) {
        label.error = "no ^GFA field ended by ^FS";
        return label;
    }
    // Skips the five characters of "^GFA,". Each count read then moves past its comma, so after
    // "200,200,10," the position is on the first data character.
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
    // Repeat letters add up until a hex digit uses them: G to Y count 1 to 19, g to z count 20 to
    // 400 in twenties. So "hMF" is 40 + 7 = 47 digits F.
    for (; at < fs; ++at) {
        const char c = zpl[at];
        if (c == '\n' || c == '\r') continue;
        if (c >= 'G' && c <= 'Y') {
            count += c - 'G' + 1;
        } else if (c >= 'g' && c <= 'z') {
            count += (c - 'g' + 1) * 20;
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            // A digit with no repeat letter before it stands once.
            row.append(static_cast<std::size_t>(std::max(count, 1)), c);
            count = 0;
            if (row.size() > rowDigits) {
                label.error = "a row longer than its " + std::to_string(label.rowBytes) + " bytes";
                return label;
            }
            if (row.size() == rowDigits) endRow();
        } else if (c == ',' || c == '!') {
            // Fills the rest of the row; since a full row has already been stored and cleared, a
            // comma straight after one makes a whole blank row.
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
    // Worked out from the rows unpacked, not from the counts the field declares, which are not
    // compared here.
    label.dataBytes = label.rows * label.rowBytes;
    GreyImage& p = label.picture;
    p.width = label.width;
    p.height = label.length;
    p.pixels.assign(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height), 255);
    for (int ry = 0; ry < label.rows; ++ry) {
        for (int bx = 0; bx < label.rowBytes * 8; ++bx) {
            // Four dots to a digit, the highest bit leftmost: dot 5 is in the second digit under
            // mask 4, so "84" darkens dots 0 and 5.
            const int digit = std::stoi(rows[static_cast<std::size_t>(ry)].substr(static_cast<std::size_t>(bx / 4), 1),
                                        nullptr, 16);
            // Light dots are passed over before the bounds check, so the padding of a row's last
            // byte may reach past the label's edge.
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
