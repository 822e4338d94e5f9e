// The 36 symbol configurations of Aztec Code and the Galois field of each
// codeword size (ISO/IEC 24778 capacity table).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kestrin/core/export.h"
#include "kestrin/core/symbol_side.h"
#include "kestrin/encoder/galois_fields.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

// Rows of symbolConfigs; the value is the row index.
enum AztecConfiguration : int16_t {
    CONFIGURATION_15X15_COMPACT = 0, CONFIGURATION_19X19 = 1, CONFIGURATION_19X19_COMPACT = 2,
    CONFIGURATION_23X23 = 3, CONFIGURATION_23X23_COMPACT = 4, CONFIGURATION_27X27 = 5,
    CONFIGURATION_27X27_COMPACT = 6, CONFIGURATION_31X31 = 7, CONFIGURATION_37X37 = 8,
    CONFIGURATION_41X41 = 9, CONFIGURATION_45X45 = 10, CONFIGURATION_49X49 = 11,
    CONFIGURATION_53X53 = 12, CONFIGURATION_57X57 = 13, CONFIGURATION_61X61 = 14,
    CONFIGURATION_67X67 = 15, CONFIGURATION_71X71 = 16, CONFIGURATION_75X75 = 17,
    CONFIGURATION_79X79 = 18, CONFIGURATION_83X83 = 19, CONFIGURATION_87X87 = 20,
    CONFIGURATION_91X91 = 21, CONFIGURATION_95X95 = 22, CONFIGURATION_101X101 = 23,
    CONFIGURATION_105X105 = 24, CONFIGURATION_109X109 = 25, CONFIGURATION_113X113 = 26,
    CONFIGURATION_117X117 = 27, CONFIGURATION_121X121 = 28, CONFIGURATION_125X125 = 29,
    CONFIGURATION_131X131 = 30, CONFIGURATION_135X135 = 31, CONFIGURATION_139X139 = 32,
    CONFIGURATION_143X143 = 33, CONFIGURATION_147X147 = 34, CONFIGURATION_151X151 = 35,
};

enum AztecConfigurationType : int16_t {
    CONFIGURATION_ANY = 0,
    CONFIGURATION_COMPACT = 1,
    CONFIGURATION_FULL = 2,
};

inline constexpr int16_t CONFIGURATION_COUNT = 36;

// One row: nine 16-bit columns in the table's order.
struct ConfigRow {
    int16_t layers;        // 0: data layers around the core
    int16_t width;         // 1: modules
    int16_t height;        // 2: modules (= width)
    int16_t codewords;     // 3: codewords the layers hold
    int16_t codewordSize;  // 4: bits per codeword (6, 8, 10, 12)
    int16_t totalBits;     // 5: codewords * codewordSize
    int16_t digits;        // 6: nominal capacity in digits
    int16_t text;          // 7: nominal capacity in text characters
    int16_t bytes;         // 8: nominal capacity in bytes

    // Column by number 0..8 (subscript error otherwise).
    int16_t operator[](int column) const;
};

using ConfigTable = std::array<ConfigRow, CONFIGURATION_COUNT>;

// Built once from the layer rules, constant afterwards.
const ConfigTable& symbolConfigs();

// Row r is compact exactly when r is 0, 2, 4 or 6.
constexpr bool isCompactConfiguration(int16_t row) noexcept {
    return row == 0 || row == 2 || row == 4 || row == 6;
}

// "15x15 compact", "19x19", ...; the row must be 0..35.
std::string configurationName(int16_t row);

// Galois field of a codeword size: the field of kCodewordFields for the
// rows' sizes (6, 8, 10, 12); for any other size gf = 2^size with the 6-bit
// polynomial 67.  Throws an overflow error when 2^size leaves 16 bits.
FieldParameters fieldForCodewordSize(int16_t size);

}  // namespace kestrin
KESTRIN_PUBLIC_END
