// GS1 element strings: the AI table against the dictionary it comes from,
// both written forms, the checks with their errors, and symbols that a
// reader reports as GS1 with the element string.
#include "kestrin/encoder/gs1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin/kestrin.h"
#include "support/decode.h"
#include "support/expect.h"

using namespace kestrin;
using kestrin::test::decode;
using kestrin::test::hexBytes;

// An entry covers a range of AIs from first to last, which are equal when it stands for a single
// one. Both ends have the same number of digits, so comparing them as text gives the same order as
// comparing them as numbers.
TEST(Gs1Table, EveryEntryIsWellFormedAndFindable) {
    const auto table = gs1AiTable();
    ASSERT_FALSE(table.empty());
    std::string_view previous;
    for (const Gs1AiEntry& e : table) {
        EXPECT_EQ(e.first.size(), e.last.size()) << e.first;
        EXPECT_LE(e.first, e.last);
        EXPECT_GE(e.first.size(), 2u);
        EXPECT_LE(e.first.size(), 4u);
        // The order is that of text, not of numbers: 3100 comes before 400. The empty starting
        // value sorts before every AI, so the first entry passes, and the strict comparison
        // refuses two entries with the same start.
        EXPECT_LT(previous, e.first) << "ascending";
        previous = e.first;
        // Looking up either end must return this very entry and not a neighbour whose range
        // reaches into it.
        EXPECT_EQ(findGs1Ai(e.first), &e);
        EXPECT_EQ(findGs1Ai(e.last), &e);
        // These two stop the test instead of only recording a failure, because the count bounds
        // the index into components in the loops below.
        ASSERT_GE(e.componentCount, 1u);
        ASSERT_LE(e.componentCount, GS1_MAX_COMPONENTS);
        bool optionalSeen = false;
        for (std::size_t k = 0; k < e.componentCount; ++k) {
            const Gs1Component& c = e.components[k];
            EXPECT_NE(std::string_view("NXYZ").find(c.charset), std::string_view::npos) << e.first;
            EXPECT_GE(c.minLength, 1);
            EXPECT_LE(c.minLength, c.maxLength);
            // Nothing in the data marks where one component ends and the next begins. If a
            // component before the last could vary in length, the data could not be split in only
            // one way.
            if (c.minLength != c.maxLength) {
                EXPECT_EQ(k + 1, e.componentCount) << e.first << ": only the last varies";
            }
            // For the same reason the optional parts come last. (7007) shows it: six digits are
            // one date, and twelve are that date followed by the optional second one.
            if (optionalSeen) {
                EXPECT_TRUE(c.optional) << e.first << ": nothing mandatory after an optional part";
            }
            optionalSeen = optionalSeen || c.optional;
        }
        // An AI of predefined length is written without a separator after it, so its length alone
        // must tell where the next AI starts. A component of varying length would make that
        // impossible.
        if (e.predefinedLength) {
            for (std::size_t k = 0; k < e.componentCount; ++k) {
                EXPECT_EQ(e.components[k].minLength, e.components[k].maxLength) << e.first;
            }
        }
    }
    // A few well-known entries, and AIs that are not in the table.
    const Gs1AiEntry* gtin = findGs1Ai("01");
    ASSERT_NE(gtin, nullptr);
    EXPECT_TRUE(gtin->predefinedLength);
    EXPECT_EQ(gtin->components[0].maxLength, 14);
    EXPECT_EQ(gtin->title, "GTIN");
    ASSERT_NE(findGs1Ai("3103"), nullptr);
    // 3103 has no entry of its own and is found inside the range that starts at 3100, while 3106
    // below lies outside it. The other misses include single digits that begin real AIs, so a
    // prefix is not enough for a match.
    EXPECT_EQ(findGs1Ai("3103")->first, "3100");
    EXPECT_EQ(findGs1Ai("95")->first, "91");
    EXPECT_FALSE(findGs1Ai("10")->predefinedLength);
    for (const char* none : {"23", "0", "01234", "3106", "9", "ab", "7"})
        EXPECT_EQ(findGs1Ai(none), nullptr) << none;
}

// The linters the table names are either checked here or among the few
// that need outside lists; a new one in the dictionary fails this test.
TEST(Gs1Table, EveryLinterIsCheckedOrKnowinglyLeftOut) {
    const std::vector<std::string_view> leftOut = {"gcppos1",     "gcppos2",       "iso3166",
                                                   "iso3166999",  "iso3166alpha2", "iso4217",
                                                   "packagetype", "couponcode",    "couponposoffer"};
    for (const Gs1AiEntry& e : gs1AiTable()) {
        for (std::size_t k = 0; k < e.componentCount; ++k) {
            std::string_view names = e.components[k].linters;
            // The linters are one string with commas between the names. Each pass takes the name
            // before the first comma and keeps the rest; without a comma, substr takes the whole
            // remainder and the empty view then ends the loop. A component without linters skips
            // the loop.
            while (!names.empty()) {
                const std::size_t comma = names.find(',');
                const std::string_view name = names.substr(0, comma);
                names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
                const bool skipped = std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end();
                // Exactly one of the two must be true. A linter that is neither checked nor listed
                // fails, and so does a listed one that has since gained a check, which keeps the
                // list in step with the code for every name the table uses.
                EXPECT_NE(isGs1LinterChecked(name), skipped) << e.first << ": " << name;
            }
        }
    }
}

TEST(Gs1Syntax, BothFormsGiveTheSameCodeTextWithSeparatorsOnlyWhereNeeded) {
    struct Case {
        const char* bracketed;
        const char* raw;
        const char* codeText;
    };
    // The code text opens with ~F and has another ~F where the raw form has the separator 0x1D.
    // (01) and (17) have predefined lengths, so (10) can follow them directly, but (10) itself
    // needs a separator when (01) comes after it. The last raw text starts with a separator, which
    // is accepted and adds nothing. The literals are split after \x1d because a hex escape would
    // otherwise swallow the digits that follow it.
    const Case cases[] = {
        {"(01)09501101530003(17)250101(10)ABC123", "01095011015300031725010110ABC123",
         "~F01095011015300031725010110ABC123"},
        {"(10)ABC123(01)09501101530003",
         "10ABC123\x1d"
         "0109501101530003",
         "~F10ABC123~F0109501101530003"},
        {"(21)12345(10)LOT-7(17)250131",
         "2112345\x1d"
         "10LOT-7\x1d"
         "17250131",
         "~F2112345~F10LOT-7~F17250131"},
        {"(00)095011015000000013", "00095011015000000013", "~F00095011015000000013"},
        {"(3103)001234(15)251231(8005)000150", "3103001234152512318005000150",
         "~F3103001234152512318005000150"},
        {"(4321)1(400)ORDER(91)\\(x)",
         "43211\x1d"
         "400ORDER\x1d"
         "91(x)",
         "~F43211~F400ORDER~F91(x)"},
        {"(8013)1987654Ad4X4bL5ttr2310c2K",
         "\x1d"
         "80131987654Ad4X4bL5ttr2310c2K",
         "~F80131987654Ad4X4bL5ttr2310c2K"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gs1CodeText(c.bracketed), c.codeText) << c.bracketed;
        EXPECT_EQ(gs1CodeText(c.raw, Gs1Syntax::Raw), c.codeText) << c.bracketed;
        const auto elements = parseGs1(c.bracketed);
        // gs1ElementString writes no separator in front, so the one that opens the last raw text
        // is taken off before comparing.
        const std::string raw = std::string(c.raw).substr(c.raw[0] == '\x1d' ? 1 : 0);
        EXPECT_EQ(gs1ElementString(elements), raw) << c.bracketed;
    }
    // Elements made by hand are looked up for their separators.
    const Gs1Element byHand[] = {{"10", "LOT", 0, 0, nullptr}, {"01", "09501101530003", 0, 0, nullptr}};
    EXPECT_EQ(gs1CodeText(byHand), "~F10LOT~F0109501101530003");
    const Gs1Element unknown[] = {{"23", "X", 0, 0, nullptr}};
    // Without a table entry there is no telling whether a separator is needed, so an unknown AI is
    // an error.
    kestrin::testing::expectError(
        ErrorKind::InvalidArgument, [&] { gs1CodeText(unknown); }, "AI (23)");

    const auto elements = parseGs1("(01)09501101530003(10)A\\(B");
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[1].ai, "10");
    EXPECT_EQ(elements[1].data, "A(B");
    // Positions count from 1: (01) and its 14 digits take characters 1 to 18, so the next
    // parenthesis is character 19, and its data starts four characters later, at 23.
    EXPECT_EQ(elements[1].position, 19u);
    EXPECT_EQ(elements[1].dataPosition, 23u);
}

TEST(Gs1Checks, EachFaultIsAClearErrorNamingTheAiAndItsPosition) {
    struct Case {
        const char* text;
        Gs1Syntax syntax;
        const char* message;
    };
    const auto B = Gs1Syntax::Bracketed;
    const auto R = Gs1Syntax::Raw;
    // Positions refer to the text as written. In (10)\(\(A\(# each backslash counts, which puts
    // the # at character 12, and a character outside ASCII is reported by its first byte. The
    // check digit of 0950110153000 comes from weights 3 and 1 in turn from the left: the sum is
    // 47, and 3 more make 50, so a final 4 is refused. Some entries give only the front of the
    // wording: the one for (00) stops after the check digit found, where the one for (01) goes on
    // to the digit needed.
    const Case cases[] = {
        {"", B, "element string: it is empty"},
        {"01095011015300", B, "element string: character 1 is '0', where an AI in parentheses"},
        {"(01", B, "element string: the '(' at character 1 is not closed"},
        {"(1)2", B, "element string: \"(1)\" at character 1 is not an AI of 2 to 4 digits"},
        {"(01)09501101530003(AB)1", B, "element string: \"(AB)\" at character 19 is not an AI"},
        {"(01)09501101530003(23)1", B, "AI (23) at character 19: no such Application Identifier"},
        {"(01)0950110153000", B,
         "AI (01) at character 1: the data \"0950110153000\" has 13 characters, but (01) takes exactly 14"},
        {"(10)", B, "AI (10) at character 1: the data is empty, but (10) takes 1 to 20"},
        {"(10)123456789012345678901", B,
         "AI (10) at character 1: the data \"123456789012345678901\" has 21 characters, but (10) takes 1 to "
         "20"},
        {"(01)09501101530004", B,
         "AI (01) at character 1: 09501101530004 has the check digit 4, where 0950110153000 needs 3"},
        {"(00)095011015000000012", B, "AI (00) at character 1: 095011015000000012 has the check digit 2"},
        {"(414)9501101530004", B, "AI (414) at character 1: 9501101530004 has the check digit 4"},
        {"(01)0950110153000A", B, "AI (01) at character 1: 'A' at character 18 is not in digits"},
        {"(10)AB\xc3\xa9", B,
         "AI (10) at character 1: byte 0xC3 at character 7 is not in the GS1 character set of 82"},
        {"(10)A B", B, "AI (10) at character 1: byte 0x20 at character 6"},
        {"(10)\\(\\(A\\(#", B, "AI (10) at character 1: '#' at character 12 is not in"},
        {"(8010)ab", B, "AI (8010) at character 1: 'a' at character 7 is not in the GS1 character set of 39"},
        {"(8013)1987654Ad4X4bL5ttr2310c2L", B,
         "AI (8013) at character 1: 1987654Ad4X4bL5ttr2310c2L has the check characters 2L, where "
         "1987654Ad4X4bL5ttr2310c needs 2K"},
        {"(17)251301", B, "AI (17) at character 1: 251301 has no month 13"},
        {"(01)09501101530003(17)250230", B, "AI (17) at character 19: 250230 has no day 30 in month 02"},
        {"(7003)2501011260", B, "AI (7003) at character 1: 1260 is not a time HHMM"},
        {"(7003)2501012400", B, "AI (7003) at character 1: 2400 is not a time HHMM"},
        // A day past its month's end, and the century years that are not leap years.
        {"(17)250229", B, "AI (17) at character 1: 250229 has no day 29 in month 02"},
        {"(17)250431", B, "AI (17) at character 1: 250431 has no day 31 in month 04"},
        {"(7250)19000229", B, "AI (7250) at character 1: 19000229 has no day 29 in month 02"},
        {"(7250)21000229", B, "AI (7250) at character 1: 21000229 has no day 29 in month 02"},
        // Data that ends inside the optional second date of (7007).
        {"(7007)250101250", B, "AI (7007) at character 1: the data \"250101250\" ends inside a part of exactly 6"},
        {"(12345)6", B, "element string: \"(12345)\" at character 1 is not an AI of 2 to 4 digits"},
        {"(4321)2", B, "AI (4321) at character 1: 2 is 2, not 0 (no) or 1 (yes)"},
        {"(8006)095011015300030302", B,
         "AI (8006) at character 1: 0302 is piece 03 of 02, not a piece 1 to the total"},
        {"(8007)GB82WEST12345698765431", B,
         "AI (8007) at character 1: GB82WEST12345698765431 is not a valid IBAN: its check digits 82 do not "
         "match"},
        {"(8011)0123", B, "AI (8011) at character 1: 0123 is 0123, which may not start with 0"},
        {"(4300)50%ZZ", B,
         "AI (4300) at character 1: 50%ZZ has a '%' at character 3 that is not followed by two hex digits"},
        {"(3103)000123(3102)000100", B,
         "AI (3103) at character 1: (3103) may not appear together with (3102) at character 13"},
        {"(01)09501101530003(02)09501101530003", B,
         "AI (02) at character 19: (02) may not appear together with (01) at character 1"},
        {"(10)A(10)B", B, "AI (10) at character 6: (10) is given again with other data than at character 1"},
        {"0109501101530003231", R, "AI (231) at character 17: no such Application Identifier"},
        {"01095011015300031", R, "element string: character 17 is '1', where an AI should start"},
        {"\x1d", R, "element string: it holds no AI"},
        {"10ABC\x1d", R, "AI (10) at character 1: a separator ends the element string"},
        {"01095011015300", R, "AI (01) at character 1: the data \"095011015300\" has 12 characters"},
        // A separator inside a field of predefined length.
        {"0109501101\x1d" "530003", R,
         "AI (01) at character 1: a separator at character 11 cuts its data, which has a predefined length of 14"},
    };
    for (const Case& c : cases) {
        // The prefix shared by all these errors is added here, so the table holds only what
        // follows it.
        kestrin::testing::expectError(
            ErrorKind::InvalidArgument, [&] { parseGs1(c.text, c.syntax); },
            std::string("invalid argument: GS1 ") + c.message);
    }
    // Their neighbours within the rules are taken.
    for (const char* text : {"(7250)20000229", "(17)240229", "(17)000229", "(17)250430", "(7003)2501012359",
                             "(7007)250101", "(7007)250101250131"}) {
        EXPECT_NO_THROW(parseGs1(text)) << text;
    }
}

TEST(Gs1Symbols, AReaderReportsGs1AndTheElementString) {
    const char* texts[] = {
        "(01)09501101530003(17)250101(10)ABC123",
        "(10)ABC123(01)09501101530003",
        "(00)095011015000000013(400)PO-4711/A(91)x_y%20z(3103)001234",
        "(8013)1987654Ad4X4bL5ttr2310c2K(21)SERIAL'\"*+",
    };
    // The way the message is compacted may change the symbol but not what is read from it, so both
    // settings must give the same three results.
    for (const Compaction compaction : {Compaction::Exact, Compaction::Optimal}) {
        for (const char* text : texts) {
            EncodeOptions options;
            options.compaction = compaction;
            const auto elements = parseGs1(text);
            // Only the compaction is set. The ~F marks in the code text are read as escapes under
            // the library's default options, unlike in the request layer, where tildes are literal
            // unless asked for.
            const auto got = decode(encode(gs1CodeText(elements), options));
            ASSERT_TRUE(got.ok) << text << ": " << got.error;
            // ]z1 is the identifier a reader reports for an Aztec symbol that opens with FNC1,
            // which is what the leading ~F asks for.
            EXPECT_EQ(got.symbologyIdentifier, "]z1") << text;
            EXPECT_EQ(got.contentType, "GS1") << text;
            // The opening FNC1 is not part of the bytes read, while each later one comes back as
            // 0x1D, so the result can be compared with the element string directly.
            EXPECT_EQ(got.bytes, gs1ElementString(elements)) << text << "\n" << hexBytes(got.bytes);
        }
    }
}
