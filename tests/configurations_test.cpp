/*
 * Checks the symbol configuration table in three ways: selected rows compared column by column,
 * codeword counts looked up for every row, and sizes and bit totals recomputed from the layer
 * count. Further tests cover row names, the errors for bad row and column numbers, and the field
 * parameters chosen from a codeword size. Each test reads the table afresh and shares no mutable
 * state, so they can run in any order.
 */
#include "kestrin/encoder/configurations.h"

#include <gtest/gtest.h>

#include <string>

#include "kestrin/core/error.h"

namespace kestrin {
namespace {

// One expected row: `row` is the index to look up, and `size` stands for both width and height
// because the symbols are square.
struct TellingRow {
    int16_t row;
    int16_t layers, size, codewords, codewordSize, totalBits, digits, text, bytes;
};

// The rows of the Aztec capacity table (ISO/IEC 24778) that pin the rules:
// the interleaved small sizes, the codeword-size steps and both ends.
constexpr TellingRow kTellingRows[] = {
    {0, 1, 15, 17, 6, 102, 13, 12, 6},           {1, 1, 19, 21, 6, 126, 18, 15, 8},
    {2, 2, 19, 40, 6, 240, 40, 33, 19},          {3, 2, 23, 48, 6, 288, 49, 40, 24},
    {4, 3, 23, 51, 8, 408, 70, 57, 33},          {5, 3, 27, 60, 8, 480, 84, 68, 40},
    {6, 4, 27, 76, 8, 608, 110, 89, 53},         {7, 4, 31, 88, 8, 704, 128, 104, 62},
    {8, 5, 37, 120, 8, 960, 178, 144, 87},       {11, 8, 49, 240, 8, 1920, 362, 291, 179},
    {12, 9, 53, 230, 10, 2300, 433, 348, 214},   {25, 22, 109, 1020, 10, 10200, 1956, 1566, 976},
    {26, 23, 113, 920, 12, 11040, 2116, 1694, 1056}, {35, 32, 151, 1664, 12, 19968, 3832, 3067, 1914},
};

TEST(SymbolConfigs, TellingRowsHoldEveryColumn) {
    for (const TellingRow& t : kTellingRows) {
        // EXPECT checks don't stop the loop, so one run reports every wrong column; the trace
        // tells which row each belongs to.
        SCOPED_TRACE("row " + std::to_string(t.row));
        const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(t.row)];
        EXPECT_EQ(r.layers, t.layers);
        EXPECT_EQ(r.width, t.size);
        EXPECT_EQ(r.height, t.size);
        EXPECT_EQ(r.codewords, t.codewords);
        EXPECT_EQ(r.codewordSize, t.codewordSize);
        EXPECT_EQ(r.totalBits, t.totalBits);
        EXPECT_EQ(r.digits, t.digits);
        EXPECT_EQ(r.text, t.text);
        EXPECT_EQ(r.bytes, t.bytes);
    }
}

// Codewords of every full-range layer count and of the four compact ones,
// as the Aztec capacity table lists them.
TEST(SymbolConfigs, CodewordsOfEveryRowMatchTheCapacityTable) {
    // Counts don't rise steadily, because wider codewords lower them: layer 8 gives 1920 / 8 =
    // 240, but layer 9 gives 2304 / 10 = 230, rounded down. The same drop follows at layer 23,
    // where 11040 / 12 = 920.
    constexpr int16_t kFull[32] = {21,  48,  60,  88,  120, 156, 196, 240,  230,  272,  316,
                                   364, 416, 470, 528, 588, 652, 720, 790,  864,  940,  1020,
                                   920, 992, 1066, 1144, 1224, 1306, 1392, 1480, 1570, 1664};
    constexpr int16_t kCompact[4] = {17, 40, 51, 76};
    for (int16_t row = 0; row < CONFIGURATION_COUNT; ++row) {
        const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
        // Layer counts start at 1 in both kinds, hence the -1: row 4 is compact with 3 layers and
        // takes kCompact[2] = 51.
        const int16_t expected = isCompactConfiguration(row) ? kCompact[r.layers - 1] : kFull[r.layers - 1];
        EXPECT_EQ(r.codewords, expected) << "row " << row;
    }
}

TEST(SymbolConfigs, EveryRowFollowsTheLayerRules) {
    int16_t fullLayers = 0;
    int16_t compactLayers = 0;
    for (int16_t row = 0; row < CONFIGURATION_COUNT; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
        const bool compact = isCompactConfiguration(row);
        // Layer counts run 1, 2, ... separately for the two kinds.
        EXPECT_EQ(r.layers, compact ? ++compactLayers : ++fullLayers);
        const int L = r.layers;
        // The last term relies on integer division and adds two modules at each step: L = 4 gives
        // 14 / 15 = 0 and width 31, while L = 5 gives 16 / 15 = 1 and width 37.
        EXPECT_EQ(r.width, compact ? 11 + 4 * L : 15 + 4 * L + 2 * ((2 * L + 6) / 15));
        EXPECT_EQ(r.height, r.width);
        EXPECT_EQ(r.codewordSize, L <= 2 ? 6 : L <= 8 ? 8 : L <= 22 ? 10 : 12);
        // The layers hold the codewords and less than one more.
        const int layerBits = ((compact ? 88 : 112) + 16 * L) * L;
        // Row 0 shows the slack: 104 layer bits hold 17 six-bit codewords, 102 bits, and an 18th
        // would need 108.
        EXPECT_LE(r.totalBits, layerBits);
        EXPECT_GT(r.totalBits + r.codewordSize, layerBits);
        EXPECT_EQ(r.totalBits, r.codewords * r.codewordSize);
        // The columns by number are the named members.
        const int16_t columns[9] = {r.layers, r.width,     r.height, r.codewords, r.codewordSize,
                                    r.totalBits, r.digits, r.text,   r.bytes};
        for (int c = 0; c < 9; ++c) EXPECT_EQ(r[c], columns[c]) << "column " << c;
        // Sizes never shrink along the enumeration; a digit takes fewer
        // bits than a text character, which takes fewer than a byte.
        if (row > 0) {
            // Equality is allowed because neighbouring rows can share a size, as rows 1 and 2 do
            // at 19.
            EXPECT_GE(r.width, symbolConfigs()[static_cast<std::size_t>(row - 1)].width);
        }
        EXPECT_GT(r.digits, r.text);
        EXPECT_GT(r.text, r.bytes);
    }
    // Each counter advances only on rows of its own kind, so these totals confirm the 4 to 32
    // split over the whole table.
    EXPECT_EQ(compactLayers, 4);
    EXPECT_EQ(fullLayers, 32);
}

TEST(SymbolConfigs, NamesFollowTheEnumeration) {
    const struct {
        int16_t row;
        const char* name;
    } cases[] = {
        {CONFIGURATION_15X15_COMPACT, "15x15 compact"}, {CONFIGURATION_19X19, "19x19"},
        {CONFIGURATION_19X19_COMPACT, "19x19 compact"}, {CONFIGURATION_27X27_COMPACT, "27x27 compact"},
        {CONFIGURATION_31X31, "31x31"},                 {CONFIGURATION_37X37, "37x37"},
        {CONFIGURATION_67X67, "67x67"},                 {CONFIGURATION_101X101, "101x101"},
        {CONFIGURATION_131X131, "131x131"},             {CONFIGURATION_151X151, "151x151"},
    };
    // Both kinds have a 19x19 symbol, so only the suffix tells those two names apart.
    for (const auto& c : cases) EXPECT_EQ(configurationName(c.row), c.name);
}

TEST(SymbolConfigs, OutOfRangeIsASubscriptError) {
    // The values just outside the valid rows 0 to 35; the braces make the list elements int16_t
    // rather than int.
    for (int16_t row : {int16_t{-1}, int16_t{36}}) {
        try {
            configurationName(row);
            ADD_FAILURE() << "row " << row << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Subscript);
            // The message must quote the rejected row number, so "36" has to appear in the text
            // for row 36.
            EXPECT_NE(std::string(e.what()).find(std::to_string(row)), std::string::npos) << e.what();
        }
    }
    const ConfigRow& r = symbolConfigs()[0];
    // Columns run from 0 to 8, so these are the nearest invalid numbers on either side.
    for (int column : {-1, 9}) {
        try {
            (void)r[column];
            ADD_FAILURE() << "column " << column << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Subscript);
        }
    }
}

TEST(FieldForCodewordSize, DataFieldsAndTheDefaultPolynomial) {
    const struct {
        int16_t size, gf, pp;
    } cases[] = {
        {6, 64, 67}, {8, 256, 301}, {10, 1024, 1033}, {12, 4096, 4201},
        {4, 16, 67},  // any other size keeps the 6-bit polynomial
        {14, 16384, 67},
    };
    // The field size is two to the power of the codeword size, as in 2^10 = 1024, even for sizes
    // that fall back to polynomial 67.
    for (const auto& c : cases) {
        const FieldParameters f = fieldForCodewordSize(c.size);
        EXPECT_EQ(f.gf, c.gf) << "size " << c.size;
        EXPECT_EQ(f.pp, c.pp) << "size " << c.size;
    }
}

TEST(FieldForCodewordSize, SixteenBitsOverflow) {
    try {
        // 2^15 = 32768 is one above the int16_t maximum, while 2^14 = 16384 still fits.
        fieldForCodewordSize(15);
        ADD_FAILURE() << "2^15 accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Overflow);
    }
}

}  // namespace
}  // namespace kestrin
