#include "kestrin/encoder/configurations.h"

#include <cmath>
#include <cstddef>

#include "kestrin/core/error.h"

namespace kestrin {

namespace {

int16_t to16(int32_t value, const char* what, int16_t row) {
    if (value < -32768 || value > 32767) {
        throwError(ErrorKind::Overflow, std::string("overflow: ") + what + " of configuration " +
                                            std::to_string(row) + " is " + std::to_string(value));
    }
    return static_cast<int16_t>(value);
}

// Layer count of a row: rows 0, 2, 4, 6 are compact with 1..4 layers, rows
// 1, 3, 5, 7 full range with 1..4, rows 8..35 full range with 5..32.
int32_t layersOf(int16_t row) {
    if (row < 8) return row / 2 + 1;
    return row - 3;
}

ConfigRow buildRow(int16_t row) {
    const bool compact = isCompactConfiguration(row);
    const int32_t L = layersOf(row);
    const int32_t size = symbolSide(L, compact);
    const int32_t codewordSize = L <= 2 ? 6 : L <= 8 ? 8 : L <= 22 ? 10 : 12;
    const int32_t layerBits = ((compact ? 88 : 112) + 16 * L) * L;
    const int32_t codewords = layerBits / codewordSize;
    const int32_t totalBits = codewords * codewordSize;

    // Nominal capacities: the data share of the symbol at the usual 23 %
    // error correction with three spare codewords, and the mode overheads of
    // digits (a latch), text and bytes (a binary shift with its length field,
    // the long form past 31 bytes).
    const int32_t dataBits = (codewords - 3) * 77 / 100 * codewordSize;
    const int32_t digits = (dataBits - 5) / 4;
    const int32_t text = dataBits / 5;
    int32_t bytes = (dataBits - 10) / 8;
    if (bytes > 31) bytes = (dataBits - 21) / 8;

    ConfigRow r{};
    r.layers = to16(L, "layers", row);
    r.width = to16(size, "width", row);
    r.height = r.width;
    r.codewords = to16(codewords, "codewords", row);
    r.codewordSize = to16(codewordSize, "codeword size", row);
    r.totalBits = to16(totalBits, "total bits", row);
    r.digits = to16(digits, "digit capacity", row);
    r.text = to16(text, "text capacity", row);
    r.bytes = to16(bytes, "byte capacity", row);
    return r;
}

void checkRow(int16_t row) {
    if (row < 0 || row >= CONFIGURATION_COUNT) {
        throwError(ErrorKind::Subscript, "subscript out of range: configuration " + std::to_string(row) +
                                             " (the rows are 0 to " +
                                             std::to_string(CONFIGURATION_COUNT - 1) + ")");
    }
}

}  // namespace

int16_t ConfigRow::operator[](int column) const {
    switch (column) {
        case 0: return layers;
        case 1: return width;
        case 2: return height;
        case 3: return codewords;
        case 4: return codewordSize;
        case 5: return totalBits;
        case 6: return digits;
        case 7: return text;
        case 8: return bytes;
        default:
            throwError(ErrorKind::Subscript, "subscript out of range: column " + std::to_string(column) +
                                                 " of a configuration row (the columns are 0 to 8)");
    }
}

namespace {

// Kept out of line, so that symbolConfigs() stays a guard check.
[[gnu::noinline]] ConfigTable buildTable() {
    ConfigTable t{};
    for (int16_t row = 0; row < CONFIGURATION_COUNT; ++row) t[static_cast<std::size_t>(row)] = buildRow(row);
    return t;
}

}  // namespace

const ConfigTable& symbolConfigs() {
    static const ConfigTable table = buildTable();
    return table;
}

std::string configurationName(int16_t row) {
    checkRow(row);
    const std::string side = std::to_string(symbolConfigs()[static_cast<std::size_t>(row)].width);
    std::string name = side + "x" + side;
    if (isCompactConfiguration(row)) name += " compact";
    return name;
}

FieldParameters fieldForCodewordSize(int16_t size) {
    if (size != kModeMessageWordWidth) {
        if (const FieldParameters* f = fieldOfWidth(size)) return *f;
    }
    // 2^size as a power, rounded to a 16-bit integer (exact by a shift for
    // the sizes that fit).
    const double gf = size >= 0 && size <= 14 ? static_cast<double>(1 << size)
                                              : std::nearbyint(std::pow(2.0, static_cast<double>(size)));
    if (!(gf >= -32768.0 && gf <= 32767.0)) {
        throwError(ErrorKind::Overflow, "overflow: the field of " + std::to_string(size) +
                                            "-bit codewords has 2^" + std::to_string(size) +
                                            " elements, more than a 16-bit value holds");
    }
    return FieldParameters{static_cast<int16_t>(gf), fieldOfWidth(6)->pp};
}

}  // namespace kestrin
