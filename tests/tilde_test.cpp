/*
 * Runs two readings of the tilde escapes in a message: applyTilde, which expands them leniently,
 * and findTildeFault, which holds them to a strict grammar. Expansion yields two results that
 * belong together, the text and a marks array in which an FNC1 or ECI escape leaves its value at
 * the position of a placeholder '0'. The table tests compare both results, and the error tests
 * check what a refused message leaves behind. Strict faults go on to describeTildeFault together
 * with the text they were found in, and its wording is compared exactly.
 */
#include "kestrin/encoder/tilde.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kestrin/core/error.h"

namespace kestrin {
namespace {

struct TildeCase {
    std::string input;
    std::string output;
    // Positions count in the output: "12~E0000033" becomes "1203", so its mark is at 2, on the
    // placeholder.
    std::vector<std::pair<std::size_t, int32_t>> marks;  // marked positions; all others -1
};

// An unknown or cut-short escape loses its tilde and keeps the rest, so "~d12" gives "d12". Codes
// above 255 are held at 255: "~d256" and "~d999" both give the byte FF.
TEST(Tilde, Escapes) {
    const TildeCase cases[] = {
        {"", "", {}},
        {"ABC", "ABC", {}},
        {"A~d066C", "ABC", {}},
        {"A~D066C", "ABC", {}},
        {"~d256", "\xFF", {}},
        {"~d999", "\xFF", {}},
        {"~d000", std::string(1, '\0'), {}},
        {"~dABC", std::string(1, '\0'), {}},
        {"~~", "~", {}},
        {"~~~", "~", {}},
        {"A~", "A", {}},
        {"~x", "x", {}},
        {"~", "", {}},
        {"~d12", "d12", {}},
        {"~E1234", "E1234", {}},
        {"A~FB", "A0B", {{1, MARK_FNC1}}},
        {"A~fB", "A0B", {{1, MARK_FNC1}}},
        {"~F", "0", {{0, MARK_FNC1}}},
        {"~F~F", "00", {{0, MARK_FNC1}, {1, MARK_FNC1}}},
        {"A~E000026B", "A0B", {{1, 26}}},
        {"~e000899", "0", {{0, 899}}},
        {"~E999999", "0", {{0, 999999}}},
        {"12~E0000033", "1203", {{2, 3}}},
        {"~E000000", "0", {{0, MARK_ECI_ZERO}}},  // ECI 0, told apart from FNC1
        {"~~F", "~F", {}},
        {"x~d065~F~E000001", "xA00", {{2, MARK_FNC1}, {3, 1}}},
        // Blanks inside a field are skipped, not only in front.
        {"A~E00 026B", "A0B", {{1, 26}}},
        {"A~d6 5B", "AAB", {}},
        {"~E 2 6 0", "0", {{0, 260}}},
        {"~d6\t5", "A", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        ControlChars marks{5, 5};  // replaced whole
        EXPECT_EQ(applyTilde(c.input, marks), c.output);
        // The array is as long as the input, not the output: "A~FB" gives three characters but
        // four marks, the last one unused.
        ControlChars expected(c.input.size(), MARK_NONE);
        for (const auto& [pos, value] : c.marks) expected[pos] = value;
        EXPECT_EQ(marks, expected);
    }
}

// Fields are read leniently: blanks, a sign, a decimal part (rounded), and
// reading stops at the first character that cannot continue.
TEST(Tilde, FieldReading) {
    // Each field is exactly three characters, the width ~d consumes, so nothing is left over as
    // text. "1e2" gives 1 because exponents are not read, and "-00" passes because its value is
    // zero, not below it.
    const struct {
        const char* field;
        int code;
    } cases[] = {
        {"065", 65}, {" 65", 65}, {"  7", 7},  {"6x5", 6}, {"abc", 0}, {"+65", 65},
        {"1.5", 2},  {"2.4", 2},  {"9. ", 9},  {"-00", 0}, {"..1", 0}, {"1e2", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ControlChars marks;
        EXPECT_EQ(applyTilde(std::string("~d") + c.field, marks), std::string(1, static_cast<char>(c.code)));
    }
    // ~E consumes six characters, so "12.6xy" is used up whole: reading stops at x and 12.6 rounds
    // to 13.
    ControlChars marks;
    EXPECT_EQ(applyTilde("~E 00026", marks), "0");
    EXPECT_EQ(marks[0], 26);
    EXPECT_EQ(applyTilde("~E12.6xy", marks), "0");
    EXPECT_EQ(marks[0], 13);
    EXPECT_EQ(applyTilde("~Eabcdef", marks), "0");
    EXPECT_EQ(marks[0], MARK_ECI_ZERO);
}

TEST(Tilde, NegativeFieldsAreRejected) {
    for (const char* input : {"~d-01", "A~D -5", "~E-00001", "~e  -7.0"}) {
        SCOPED_TRACE(input);
        ControlChars marks{7};
        try {
            applyTilde(input, marks);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
            EXPECT_NE(std::string(e.what()).find("negative"), std::string::npos) << e.what();
        }
        // A refused message leaves the caller's marks untouched, even for "A~D -5", where a plain
        // character precedes the bad field.
        EXPECT_EQ(marks, ControlChars{7});
    }
}

TEST(Tilde, LongText) {
    ControlChars marks;
    const std::string longest(32767, '~');
    // 32767 is the longest input accepted: 16383 pairs and one tilde over. The limit applies to
    // the input, as 32768 plain letters already overflow.
    EXPECT_EQ(applyTilde(longest, marks), std::string(16383, '~'));  // the last tilde is trailing
    EXPECT_EQ(marks.size(), 32767u);
    try {
        applyTilde(std::string(32768, 'A'), marks);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Overflow);
    }
}

// The strict grammar the front ends check before the lenient reading: every
// escape it admits, and the first fault with the text shown to the user.
TEST(Tilde, StrictGrammar) {
    // In "~~d999" the doubled tilde is taken first, so d999 is plain text and not an escape out of
    // range.
    for (const char* ok : {"", "plain text", "~~", "~F~f", "~d000~d255~D128", "~E000000~e999999",
                           "A~d065B", "\xc3\xa9~~\xc3\xa9", "~~d999"}) {
        EXPECT_FALSE(findTildeFault(ok).has_value()) << ok;
    }
    struct Case {
        std::string text;
        std::string shown;  // describeTildeFault
    };
    // Positions start at 1 and count the unexpanded text: two accented letters and the eight
    // characters of ~E000026 put the last tilde at 11, though it is the 13th byte. The blank in
    // "~d2 5" is a fault here, while applyTilde skips it.
    const std::vector<Case> cases = {
        {"A~d999", "the escape '~d999' at character 2: ~d takes three digits, 000 to 255"},
        {"~d256", "the escape '~d256' at character 1: ~d takes three digits, 000 to 255"},
        {"~d25", "the escape '~d25' at character 1: ~d takes three digits, 000 to 255"},
        {"~d2 5", "the escape '~d2 5' at character 1: ~d takes three digits, 000 to 255"},
        {"~E12345", "the escape '~E12345' at character 1: ~E takes six digits, 000000 to 999999"},
        {"~E-00001", "the escape '~E-00001' at character 1: ~E takes six digits, 000000 to 999999"},
        {"A~X", "the escape '~X' at character 2: no such escape (the escapes are ~~, ~F, ~dNNN and ~ENNNNNN)"},
        {"A~", "the escape '~' at character 2: a tilde at the end starts no escape"},
        // Positions in characters after escapes and multi-byte characters;
        // the escape shown is cut at whole characters.
        {"~d065~d066~q", "the escape '~q' at character 11: no such escape (the escapes are ~~, ~F, ~dNNN and "
                         "~ENNNNNN)"},
        {"\xc3\xa9\xc3\xa9~E000026~", "the escape '~' at character 11: a tilde at the end starts no escape"},
        {"~E12345\xc3\xa9", "the escape '~E12345\xc3\xa9' at character 1: ~E takes six digits, 000000 to 999999"},
        {"~d\n12", "the escape '~d\\n12' at character 1: ~d takes three digits, 000 to 255"},
    };
    for (const Case& c : cases) {
        const auto fault = findTildeFault(c.text);
        // Stops the test here when no fault is found, since the next line dereferences the
        // optional.
        ASSERT_TRUE(fault.has_value()) << c.text;
        EXPECT_EQ(describeTildeFault(c.text, *fault), c.shown);
    }
}

}  // namespace
}  // namespace kestrin
