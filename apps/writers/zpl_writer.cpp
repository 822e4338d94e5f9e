#include "writers/zpl_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/picture/physical_size.h"

namespace kestrin::cli {

namespace {

constexpr int32_t MOST_DOTS = 32000;  // the ^PW, ^LL and ^FO ranges

constexpr char HEX[] = "0123456789ABCDEF";

[[noreturn]] void refuse(const std::string& what) { throwError(ErrorKind::InvalidArgument, "invalid argument: " + what); }

// The count letters of a run of n (1 to 419) digits.
void appendCount(std::string& out, std::size_t n) {
    if (n >= 20) out += static_cast<char>('g' + n / 20 - 1);
    if (n % 20 != 0) out += static_cast<char>('G' + n % 20 - 1);
}

// One length of parseZplPair.
std::optional<int32_t> zplLength(std::string_view text, int32_t dpi) {
    const auto length = picture::parseLength(text, true);
    if (!length) return std::nullopt;
    const bool inDots = length->unit == picture::LengthUnit::Pixel;
    if (inDots && length->value != std::floor(length->value)) return std::nullopt;  // dots are whole
    const double dots =
        inDots ? length->value : std::round(picture::toMillimetres(*length, dpi) * dpi / picture::MM_PER_INCH);
    if (dots > MOST_DOTS) return std::nullopt;
    return static_cast<int32_t>(dots);
}

}  // namespace

std::optional<std::array<int32_t, 2>> parseZplPair(std::string_view text, int32_t dpi) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto a = zplLength(text.substr(0, comma), dpi);
    const auto b = zplLength(text.substr(comma + 1), dpi);
    if (!a || !b) return std::nullopt;
    return std::array<int32_t, 2>{*a, *b};
}

bool zplDpiSupported(int32_t dpi) noexcept {
    return std::find(ZPL_DPIS.begin(), ZPL_DPIS.end(), dpi) != ZPL_DPIS.end();
}

std::string compressZplRow(std::span<const uint8_t> bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        hex += HEX[b >> 4];
        hex += HEX[b & 15];
    }
    std::string out;
    for (std::size_t i = 0; i < hex.size();) {
        std::size_t j = i;
        while (j < hex.size() && hex[j] == hex[i]) ++j;
        if (j == hex.size() && (hex[i] == '0' || hex[i] == 'F') && j - i > 1) {
            out += hex[i] == '0' ? ',' : '!';
            break;
        }
        for (std::size_t left = j - i; left > 0;) {
            const std::size_t n = std::min<std::size_t>(left, 419);
            if (n > 2) {
                appendCount(out, n);
                out += hex[i];
            } else {
                out.append(n, hex[i]);
            }
            left -= n;
        }
        i = j;
    }
    return out;
}

std::string renderZpl(const ModuleGrid& grid, const ZplStyle& style) {
    const int32_t dpi = style.dpi == 0 ? ZPL_DPIS[0] : style.dpi;
    if (!zplDpiSupported(dpi)) {
        refuse("ZPL printers print at 203, 300 or 600 dpi, not " + std::to_string(dpi));
    }
    if (style.module < 1 || style.margin < 0 || grid.size < 1) {
        refuse("a ZPL picture needs a module of 1 dot or more, a margin of 0 or more and a symbol");
    }
    const ZplPlacement& at = style.placement;
    if (at.x < 0 || at.y < 0 || at.x > MOST_DOTS || at.y > MOST_DOTS) {
        refuse("the ZPL origin " + std::to_string(at.x) + "," + std::to_string(at.y) + " is outside 0 to 32000 dots");
    }
    const int64_t side = int64_t{2} * style.margin + int64_t{grid.size} * style.module;
    if (side > MOST_DOTS) refuse("a ZPL picture of " + std::to_string(side) + " dots a side is over 32000");
    const auto dots = static_cast<int32_t>(side);
    const int32_t width = at.width.value_or(at.x + dots);
    const int32_t length = at.length.value_or(at.y + dots);
    if (width < at.x + dots || length < at.y + dots || width > MOST_DOTS || length > MOST_DOTS) {
        refuse("a ZPL label of " + std::to_string(width) + "x" + std::to_string(length) +
               " dots does not hold the picture of " + std::to_string(dots) + " dots at " + std::to_string(at.x) +
               "," + std::to_string(at.y) + " (the label is at most 32000 dots a side)");
    }

    // One bit a dot, dark = 1, each row padded to whole bytes.
    const auto rowBytes = static_cast<std::size_t>((dots + 7) / 8);
    std::string field;
    std::vector<uint8_t> row(rowBytes), previous;
    for (int32_t y = 0; y < dots; ++y) {
        std::fill(row.begin(), row.end(), uint8_t{0});
        const int32_t my = (y - style.margin) / style.module;
        if (y >= style.margin && my < grid.size) {
            for (int32_t mx = 0; mx < grid.size; ++mx) {
                if (!grid.at(mx, my)) continue;
                for (int32_t x = style.margin + mx * style.module, end = x + style.module; x < end; ++x) {
                    row[static_cast<std::size_t>(x) / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                }
            }
        }
        // A row like the one before is ':'.
        if (row == previous) {
            field += ':';
        } else {
            field += compressZplRow(row);
        }
        previous = row;
        field += '\n';
    }
    const std::string total = std::to_string(rowBytes * static_cast<std::size_t>(dots));
    std::string out = "^XA\n";
    out += "^PW" + std::to_string(width) + "\n^LL" + std::to_string(length) + "\n";
    out += "^FO" + std::to_string(at.x) + "," + std::to_string(at.y) + "\n";
    out += "^GFA," + total + "," + total + "," + std::to_string(rowBytes) + ",\n";
    out += field;
    out += "^FS\n^XZ\n";
    return out;
}

}  // namespace kestrin::cli
