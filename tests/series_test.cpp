// The series' choices and refusals; tests/wasm_decode_test.cpp reads
// series back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin/encoder/gs1.h"
#include "kestrin/encoder/series.h"
#include "kestrin/encoder/tilde.h"

namespace kestrin {
namespace {

EncodeOptions literal() {
    EncodeOptions o;
    o.processTilde = false;
    return o;
}

// The slices cover the message in order, each in one symbol of one size,
// and each slice's code text reads back (tilde processing) as the slice
// with what it carries.
TEST(Series, SlicesCoverTheMessageInOneSize) {
    const std::string message(4000, 'Q');
    const std::vector<SeriesPart> parts = encodeSeriesParts(message, literal(), {});
    ASSERT_GE(parts.size(), 2u);
    std::size_t at = 0;
    for (const SeriesPart& p : parts) {
        EXPECT_EQ(p.begin, at);
        EXPECT_GT(p.end, p.begin);
        EXPECT_EQ(p.symbol.configuration(), parts[0].symbol.configuration());
        EXPECT_EQ(p.code, message.substr(p.begin, p.end - p.begin));
        at = p.end;
    }
    EXPECT_EQ(at, message.size());
    // One symbol fewer would not hold it: a single symbol holds less than
    // the message by itself.
    EXPECT_THROW(encode(message, literal()), Error);
}

// The split is planned with one header for every symbol, but each symbol's
// own header letters change its bits and so the stuffing: a slice of runs
// of 0xFF that then needs a larger size must not leave the series in two
// sizes (found by fuzzing: 26 symbols at 1% error correction).
TEST(Series, StuffingUnderEachHeaderKeepsOneSize) {
    const std::string message =
        "t 7.12 row C \xff\xff\xff\xff\xff\xff\xff" "eat 7. eat w B seat 7. Ticket 12 row B s7. T:cket 12 row a  "
        "Bste7. Ticket 12 row B seat 4. Ticket 12 row B seat 7. Ticpet 12 row B seat 7. Ticket 1B seat 7. "
        "Ticket 12 row B seat 7.12ow B se!t 7. Ticket";
    EncodeOptions options = literal();
    options.errorCorrectionLevel = 1;
    options.configurationType = CONFIGURATION_FULL;
    SeriesOptions series;
    series.count = 26;
    const std::vector<SeriesPart> parts = encodeSeriesParts(message, options, series);
    ASSERT_EQ(parts.size(), 26u);
    for (const SeriesPart& p : parts) EXPECT_EQ(p.symbol.configuration(), parts[0].symbol.configuration());
}

// A message that fits one symbol is that symbol, with no header; a
// count asked for is kept, in the smallest size that holds every slice.
TEST(Series, CountAndSize) {
    const std::vector<SeriesPart> one = encodeSeriesParts("SHORT", literal(), {});
    ASSERT_EQ(one.size(), 1u);
    const Symbol alone = encode("SHORT", literal());
    for (int y = 0; y < alone.size(); ++y)
        for (int x = 0; x < alone.size(); ++x) ASSERT_EQ(one[0].symbol.isDark(x, y), alone.isDark(x, y));

    SeriesOptions three;
    three.count = 3;
    const std::vector<Symbol> symbols = encodeSeries("SHORT", literal(), three);
    ASSERT_EQ(symbols.size(), 3u);
    for (const Symbol& s : symbols) EXPECT_EQ(s.size(), 15);

    // From the preferred size up, or that size alone.
    EncodeOptions fixed = literal();
    fixed.preferredConfiguration = CONFIGURATION_31X31;
    fixed.autoConfigurate = false;
    for (const Symbol& s : encodeSeries(std::string(200, '7'), fixed, three)) EXPECT_EQ(s.size(), 31);

    // Past the 32767 characters that one encode takes.
    const std::vector<Symbol> many = encodeSeries(std::string(40000, 'q'), literal());
    EXPECT_GT(many.size(), 10u);
    EXPECT_LE(many.size(), 26u);
}

// Each slice after the first carries what is in force at its start: the
// ECI, and GS1's FNC1.
TEST(Series, SlicesCarryTheirEciAndGs1) {
    EncodeOptions tildes;
    SeriesOptions four;
    four.count = 4;
    const std::vector<SeriesPart> eci = encodeSeriesParts("~E000026\xc3\xa9\xc3\xa9\xe2\x82\xac\xe2\x82\xac", tildes, four);
    const std::vector<std::string> wantEci = {"~E000026\xc3\xa9", "~E000026\xc3\xa9", "~E000026\xe2\x82\xac",
                                              "~E000026\xe2\x82\xac"};
    ASSERT_EQ(eci.size(), 4u);
    for (std::size_t i = 0; i < eci.size(); ++i) EXPECT_EQ(eci[i].code, wantEci[i]) << i;

    const std::vector<SeriesPart> gs1 = encodeSeriesParts(gs1CodeText("(10)ABC123"), tildes, four);
    ASSERT_EQ(gs1.size(), 4u);
    for (const SeriesPart& p : gs1) EXPECT_EQ(p.code.substr(0, 2), "~F") << p.code;
}

SeriesOptions series(int16_t count, const char* fileId = "") {
    SeriesOptions s;
    s.count = count;
    s.fileId = fileId;
    return s;
}

TEST(Series, Refusals) {
    struct Case {
        const char* name;
        std::string message;
        EncodeOptions options;
        SeriesOptions series;
        ErrorKind kind;
        std::string text;  // the start of the error's text
    };
    EncodeOptions tiny = literal();
    tiny.autoConfigurate = false;  // 15x15 compact alone
    EncodeOptions rune;
    rune.rune = 7;
    const std::vector<Case> cases = {
        {"more than 26 symbols", std::string(400, 'A'), tiny, series(0), ErrorKind::MessageTooLong,
         "message too long: 400 characters need more than 26 symbols of 15x15 compact at 23% error correction"},
        {"not in the count asked", std::string(400, 'A'), tiny, series(3), ErrorKind::MessageTooLong,
         "message too long: 400 characters do not fit 3 symbols of 15x15 compact"},
        {"a count of one", "AB", literal(), series(1), ErrorKind::InvalidArgument,
         "invalid argument: a series of 1 symbols"},
        {"a count of 27", "AB", literal(), series(27), ErrorKind::InvalidArgument,
         "invalid argument: a series of 27 symbols"},
        {"fewer characters than symbols", "AB", literal(), series(3), ErrorKind::InvalidArgument,
         "invalid argument: a message of 2 characters cannot fill a series of 3 symbols"},
        {"a file ID with a space", "AB", literal(), series(2, "A B"), ErrorKind::InvalidArgument,
         "invalid argument: the file id 'A B'"},
        {"a rune", "AB", rune, series(2), ErrorKind::InvalidArgument, "invalid argument: a Rune"},
        {"an empty message", "", literal(), series(0), ErrorKind::EmptyMessage, "empty message"},
    };
    for (const Case& c : cases) {
        try {
            (void)encodeSeries(c.message, c.options, c.series);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).substr(0, c.text.size()), c.text) << c.name;
        }
    }
}

}  // namespace
}  // namespace kestrin
