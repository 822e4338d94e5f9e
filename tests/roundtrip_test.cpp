// Round trips through a real decoder: every symbol of a generated corpus is
// rendered, read back in-process with zxing-cpp, and the decoded bytes must
// equal the message.
//
// Known faults of zxing-cpp 1.4 that the checks allow for, without bending the
// encoder to them (tests/wasm_decode_test.cpp reads these cases with a newer
// reader):
//  - in symbols of 23 or more layers the ones-padding of the last codeword can
//    come back as up to 31 junk bytes after the message: there the decoded
//    bytes must start with the message and may carry at most 31 bytes more;
//  - FNC1 and a literal GS (29) both come back as GS, and either one at the
//    very start (or after one letter or two digits) is taken for the GS1/AIM
//    flag and dropped: literal GS is kept out of the first bytes here;
//  - it reads no Runes;
//  - a structured-append set of one reads as "1 of 0".
//
// Each group prints its figures, and the whole program prints the totals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kestrin/encoder/pipeline.h"
#include "kestrin/kestrin.h"
#include "support/decode.h"

namespace kestrin {
namespace {

using test::Decoded;
using test::ModuleMatrix;

// ---- figures ----------------------------------------------------------------

struct Tally {
    int decoded = 0;
    int total = 0;
};

std::map<std::string, Tally>& tallies() {
    static std::map<std::string, Tally> t;
    return t;
}

class TotalsPrinter : public ::testing::Environment {
public:
    void TearDown() override {
        Tally all;
        for (const auto& [name, t] : tallies()) {
            all.decoded += t.decoded;
            all.total += t.total;
        }
        if (all.total == 0) return;
        std::cout << "[ round trip ] total: " << all.decoded << "/" << all.total
                  << " symbols decoded to the message (zxing-cpp 1.4)\n";
    }
};
[[maybe_unused]] const auto* const totalsPrinter = ::testing::AddGlobalTestEnvironment(new TotalsPrinter);

// One group of round trips: counts, and prints its line when it ends.
class Group {
public:
    explicit Group(std::string name) : name_(std::move(name)) {}
    ~Group() {
        tallies()[name_] = tally_;
        std::cout << "[ round trip ] " << name_ << ": " << tally_.decoded << "/" << tally_.total << " decoded";
        if (trailing_) std::cout << " (" << trailing_ << " with trailing bytes after the message)";
        std::cout << "\n";
    }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    void count(bool decoded, bool trailingBytes = false) {
        ++tally_.total;
        if (decoded) ++tally_.decoded;
        if (trailingBytes) ++trailing_;
    }

private:
    std::string name_;
    Tally tally_;
    int trailing_ = 0;
};

// ---- the check ---------------------------------------------------------------

int layersOf(const Symbol& s) {
    return s.isRune() ? 0 : symbolConfigs()[static_cast<std::size_t>(s.configuration())].layers;
}

// The decoded bytes against the message, with the trailing-junk allowance of
// zxing-cpp 1.4 in symbols of 23 layers or more.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want, int layers) {
    if (got == want) return ::testing::AssertionSuccess();
    if (layers >= 23 && got.size() > want.size() && got.size() - want.size() <= 31 &&
        got.compare(0, want.size(), want) == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "decoded " << got.size() << " bytes [" << test::hexBytes(got)
                                         << "], expected " << want.size() << " bytes [" << test::hexBytes(want)
                                         << "]";
}

std::string describe(const EncodeOptions& o) {
    std::string s = "encoding " + std::to_string(o.encoding) + ", level " + std::to_string(o.errorCorrectionLevel) +
                    ", preferred " + std::to_string(o.preferredConfiguration) +
                    (o.autoConfigurate ? "" : " (forced)") + ", type " + std::to_string(o.configurationType);
    if (!o.processTilde) s += ", no tilde";
    if (o.useBinary) s += ", CodeBinary of " + std::to_string(o.codeBinary.count());
    if (o.readerInitialization) s += ", reader init";
    if (o.structuredAppend.enabled) {
        s += ", append " + std::to_string(o.structuredAppend.index) + " of " +
             std::to_string(o.structuredAppend.counter) + " id '" + o.structuredAppend.fileId + "'";
    }
    return s;
}

struct Outcome {
    Symbol symbol;
    Decoded decoded;
};

// Encodes, renders, decodes and compares with `expected`; counts the result
// in the group and records a failure with the whole case.
Outcome roundTrip(Group& group, std::string_view message, const EncodeOptions& options, const std::string& expected) {
    Symbol symbol = encode(message, options);
    Decoded d = test::decode(symbol);
    const auto same = d.ok ? sameBytes(d.bytes, expected, layersOf(symbol)) : ::testing::AssertionFailure()
                                                                                  << "not decoded: " << d.error;
    group.count(static_cast<bool>(same), d.ok && d.bytes.size() > expected.size());
    EXPECT_TRUE(same) << "message of " << message.size() << " bytes [" << test::hexBytes(std::string(message))
                      << "]; " << describe(options) << "; symbol row " << symbol.configuration() << " ("
                      << configurationName(symbol.configuration()) << "), " << symbol.dataCodewords()
                      << " data codewords";
    return {std::move(symbol), std::move(d)};
}

Outcome roundTrip(Group& group, std::string_view message, const EncodeOptions& options = {}) {
    return roundTrip(group, message, options, std::string(message));
}

EncodeOptions plain() {
    EncodeOptions o;
    o.processTilde = false;
    return o;
}

EncodeOptions binary() {
    EncodeOptions o = plain();
    o.encoding = ENC_BINARY;
    return o;
}

// Deterministic text of n characters drawn from `alphabet`.
std::string generated(std::size_t n, std::string_view alphabet, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s(n, ' ');
    for (char& c : s) c = alphabet[pick(rng)];
    return s;
}

std::string allBytes() {
    std::string s(256, '\0');
    for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(i);
    return s;
}

// n random bytes, with no GS among the first three (the reader would take it
// for the GS1/AIM flag, see the header).
std::string randomBytes(std::size_t n, uint32_t seed) {
    std::string s = generated(n, allBytes(), seed);
    for (std::size_t i = 0; i < 3 && i < s.size(); ++i)
        if (s[i] == '\x1d') s[i] = '\x1e';
    return s;
}

// ---- configurations ---------------------------------------------------------

// Texts whose data stream grows with every character, so that a length can be
// searched for each row.
std::string lengthText(int16_t row, std::size_t n) {
    static const std::string_view kinds[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ ", "0123456789",
                                             "the quick brown fox jumps over a lazy dog "};
    const std::string_view k = kinds[static_cast<std::size_t>(row) % 3];
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = k[i % k.size()];
    return s;
}

int16_t rowFor(const std::string& text, const EncodeOptions& o) {
    ControlChars marks;
    return selectConfiguration(encodeData(text, o, marks), o);
}

// The shortest length text of `row`'s kind that the search puts in `row`.
std::string reachByLength(int16_t row, const EncodeOptions& o) {
    std::size_t lo = 1, hi = 6000;  // hi: more than the largest symbol holds
    while (lo < hi) {               // smallest length whose row is >= row
        const std::size_t mid = (lo + hi) / 2;
        int16_t r = -1;
        try {
            r = rowFor(lengthText(row, mid), o);
        } catch (const Error&) {
            r = CONFIGURATION_COUNT;  // too long for every row
        }
        if (r >= row) hi = mid; else lo = mid + 1;
    }
    return lengthText(row, lo);
}

TEST(RoundTripConfigurations, EveryRowReachedByLength) {
    Group group("configurations by length");
    const EncodeOptions o = plain();
    for (int16_t row = 0; row < CONFIGURATION_COUNT; ++row) {
        const std::string text = reachByLength(row, o);
        const Outcome out = roundTrip(group, text, o);
        EXPECT_EQ(out.symbol.configuration(), row) << "a text of " << text.size() << " characters";
        EXPECT_EQ(out.symbol.size(), symbolConfigs()[static_cast<std::size_t>(row)].width);
    }
}

TEST(RoundTripConfigurations, EveryRowForced) {
    Group group("configurations forced");
    for (int16_t row = 0; row < CONFIGURATION_COUNT; ++row) {
        // About half the row's byte capacity, bytes of every kind.
        EncodeOptions o = binary();
        o.preferredConfiguration = row;
        o.autoConfigurate = false;
        const auto n = static_cast<std::size_t>(std::max<int>(1, symbolConfigs()[static_cast<std::size_t>(row)].bytes / 2));
        const std::string message = randomBytes(n, 1000u + static_cast<uint32_t>(row));
        const Outcome out = roundTrip(group, message, o);
        EXPECT_EQ(out.symbol.configuration(), row);
    }
}

TEST(RoundTripConfigurations, PreferredRowIsALowerBound) {
    Group group("preferred row as lower bound");
    for (int16_t row : {int16_t{4}, int16_t{12}, int16_t{26}}) {
        EncodeOptions o = plain();
        o.preferredConfiguration = row;
        const Outcome out = roundTrip(group, "SHORT", o);
        EXPECT_EQ(out.symbol.configuration(), row);
    }
}

// A forced row that holds the data with fewer check words than the level asks.
TEST(RoundTripConfigurations, ForcedRowWithFewCheckWords) {
    Group group("forced row, few check words");
    EncodeOptions o = plain();
    o.autoConfigurate = false;
    const Outcome out = roundTrip(group, "ABCDEFGHIJKLMNOP", o);  // 80 bits in 102
    EXPECT_EQ(out.symbol.configuration(), CONFIGURATION_15X15_COMPACT);
}

TEST(RoundTripConfigurations, EachConfigurationType) {
    Group group("configuration types");
    struct Case {
        int16_t type;
        int16_t row;  // reached by length
    };
    const Case cases[] = {
        {CONFIGURATION_COMPACT, CONFIGURATION_15X15_COMPACT}, {CONFIGURATION_COMPACT, CONFIGURATION_19X19_COMPACT},
        {CONFIGURATION_COMPACT, CONFIGURATION_23X23_COMPACT}, {CONFIGURATION_COMPACT, CONFIGURATION_27X27_COMPACT},
        {CONFIGURATION_FULL, CONFIGURATION_19X19},            {CONFIGURATION_FULL, CONFIGURATION_23X23},
        {CONFIGURATION_FULL, CONFIGURATION_27X27},            {CONFIGURATION_FULL, CONFIGURATION_31X31},
        {CONFIGURATION_FULL, CONFIGURATION_83X83},
    };
    for (const Case& c : cases) {
        EncodeOptions o = plain();
        o.configurationType = c.type;
        const std::string text = reachByLength(c.row, o);
        EXPECT_EQ(roundTrip(group, text, o).symbol.configuration(), c.row)
            << "type " << c.type << ", " << text.size() << " characters";
    }
    // The default preferred row 0 is compact and used when large enough, even
    // for the full-range type.
    EncodeOptions o = plain();
    o.configurationType = CONFIGURATION_FULL;
    EXPECT_EQ(roundTrip(group, "ABCD", o).symbol.configuration(), CONFIGURATION_15X15_COMPACT);
}

TEST(RoundTripConfigurations, ErrorCorrectionLevels) {
    Group group("error-correction levels");
    for (int16_t level : {int16_t{0}, int16_t{10}, int16_t{23}, int16_t{50}, int16_t{90}}) {
        for (std::size_t n : {std::size_t{3}, std::size_t{40}, std::size_t{250}}) {
            EncodeOptions o = plain();
            o.errorCorrectionLevel = level;
            roundTrip(group, generated(n, "Aztec Code 24778, level check. ", 11u + n), o);
        }
    }
}

// Data that makes bit stuffing work hard (runs of zeros and ones at every
// codeword size), and the compact limit of 64 data codewords near 27x27.
TEST(RoundTripConfigurations, StuffingAndLimits) {
    Group group("bit stuffing and limits");
    for (int16_t level : {int16_t{0}, int16_t{23}}) {
        for (std::size_t n : {std::size_t{30}, std::size_t{60}, std::size_t{200}, std::size_t{1200}}) {
            for (char fill : {'\0', '\xff'}) {
                EncodeOptions o = binary();
                o.errorCorrectionLevel = level;
                roundTrip(group, std::string(n, fill), o);
            }
        }
    }
    for (std::size_t n = 56; n <= 72; n += 2) {
        EncodeOptions o = binary();
        o.errorCorrectionLevel = 0;
        const Outcome out = roundTrip(group, randomBytes(n, 50u + static_cast<uint32_t>(n)), o);
        if (isCompactConfiguration(out.symbol.configuration())) {
            EXPECT_LE(out.symbol.dataCodewords(), 64) << n << " bytes in row " << out.symbol.configuration();
        }
    }
}

// ---- character modes ----------------------------------------------------------

TEST(RoundTripText, ModeTransitions) {
    Group group("mode transitions");
    const std::string messages[] = {
        "AZTEC TEST",
        "Test",
        "abcDEF",
        "12AB",
        "12ABC",
        "A 1",
        "A.",
        "1!",
        "A\rB",
        "A\r\nB",
        "a. b, c: d",
        "lower UPPER lower",
        "@\\^_`|~\x7f",
        "A@B",
        "a@b",
        "@abc",
        "@123",
        "12@34",
        "12ab34",
        "ab12cd",
        "1a",
        "1A2B3C",
        "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x1b\x1c\x1e\x1f",
        "!\"#$%&'()*+,-./:;<=>?[]{}",
        "12.50, 3.75. 1 000",
        "A!a!1!@!",
        "caf\xe9 CR\xe8ME 12\xb0",
        "\xe9\xe8\xe7\xe0",
        "DIGITS 0123456789 then lower text and MORE UPPER",
        "Hello, World! 2024-06-01 10:30 <tag> {json: [1,2]}",
        " ",
        "0",
        "   leading and trailing spaces   ",
    };
    for (const std::string& m : messages) roundTrip(group, m, plain());
}

TEST(RoundTripText, GeneratedMixedTexts) {
    Group group("generated mixed texts");
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ,.!?:;@\\^_|~\r\n\t$%&*()[]{}+-=/#'\"\x7f\xe9\xfc";
    for (uint32_t seed = 0; seed < 24; ++seed) {
        const std::size_t n = 1 + (seed * 37) % 400;
        roundTrip(group, generated(n, alphabet, seed), plain());
    }
}

// Every byte in text mode, each on its own between letters (a GS only after
// two letters, see the header) and all together.
TEST(RoundTripText, EveryByte) {
    Group group("bytes 0-255, text encoding");
    for (int b = 0; b < 256; ++b) {
        std::string m = "XYZ";
        m += static_cast<char>(b);
        m += "z1";
        roundTrip(group, m, plain());
    }
    roundTrip(group, allBytes(), plain());
}

TEST(RoundTripBinary, ShortAndLongCounts) {
    Group group("binary encoding");
    const std::string every = allBytes();
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{30}, std::size_t{31}, std::size_t{32},
                          std::size_t{33}, std::size_t{100}, std::size_t{256}, std::size_t{1000}}) {
        std::string m;
        while (m.size() < n) m += every.substr(0, n - m.size());
        roundTrip(group, m, binary());
    }
    // The longest run one count can state, 31 + 2047 bytes, at a low level so
    // that it fits the largest symbol.
    EncodeOptions o = binary();
    o.errorCorrectionLevel = 5;
    roundTrip(group, randomBytes(31 + 2047, 99u), o);
}

TEST(RoundTripBinary, CodeBinary) {
    Group group("CodeBinary");
    std::vector<int16_t> codes;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        const int v = (i * 73 + 5) % 256;
        codes.push_back(static_cast<int16_t>(v));
        expected += static_cast<char>(v);
    }
    EncodeOptions o = plain();
    o.useBinary = true;
    o.codeBinary = CodeArray(codes);
    roundTrip(group, "ignored text", o, expected);  // text encoder over the codes
    o.encoding = ENC_BINARY;
    roundTrip(group, "ignored text", o, expected);  // one binary run
}

// ---- function characters ------------------------------------------------------

TEST(RoundTripEscapes, Fnc1AndEci) {
    Group group("FNC1 and ECI escapes");
    struct Case {
        const char* message;       // with tilde escapes
        std::string bytes;         // what the reader returns
        const char* symbology;     // its symbology identifier (zxing-cpp 1.4 keeps ]z0 with ECIs)
        const char* text;          // ECI-aware text, "" = not checked
    };
    const Case cases[] = {
        // FNC1 first: the GS1 flag, not data.
        {"~F0103453120000011", "0103453120000011", "]z1", ""},
        // After one letter: the AIM flag.
        {"A~FBC", "ABC", "]z2", ""},
        // Later: a GS separator.
        {"~F10ABC~F2112", "10ABC\x1d" "2112", "]z1", ""},
        {"ABC~FDEF", "ABC\x1d" "DEF", "]z0", ""},
        {"12345~F678", "12345\x1d" "678", "]z0", ""},
        // ECIs: the switch is not data; the text follows the character set.
        {"~E000026\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "]z0", "\xc3\xa9t\xc3\xa9"},
        {"ABC~E000003\xe9", "ABC\xe9", "]z0", "ABC\xc3\xa9"},
        {"~E000007\xb0\xb1", "\xb0\xb1", "]z0", "\xd0\x90\xd0\x91"},  // ISO-8859-5 Cyrillic
        {"12~E00002634", "1234", "]z0", "1234"},
        {"~E000026A~E000003B", "AB", "]z0", "AB"},
        // Literal tilde and decimal bytes.
        {"A~~B~d065~D255", "A~BA\xff", "]z0", ""},
    };
    for (const Case& c : cases) {
        const Outcome out = roundTrip(group, c.message, EncodeOptions{}, c.bytes);
        if (!out.decoded.ok) continue;
        EXPECT_EQ(out.decoded.symbologyIdentifier, c.symbology) << c.message;
        if (*c.text) {
            EXPECT_EQ(out.decoded.text, c.text) << c.message;
        }
        EXPECT_EQ(out.decoded.hasECI, std::string(c.message).find("~E") != std::string::npos) << c.message;
    }
}

// ---- structured append and reader initialisation -------------------------------

TEST(RoundTripHeaders, StructuredAppend) {
    Group group("structured append");
    struct Case {
        const char* message;
        const char* fileId;
        int16_t index;
        int16_t counter;
        int16_t encoding;
    };
    const Case cases[] = {
        {"FIRST PART", "ABC", 1, 3, ENC_NORMAL},
        {"second part", "ABC", 2, 3, ENC_NORMAL},
        {"3rd part 123", "ABC", 3, 3, ENC_NORMAL},
        {"BINARY \x01\x02\xff", "ABC", 4, 26, ENC_BINARY},
        {"Z", "QWERTY", 26, 26, ENC_NORMAL},
        {"no id", "", 1, 2, ENC_NORMAL},
        {"ID abc", "abc", 1, 2, ENC_NORMAL},
        {"ID A1B2", "A1B2", 2, 2, ENC_NORMAL},
        {"ID x-y", "x-y", 1, 4, ENC_NORMAL},
    };
    for (const Case& c : cases) {
        EncodeOptions o = plain();
        o.encoding = c.encoding;
        o.structuredAppend = {true, c.fileId, c.index, c.counter};
        const Outcome out = roundTrip(group, c.message, o);
        if (!out.decoded.ok) continue;
        EXPECT_EQ(out.decoded.sequenceIndex, c.index - 1) << c.message;
        EXPECT_EQ(out.decoded.sequenceSize, c.counter) << c.message;
        EXPECT_EQ(out.decoded.sequenceId, c.fileId) << c.message;
    }
    // A set of one: zxing-cpp 1.4 says "1 of 0"; the data still reads.
    EncodeOptions o = plain();
    o.structuredAppend = {true, "ABC", 1, 1};
    roundTrip(group, "ALONE", o);
}

TEST(RoundTripHeaders, ReaderInitialization) {
    Group group("reader initialisation");
    for (std::size_t n : {std::size_t{4}, std::size_t{16}, std::size_t{60}, std::size_t{300}, std::size_t{700}}) {
        EncodeOptions o = plain();
        o.readerInitialization = true;
        const std::string text = n == 16 ? "HELLO WORLD 1234" : generated(n, "READER init 0123456789", 5u + n);
        const Outcome out = roundTrip(group, text, o);
        const int16_t row = out.symbol.configuration();
        EXPECT_TRUE(row == CONFIGURATION_15X15_COMPACT ||
                    (!isCompactConfiguration(row) && symbolConfigs()[static_cast<std::size_t>(row)].layers <= 22))
            << "row " << row << " cannot carry the flag";
        if (out.decoded.ok) {
            EXPECT_TRUE(out.decoded.readerInit) << n << " characters, row " << row;
        }
    }
    EXPECT_FALSE(roundTrip(group, "NO FLAG", plain()).decoded.readerInit);
}

// ---- damage -----------------------------------------------------------------------

// Modules outside the core (finder and mode message) and off the reference
// grid: flipping one damages at most one codeword.
std::vector<std::pair<int, int>> dataModules(const Symbol& s) {
    const int size = s.size();
    const int centre = size / 2;
    const bool compact = isCompactConfiguration(s.configuration());
    const int core = compact ? 5 : 7;
    std::vector<std::pair<int, int>> cells;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int dx = x - centre, dy = y - centre;
            if (std::max(std::abs(dx), std::abs(dy)) <= core) continue;
            if (!compact && (dx % 16 == 0 || dy % 16 == 0)) continue;
            cells.emplace_back(x, y);
        }
    }
    return cells;
}

TEST(RoundTripDamage, FlippedModulesAreCorrected) {
    Group group("flipped modules corrected");
    struct Case {
        std::size_t length;
        int16_t level;
        int flips;  // well under half the check codewords
    };
    const Case cases[] = {{10, 50, 3}, {40, 50, 6}, {120, 40, 12}, {400, 33, 30}, {900, 23, 40}};
    for (const Case& c : cases) {
        EncodeOptions o = plain();
        o.errorCorrectionLevel = c.level;
        const std::string text = generated(c.length, "DAMAGE test 0123456789 ", 3u + c.length);
        const Symbol s = encode(text, o);
        const ConfigRow& row = symbolConfigs()[static_cast<std::size_t>(s.configuration())];
        ASSERT_LE(2 * c.flips, row.codewords - s.dataCodewords()) << "too few check codewords for the case";

        ModuleMatrix m = test::modulesOf(s);
        auto cells = dataModules(s);
        std::mt19937 rng(static_cast<uint32_t>(c.length));
        std::shuffle(cells.begin(), cells.end(), rng);
        for (int i = 0; i < c.flips; ++i) m.flip(cells[static_cast<std::size_t>(i)].first, cells[static_cast<std::size_t>(i)].second);
        // One module of the mode message, which has its own check words.
        const int centre = s.size() / 2;
        m.flip(centre + 2, centre - (isCompactConfiguration(s.configuration()) ? 5 : 7));

        const Decoded d = test::decode(m);
        const auto same = d.ok ? sameBytes(d.bytes, text, row.layers) : ::testing::AssertionFailure() << d.error;
        group.count(static_cast<bool>(same), d.ok && d.bytes.size() > text.size());
        EXPECT_TRUE(same) << c.flips << " flipped modules in row " << s.configuration() << ", level " << c.level;
    }
}

}  // namespace
}  // namespace kestrin
