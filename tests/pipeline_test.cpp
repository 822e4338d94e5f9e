// Configuration choice and the whole road from message to matrix.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kestrin/encoder/mode_message.h"
#include "kestrin/encoder/pipeline.h"
#include "kestrin/kestrin.h"
#include "kestrin/stages.h"
#include "support/check_words.h"

namespace kestrin {
namespace {

// A stream of n bits that no codeword size stuffs: 1010...
Bitstring alternating(std::size_t n) {
    Bitstring bs;
    // The first bit is 1. Without stuffing, n bits need n divided by the codeword size, rounded
    // up: 60 bits make 10 six-bit codewords and 61 make 11.
    for (std::size_t i = 0; i < n; ++i) bs.append(i % 2 == 0 ? 1u : 0u, 1);
    return bs;
}

// level is the error correction percentage. preferred and expected are row indexes into the
// configuration table, and what doubles as the name shown on failure.
struct ChoiceCase {
    const char* what;
    std::size_t bits;
    int16_t level;
    int16_t preferred;
    int16_t type;
    int16_t expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ChoiceCase. Without it a failing parameter is printed as raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.what; }

class ConfigurationChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ConfigurationChoice, PicksTheFirstLargeEnoughAdmissibleRow) {
    const ChoiceCase& c = GetParam();
    EncodeOptions o;
    o.errorCorrectionLevel = c.level;
    o.preferredConfiguration = c.preferred;
    o.configurationType = c.type;
    EXPECT_EQ(selectConfiguration(alternating(c.bits), o), c.expected) << c.what;
}

// The pairs at levels 23, 0 and 50 straddle the 102 bits of row 0: 60 + 18 + 24, 84 + 18 + 0 and
// 33 + 18 + 51 each make 102, and one bit more moves on. In the last case 528 bits make 66
// eight-bit codewords, while the 6-bit count of a compact symbol ends at 64.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigurationChoice,
    ::testing::Values(
        ChoiceCase{"60 bits: need 78 + 24 = 102 fills 15x15 compact", 60, 23, 0, CONFIGURATION_ANY, 0},
        ChoiceCase{"61 bits move on to 19x19", 61, 23, 0, CONFIGURATION_ANY, 1},
        ChoiceCase{"compact only skips 19x19", 61, 23, 0, CONFIGURATION_COMPACT, 2},
        ChoiceCase{"full range only", 61, 23, 0, CONFIGURATION_FULL, 1},
        ChoiceCase{"level 0 holds 84 bits in row 0", 84, 0, 0, CONFIGURATION_ANY, 0},
        ChoiceCase{"level 0, 85 bits", 85, 0, 0, CONFIGURATION_ANY, 1},
        ChoiceCase{"level 50 holds 33 bits in row 0", 33, 50, 0, CONFIGURATION_ANY, 0},
        ChoiceCase{"level 50, 34 bits", 34, 50, 0, CONFIGURATION_ANY, 1},
        ChoiceCase{"290 bits: each row's own codeword size", 290, 23, 0, CONFIGURATION_ANY, 5},
        ChoiceCase{"a large-enough preferred row ignores the type", 20, 23, 0, CONFIGURATION_FULL, 0},
        ChoiceCase{"the preferred row is a lower bound", 20, 23, 12, CONFIGURATION_ANY, 12},
        ChoiceCase{"a negative preferred row is row 0", 61, 23, -5, CONFIGURATION_ANY, 1},
        ChoiceCase{"528 bits at level 0: 66 codewords do not fit a compact count", 528, 0, 0,
                   CONFIGURATION_ANY, 7}));

TEST(ConfigurationChoiceFaults, StuffingIsCountedBeforeARowIsTaken) {
    // 30 zero bytes stuff to 50 six-bit codewords, more than 23x23's 48.
    EncodeOptions o;
    o.encoding = ENC_BINARY;
    o.errorCorrectionLevel = 0;
    // A six-bit codeword that begins with five zeros gets a stuffed 1 as its last bit and so
    // carries only five data bits. The 240 zero bits would fill 40 codewords unstuffed but take
    // about 48 this way, before the header. The expected compact row has eight-bit codewords,
    // which carry seven zeros each.
    const Symbol s = encode(std::string(30, '\0'), o);
    EXPECT_EQ(s.configuration(), CONFIGURATION_23X23_COMPACT);
}

// Runs of 0x00 and 0xFF stuff a bit into nearly every codeword, so their
// stuffed stream outgrows the room that their unstuffed bits leave.  Every
// symbol still keeps the check words of the rule, counted after stuffing.
TEST(ConfigurationChoiceFaults, StuffedRunsKeepTheCheckWordsOfTheRule) {
    const std::size_t lengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,  14,  15,  16,   17,  18,
                                   19, 20, 21, 23, 25, 28, 31, 32, 33, 36, 40, 42,  45,  48,  52,  57,  64,   71,
                                   80, 90, 100, 115, 134, 150, 175, 200, 250, 300, 400, 500, 640, 800, 1000, 1300};
    struct Way {
        const char* what;
        Compaction compaction;
        int16_t encoding;
    };
    const Way ways[] = {{"optimal", Compaction::Optimal, ENC_NORMAL},
                        {"exact", Compaction::Exact, ENC_NORMAL},
                        {"binary", Compaction::Optimal, ENC_BINARY}};
    for (const char byte : {'\x00', '\xFF'}) {
        for (const std::size_t length : lengths) {
            const std::string message(length, byte);
            for (const Way& way : ways) {
                for (int16_t level = 0; level <= 50; ++level) {
                    EncodeOptions o;
                    o.processTilde = false;
                    o.compaction = way.compaction;
                    o.encoding = way.encoding;
                    o.errorCorrectionLevel = level;
                    std::optional<Symbol> s;
                    try {
                        s.emplace(encode(message, o));
                    } catch (const Error& e) {
                        // Only the longest runs outgrow the largest symbol.
                        EXPECT_EQ(e.kind(), ErrorKind::MessageTooLong) << e.what();
                        EXPECT_GE(length, 500u) << way.what << ", " << length << " bytes " << int(byte & 0xFF)
                                                << " at " << level << "%: " << e.what();
                        continue;
                    }
                    const std::string shortfall = test::checkWordShortfall(*s, level);
                    EXPECT_TRUE(shortfall.empty()) << way.what << ", " << length << " bytes "
                                                   << int(byte & 0xFF) << ": " << shortfall;
                }
            }
        }
    }
}

// The cases, as the command line sizes them: each moves on to the
// next size that leaves the rule's check words.
TEST(ConfigurationChoiceFaults, StuffingTakesTheNextSize) {
    const struct {
        char byte;
        std::size_t length;
        int16_t level;
        int16_t row;
    } cases[] = {
        {'\x00', 134, 10, CONFIGURATION_45X45},  // was 41x41 with no check word
        {'\x00', 9, 0, CONFIGURATION_19X19},     // was 15x15 compact with none
        {'\xFF', 42, 5, CONFIGURATION_27X27},    // was 23x23 compact with none
    };
    for (const auto& c : cases) {
        EncodeOptions o;
        o.processTilde = false;
        o.errorCorrectionLevel = c.level;
        const Symbol s = encode(std::string(c.length, c.byte), o);
        EXPECT_EQ(s.configuration(), c.row) << c.length << " bytes at " << c.level << "%";
        EXPECT_EQ(test::checkWordShortfall(s, c.level), "");
    }
}

// Random messages of every kind, at random levels up to 50%: none is left fewer check
// words than the rule asks.
TEST(ConfigurationChoiceFaults, RandomMessagesKeepTheCheckWordsOfTheRule) {
    std::mt19937 random(20261230u);
    const std::string alphabets[] = {
        std::string("\x00\xFF\x01\xFE\x80\x7F", 6),
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz",
        "0123456789.,",
        std::string("A\x00\xFF 1a.@\r\n~|\xE9", 13),
    };
    EncodeResult result;  // one result for all: its storage is used again
    for (int i = 0; i < 100000; ++i) {
        const std::size_t length = 1 + random() % 120;
        const auto kind = random() % 5;  // 0-3 an alphabet, 4 any byte
        std::string message(length, '\0');
        for (char& ch : message) {
            if (kind == 4) {
                ch = static_cast<char>(random() & 0xFF);
            } else {
                const std::string& a = alphabets[kind];
                ch = a[random() % a.size()];
            }
        }
        EncodeOptions o;
        o.processTilde = false;
        o.errorCorrectionLevel = static_cast<int16_t>(random() % 51);
        o.compaction = random() % 2 ? Compaction::Optimal : Compaction::Exact;
        o.encoding = random() % 4 == 0 ? ENC_BINARY : ENC_NORMAL;
        try {
            encodeSymbolInto(message, o, result);
        } catch (const Error& e) {
            ASSERT_EQ(e.kind(), ErrorKind::MessageTooLong) << e.what();
            continue;
        }
        const std::string shortfall = test::checkWordShortfall(result, o.errorCorrectionLevel);
        ASSERT_TRUE(shortfall.empty()) << "message " << i << " (" << length << " bytes, kind " << kind << "): "
                                       << shortfall;
    }
}

// What the library says the rule asks of each row, against the rule worked
// out on its own; a row where the rule takes nothing asks every codeword.
TEST(ConfigurationChoice, CheckWordsAskedAreTheRules) {
    for (int16_t row = 0; row < CONFIGURATION_COUNT; ++row) {
        const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
        for (int16_t level = 0; level < 100; ++level) {
            const int32_t rule = test::ruleCheckWords(r, level);
            EXPECT_EQ(checkWordsAsked(row, level), rule < 0 ? r.codewords : rule) << "row " << row << ", " << level;
        }
    }
    EXPECT_EQ(checkWordsAsked(CONFIGURATION_15X15_COMPACT, 23), 7);  // 17 codewords, 60 bits in 10 of them
    EXPECT_THROW((void)checkWordsAsked(36, 23), Error);
    EXPECT_THROW((void)checkWordsAsked(0, 100), Error);
}

TEST(ConfigurationChoiceFaults, ForcedRowMayKeepFewerCheckWords) {
    EncodeOptions o;
    // With automatic choice off, only the preferred row is tried, here the default row 0. The 23%
    // level is not enforced on it, or 80 bits would already be refused.
    o.autoConfigurate = false;
    // 80 bits make 14 codewords: three check words left in 15x15 compact.
    EXPECT_EQ(selectConfiguration(alternating(80), o), 0);
    // 102 bits make 17 codewords, all that 15x15 compact holds: no check
    // word is left, and the row is still taken.
    EXPECT_EQ(selectConfiguration(alternating(102), o), 0);
    // One bit more needs an 18th codeword.
    EXPECT_THROW((void)selectConfiguration(alternating(103), o), Error);
}

// A stream of n zero bits: every codeword size stuffs a bit into each word.
Bitstring zeros(std::size_t n) {
    Bitstring bs;
    for (std::size_t i = 0; i < n; ++i) bs.append(0u, 1);
    return bs;
}

struct RefusalCase {
    const char* what;
    std::size_t bits;
    int16_t preferred;
    bool autoConfigurate;
    int16_t type;
    bool readerInit;
    ErrorKind kind;
    const char* mentions;
    int16_t level = 23;
    Bitstring (*stream)(std::size_t) = alternating;
};

TEST(ConfigurationChoiceFaults, RefusesWhatCannotBeRead) {
    const RefusalCase cases[] = {
        {"too long for every row", 20000, 0, true, CONFIGURATION_ANY, false, ErrorKind::MessageTooLong, "151x151"},
        {"too long for every compact row", 700, 0, true, CONFIGURATION_COMPACT, false, ErrorKind::MessageTooLong,
         "27x27 compact"},
        {"forced row too small", 200, 0, false, CONFIGURATION_ANY, false, ErrorKind::MessageTooLong,
         "15x15 compact"},
        {"forced compact row beyond the 6-bit count", 528, 6, false, CONFIGURATION_ANY, false,
         ErrorKind::MessageTooLong, "count", 0},
        {"forced reader-initialisation row outside the allowed sizes", 40, 2, false, CONFIGURATION_ANY, true,
         ErrorKind::InvalidArgument, "reader initialisation"},
        // 520 bits are within 27x27 compact's 584 at level 0, but their 65
        // codewords are beyond the compact count.
        {"compact only, beyond the compact count", 520, 0, true, CONFIGURATION_COMPACT, false,
         ErrorKind::MessageTooLong, "65 data codewords are more than the 64 that the mode message of 27x27 compact",
         0},
        // 443 bits are 27x27 compact's capacity at 23%, but stuffed they make
        // 64 codewords of 8 bits where the rule takes 56.
        {"compact only, too long once stuffed", 443, 0, true, CONFIGURATION_COMPACT, false,
         ErrorKind::MessageTooLong,
         "443 data bits make 64 codewords of 8 bits with bit stuffing, more than the 56 that 27x27 compact takes",
         23, zeros},
    };
    for (const RefusalCase& c : cases) {
        EncodeOptions o;
        o.errorCorrectionLevel = c.level;
        o.preferredConfiguration = c.preferred;
        o.autoConfigurate = c.autoConfigurate;
        o.configurationType = c.type;
        o.readerInitialization = c.readerInit;
        try {
            selectConfiguration(c.stream(c.bits), o);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(ConfigurationChoiceFaults, TooLongNamesTheFigures) {
    try {
        // Default options mean level 23, any type and row 0 as the lower bound, so the search runs
        // through to the largest row, which the message names.
        selectConfiguration(alternating(20000), {});
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "message too long: 20000 data bits need more than the 15338-bit capacity of 151x151 at 23% "
                     "error correction");
    }
}

TEST(ConfigurationChoiceFaults, ReaderInitialisationAvoidsRowsWhereTheFlagIsUnreadable) {
    EncodeOptions o;
    o.readerInitialization = true;
    const Symbol s = encode("HELLO WORLD 1234", o);
    // The reader-initialisation flag shares bits with the codeword count in the mode message. A
    // row is usable only where that count leaves the flag's bit free.
    EXPECT_NE(s.configuration(), CONFIGURATION_19X19_COMPACT);
    EXPECT_EQ(s.configuration(), CONFIGURATION_23X23);

    // Beyond 22 layers the search stops: the flag would be part of the count.
    o.preferredConfiguration = CONFIGURATION_113X113;
    // 113x113 has 23 layers, and the preferred row is a lower bound. Every row left to the search
    // is therefore past the limit, even for one letter.
    EXPECT_THROW(encode("A", o), Error);
}

TEST(PipelineSettings, OutOfRangeSettingsAreInvalidArguments) {
    // Takes the options by value and returns the kind of the error, so each setting can be checked
    // in one line.
    auto kindOf = [](EncodeOptions o) {
        try {
            encode("AZTEC", o);
        } catch (const Error& e) {
            return e.kind();
        }
        return ErrorKind::Io;  // no error: never expected here
    };
    EncodeOptions level;
    // Each of the three values lies just outside its range: 100% leaves no room for data, the 36
    // rows are numbered 0 to 35, and a Rune ends at 255.
    level.errorCorrectionLevel = 100;
    EncodeOptions preferred;
    preferred.preferredConfiguration = 36;
    EncodeOptions rune;
    rune.rune = 256;
    EXPECT_EQ(kindOf(level), ErrorKind::InvalidArgument);
    EXPECT_EQ(kindOf(preferred), ErrorKind::InvalidArgument);
    EXPECT_EQ(kindOf(rune), ErrorKind::InvalidArgument);
}

TEST(PipelineSettings, EmptyMessage) {
    try {
        encode("");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::EmptyMessage);
    }
    // The structured-append header alone is something to encode.
    EncodeOptions o;
    // With the header enabled the data stream is no longer empty, although the message still is.
    o.structuredAppend.enabled = true;
    EXPECT_NO_THROW(encode("", o));
}

TEST(Pipeline, DefaultMessage) {
    const Symbol s = encode("AZTEC TEST");
    EXPECT_EQ(s.configuration(), CONFIGURATION_15X15_COMPACT);
    EXPECT_EQ(s.size(), 15);
    EXPECT_EQ(s.dataCodewords(), 9);  // 50 bits in 6-bit codewords, the last padded
    const EncodeResult& r = s.stages();
    // Ten characters, the space included, take 5 bits each in upper case. The 50 bits need 9
    // six-bit codewords, which leaves 8 of the row's 17 for checking.
    EXPECT_EQ(r.dataBits.size(), 50u);
    EXPECT_EQ(r.codewords.size(), 17u);
    // The arguments are one layer, 9 data codewords, compact, and -1 for no Rune.
    EXPECT_EQ(r.modeMessage, getModeMessage(1, 9, true, -1));
    // Middle module and the top-left orientation mark.
    EXPECT_TRUE(s.isDark(7, 7));
    EXPECT_TRUE(s.isDark(2, 2));
    EXPECT_FALSE(s.isDark(4, 7));  // finder ring 3
}

// The symbol's summary is the row of the table it was built in.
TEST(Pipeline, SymbolInfoStatesTheRow) {
    // The rows cover compact and full symbols and each codeword size: 6 bits for up to 2 layers, 8
    // for up to 8, 10 for up to 22 and 12 above.
    const struct {
        int16_t row;
        bool compact;
        int16_t layers, codewordBits;
    } cases[] = {
        {CONFIGURATION_15X15_COMPACT, true, 1, 6},
        {CONFIGURATION_23X23_COMPACT, true, 3, 8},
        {CONFIGURATION_31X31, false, 4, 8},
        {CONFIGURATION_67X67, false, 12, 10},
        {CONFIGURATION_131X131, false, 27, 12},
    };
    for (const auto& c : cases) {
        EncodeOptions o;
        o.preferredConfiguration = c.row;
        // Switching the automatic choice off ties the short message to exactly the row under test.
        o.autoConfigurate = false;
        const Symbol s = encode("Kestrin 12", o);
        const SymbolInfo i = s.info();
        EXPECT_EQ(i.row, c.row);
        EXPECT_EQ(i.compact, c.compact) << "row " << c.row;
        EXPECT_EQ(i.layers, c.layers) << "row " << c.row;
        EXPECT_EQ(i.codewordBits, c.codewordBits) << "row " << c.row;
        EXPECT_EQ(i.dataCodewords, s.stages().dataCodewords) << "row " << c.row;
    }
    EXPECT_EQ(encode("AZTEC TEST").info().dataCodewords, 9);

    EncodeOptions rune;
    rune.rune = 7;
    const SymbolInfo r = encode("", rune).info();
    // A Rune is not built from a table row. It has no data layers, so the layer and codeword
    // figures are zero.
    EXPECT_EQ(r.row, -1);
    EXPECT_TRUE(r.compact);
    EXPECT_EQ(r.layers, 0);
    EXPECT_EQ(r.codewordBits, 0);
    EXPECT_EQ(r.dataCodewords, 0);
}

TEST(Pipeline, CheckWordsFillTheRowAndTheLayerStreamIsTheirBits) {
    EncodeOptions o;
    o.preferredConfiguration = CONFIGURATION_37X37;
    const Symbol s = encode("Kestrin 123", o);
    EXPECT_EQ(s.configuration(), CONFIGURATION_37X37);
    // Index 8 is the row of 37x37. The short message fills only a few codewords, and the count
    // still equals the whole row because check words take up the rest.
    EXPECT_EQ(static_cast<int>(s.stages().codewords.size()), symbolConfigs()[8].codewords);
    EXPECT_EQ(s.size(), 37);
}

// The pipeline places straight from its own stages and copies the fixed
// patterns of a size; the result is what the public members make of the same
// stages, for every row.
TEST(Pipeline, MatrixIsTheStagesPlacedByThePublicMembers) {
    for (int16_t row = 0; row < CONFIGURATION_COUNT; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EncodeOptions o;
        o.preferredConfiguration = row;
        o.autoConfigurate = false;
        // The same short message is forced into each row, so it has to fit the smallest one, 15x15
        // compact.
        const Symbol s = encode("Kestrin 12", o);
        const EncodeResult& r = s.stages();
        const ConfigRow& c = symbolConfigs()[static_cast<std::size_t>(row)];
        const bool compact = isCompactConfiguration(row);

        Bitmap expected;
        // The cells are freed after initBitmap and the fixed patterns are added one by one. The
        // comparison with fresh below then shows that initBitmap alone already produces all of
        // them.
        expected.initBitmap(c.width, c.height, compact);
        for (int16_t y = expected.MinY(); y <= expected.MaxY(); ++y)
            for (int16_t x = expected.MinX(); x <= expected.MaxX(); ++x) expected.setBit(x, y, CELL_FREE);
        expected.addFinder();
        expected.addOrientationBits();
        // Only full-range symbols have the reference grid.
        if (!compact) expected.addGrids();
        Bitmap fresh;
        fresh.initBitmap(c.width, c.height, compact);
        // Checked before any message bits are placed, so a wrong fixed pattern is not mistaken for
        // a placement error.
        ASSERT_EQ(fresh, expected);

        // A local copy, because the stages are const and have to stay as the encoder left them.
        Bitstring mode = r.modeMessage;
        expected.placeModeMessage(mode, compact);
        Bitstring stream;
        // The stages hold each codeword as a number. Writing it with the row's own codeword size,
        // 6 to 12 bits, keeps its leading zeros, and without them the bits that follow would
        // shift.
        for (int16_t w : r.codewords) stream.append(static_cast<uint16_t>(w), static_cast<unsigned>(c.codewordSize));
        expected.placeDominos(stream, compact);
        EXPECT_EQ(s.bitmap(), expected);
    }
}

// Every stage of a symbol against a fresh encodeSymbol of the same message.
void expectFreshStages(const Symbol& s, std::string_view message, const EncodeOptions& o) {
    // Encodes the message once more and compares stage by stage, so a failure names the stage that
    // differs. Message and options must be those the symbol was made from.
    const EncodeResult fresh = encodeSymbol(message, o);
    const EncodeResult& r = s.stages();
    EXPECT_EQ(r.bitmap, fresh.bitmap);
    EXPECT_EQ(r.selectedConfiguration, fresh.selectedConfiguration);
    EXPECT_EQ(r.controlChars, fresh.controlChars);
    EXPECT_EQ(r.dataBits, fresh.dataBits);
    EXPECT_EQ(r.codewords, fresh.codewords);
    EXPECT_EQ(r.dataCodewords, fresh.dataCodewords);
    EXPECT_EQ(r.modeMessage, fresh.modeMessage);
}

// fails marks input that encode must refuse. It defaults to false, so ordinary cases leave it out.
struct ReuseCase {
    const char* what;
    std::string message;
    EncodeOptions options;
    bool fails = false;
};

std::vector<ReuseCase> reuseCases() {
    EncodeOptions rune;
    rune.rune = 17;
    EncodeOptions binary;
    binary.encoding = ENC_BINARY;
    EncodeOptions exact;
    exact.compaction = Compaction::Exact;
    EncodeOptions marked;  // escapes leave markers behind
    marked.processTilde = true;
    EncodeOptions full;
    full.configurationType = CONFIGURATION_FULL;
    EncodeOptions tooSmall;  // a row that cannot hold the message: an error
    tooSmall.autoConfigurate = false;
    // The order matters: large results come before small ones, and failures sit between successes,
    // so leftovers have a chance to show. The bytes case passes its length, 13, because a zero
    // byte inside would otherwise end the string early.
    std::vector<ReuseCase> cases = {
        {"a large symbol", std::string(1800, '7'), {}},
        {"a short text", "AZTEC TEST", {}},
        {"a Rune", "", rune},
        {"bytes", std::string("\x01\xFF\x80 binary \x00\x7F", 13), binary},
        {"a row too small", std::string(400, 'x'), tooSmall, true},
        {"the exact encoder", "https://example.com/a?b=c", exact},
        {"escapes", "~1~E000026 text", marked},
        {"full range", "Hello, World!", full},
        {"a large one", std::string(3000, '1'), {}},
        {"too long for any symbol", std::string(40000, 'q'), {}, true},
    };
    return cases;
}

// Results of symbols that are gone are used again for the next ones: what
// an earlier symbol left in them (a larger matrix, more codewords, markers,
// a Rune's mode message, a failed encode) never shows in a later one.
TEST(Pipeline, ReusedResultsHoldOnlyTheirOwnSymbol) {
    const std::vector<ReuseCase> cases = reuseCases();
    // The second round runs the list backwards, which gives each case a different predecessor.
    for (int round = 0; round < 2; ++round) {
        std::optional<Symbol> kept;  // one symbol alive across the next encodes
        // Holds copies of the message and options behind kept, since c refers to another case by
        // the time kept is checked again.
        std::optional<std::pair<std::string, EncodeOptions>> keptFrom;
        for (std::size_t k = 0; k < cases.size(); ++k) {
            // Forwards, then backwards.
            const ReuseCase& c = cases[round == 0 ? k : cases.size() - 1 - k];
            SCOPED_TRACE(c.what);
            // The refused encode is still run, so the next symbol follows directly on a failure.
            if (c.fails) {
                EXPECT_THROW(encode(c.message, c.options), Error);
                continue;
            }
            const Symbol s = encode(c.message, c.options);
            expectFreshStages(s, c.message, c.options);
            // While a symbol is alive its result must not be handed to a later encode. This check
            // would show it being overwritten.
            if (kept) {
                const auto& [message, options] = *keptFrom;
                expectFreshStages(*kept, message, options);
            }
            // Every third position replaces the kept symbol, which ends the previous one between
            // encodes. A failing case never gets here, so kept is still empty after the first step
            // of the backward round.
            if (k % 3 == 0) {
                kept = s;
                keptFrom.emplace(c.message, c.options);
            }
        }
    }
}

// A symbol may outlive the thread that made it, and end in another thread.
TEST(Pipeline, SymbolsOutliveTheThreadThatMadeThem) {
    const std::vector<ReuseCase> cases = reuseCases();
    // Sized in advance, so each thread works on its own element and the vector never reallocates.
    // Failing cases leave their element empty.
    std::vector<std::optional<Symbol>> made(cases.size());
    std::thread maker([&] {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            if (!cases[k].fails) made[k] = encode(cases[k].message, cases[k].options);
        }
    });
    // After the join the making thread is gone, and its writes to made are visible here.
    maker.join();
    std::vector<std::thread> enders;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        if (!made[k]) continue;
        // Runs before the thread for k is started, because that thread empties made[k].
        expectFreshStages(*made[k], cases[k].message, cases[k].options);
        // Each ends in a thread of its own, which encodes once more first.
        enders.emplace_back([&, k] {
            const Symbol again = encode(cases[k].message, cases[k].options);
            if (!(again.bitmap() == made[k]->bitmap())) ADD_FAILURE() << cases[k].what;
            // The symbol ends in this thread, after the comparison that still needs it.
            made[k].reset();
        });
    }
    // A std::thread that is still joinable when destroyed terminates the program, so each one is
    // joined.
    for (std::thread& t : enders) t.join();
}

TEST(Pipeline, Rune) {
    EncodeOptions o;
    o.rune = 0;
    const Symbol s = encode("", o);
    EXPECT_TRUE(s.isRune());
    EXPECT_EQ(s.size(), 13);
    // The 28 bits are seven groups of four: two for the value and five for checking. For value 0
    // they are all zero, and inverting every other bit gives the 1010 pattern.
    EXPECT_EQ(s.stages().modeMessage.m_value(), "1010101010101010101010101010");
    // Columns run from 0 to 12, so 13 is the first one outside.
    EXPECT_THROW(s.isDark(13, 0), Error);
    Bitmap expected;
    expected.initBitmap(14, 14, true);
    Bitstring mode = s.stages().modeMessage;
    // No placeDominos call follows, since a Rune carries its value in the mode message alone.
    expected.placeModeMessage(mode, true);
    EXPECT_EQ(s.bitmap(), expected);

    // A Rune reads none of the message settings.
    o.errorCorrectionLevel = 100;
    o.preferredConfiguration = 40;
    EXPECT_NO_THROW(encode("", o));
}

}  // namespace
}  // namespace kestrin

namespace {

// Encodes when its thread ends, from among the thread's own destructors.
struct EncodesAtThreadExit {
    std::optional<kestrin::Symbol>* out = nullptr;
    ~EncodesAtThreadExit() {
        if (out != nullptr) *out = kestrin::encode("AT THREAD EXIT", {});
    }
};

}  // namespace

// An encode run by a thread_local destructor: after the thread's result
// pool is gone (the holder was made before the first encode), while it is
// still there (made after), and in a thread that never encoded before.
// Each gives the whole symbol, which outlives its thread; under the
// sanitizers a result left in a destroyed pool shows as a leak.
TEST(Pipeline, AnEncodeDuringThreadExitGivesAWholeSymbol) {
    using kestrin::Symbol;
    const Symbol expected = kestrin::encode("AT THREAD EXIT", {});
    enum class Order { HolderBeforeThePool, PoolBeforeTheHolder, NoEncodeBefore };
    for (const Order order : {Order::HolderBeforeThePool, Order::PoolBeforeTheHolder, Order::NoEncodeBefore}) {
        std::optional<Symbol> got;
        std::thread([&] {
            if (order == Order::PoolBeforeTheHolder) (void)kestrin::encode("FIRST", {});
            thread_local EncodesAtThreadExit holder;
            holder.out = &got;
            if (order == Order::HolderBeforeThePool) (void)kestrin::encode("SECOND", {});
        }).join();
        const int which = static_cast<int>(order);
        ASSERT_TRUE(got.has_value()) << which;
        ASSERT_EQ(got->size(), expected.size()) << which;
        for (int y = 0; y < expected.size(); ++y) {
            for (int x = 0; x < expected.size(); ++x) {
                ASSERT_EQ(got->isDark(x, y), expected.isDark(x, y)) << which << " at " << x << "," << y;
            }
        }
    }
}
