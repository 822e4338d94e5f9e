/*
 * Checks the small conversions the encoder rests on, and then the shortening of values for error
 * texts. The conversions work in 16-bit signed integers, so most cases sit at the edges of that
 * range, where a result that does not fit must raise Overflow rather than wrap. Array access
 * outside the bounds must raise Subscript instead. The error-text tests compare exact strings or
 * check which parts of a long line survive.
 */
#include "kestrin/core/utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kestrin/core/error.h"
#include "support/expect.h"

namespace kestrin {
namespace {

using kestrin::testing::expectError;

TEST(Utils, BitsToInt) {
    const struct {
        std::string text;
        int16_t value;
    } cases[] = {
        {"", 0},
        {"0101", 5},
        {"1x1", 5},  // any character but '1' is a zero bit
        {std::string(15, '1'), 32767},
        {"0" + std::string(15, '1'), 32767},
        {std::string(40, '0') + "1", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(bitsToInt(c.text), c.value) << c.text;
    // Sixteen ones would be 65535, and a one with fifteen zeros is 32768, the first value that
    // does not fit. Leading zeros do not count, as the 41-digit case above shows.
    expectError(ErrorKind::Overflow, [] { bitsToInt(std::string(16, '1')); });
    expectError(ErrorKind::Overflow, [] { bitsToInt("1" + std::string(15, '0')); });
}

TEST(Utils, StringToCodes) {
    // The empty text is an array with lower bound -1 and one zero element, so its upper bound is
    // -1 and its count 0.
    EXPECT_EQ(stringToCodes(""), CodeArray(-1, {0}));
    EXPECT_EQ(stringToCodes("").count(), 0);
    EXPECT_EQ(stringToCodes("AB"), CodeArray(0, {65, 66}));
    EXPECT_EQ(stringToCodes("~"), CodeArray(0, {126}));
    // Bytes 128..255 keep their values (ISO-8859-1).
    EXPECT_EQ(stringToCodes(std::string("\xE9\xFF\x00", 3)), CodeArray(0, {233, 255, 0}));

    // 32767 characters occupy indexes 0 to 32766; one more is refused.
    const CodeArray longest = stringToCodes(std::string(32767, 'x'));
    EXPECT_EQ(longest.upperBound(), 32766);
    expectError(ErrorKind::Overflow, [] { stringToCodes(std::string(32768, 'x')); });
}

TEST(Utils, CodeArrayAccess) {
    // With lower bound -1 the three elements sit at -1, 0 and 1. The count runs from index 0 to
    // the upper bound, so it is 2, not 3.
    const CodeArray a(-1, {7, 8, 9});
    EXPECT_EQ(a.upperBound(), 1);
    EXPECT_EQ(a.count(), 2);
    EXPECT_EQ(a.at(-1), 7);
    EXPECT_EQ(a.at(1), 9);
    expectError(ErrorKind::Subscript, [&] { a.at(2); });
    expectError(ErrorKind::Subscript, [&] { a.at(-2); });

    // These two calls pass by not throwing: a lower bound of -1 and a default array are both
    // accepted, while a lower bound of 1 is not.
    checkCodeArray(a);
    checkCodeArray(CodeArray());
    expectError(ErrorKind::Subscript, [] { checkCodeArray(CodeArray(1, {65})); });
    expectError(ErrorKind::Overflow, [] { checkCodeArray(CodeArray(std::vector<int16_t>(32769, 0))); });
}

TEST(Utils, RoundUp) {
    const struct {
        double x;
        int16_t value;
    } cases[] = {
        {2.0, 2}, {2.1, 3}, {-2.5, -2}, {0.0, 0}, {-0.0, 0}, {0.0001, 1}, {32767.0, 32767}, {-32768.0, -32768},
        {32766.5, 32767},
    };
    // Rounding goes towards positive infinity, so -2.5 gives -2 and 32766.5 still fits as 32767.
    for (const auto& c : cases) EXPECT_EQ(roundUp(c.x), c.value) << c.x;
    // 32767.5 would round up to 32768. Infinity and NaN must be caught too, since converting them
    // to an integer is undefined.
    for (const double x : {32767.5, -32769.0, 1e300, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(x);
        expectError(ErrorKind::Overflow, [x] { roundUp(x); });
    }
}

}  // namespace
// Values in error texts: control characters shown, long values cut on a
// character boundary, and a whole line cut in the middle.
TEST(ErrorText, ShownValue) {
    const struct {
        std::string value;
        std::size_t limit;
        std::string shown;
    } cases[] = {
        {"plain", 40, "plain"},
        {"a\nb\r\tc", 40, "a\\nb\\r\\tc"},
        {"\x1b[2J\x7f", 40, "\\x1B[2J\\x7F"},
        {std::string("\0", 1), 40, "\\x00"},
        {std::string(50, 'A'), 40, std::string(40, 'A') + "... (50 bytes)"},
        // 30 two-byte characters: the cut at 41 bytes moves back to 40.
        {[] {
             std::string s;
             for (int i = 0; i < 30; ++i) s += "\xc3\xa9";
             return s;
         }(),
         41, [] {
             std::string s;
             for (int i = 0; i < 20; ++i) s += "\xc3\xa9";
             return s + "... (60 bytes)";
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(shownValue(c.value, c.limit), c.shown) << c.value.substr(0, 20);
}

TEST(ErrorText, OneLineKeepsTheStartAndTheEnd) {
    EXPECT_EQ(oneLine("short\nline"), "short\\nline");
    const std::string text = "start " + std::string(1000, 'x') + " the advice";
    const std::string line = oneLine(text, 400);
    // The ten bytes above the limit leave room for the mark at the cut.
    EXPECT_LE(line.size(), 410u);
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(line.rfind("start ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 11), " the advice") << line;
    EXPECT_NE(line.find(" ... "), std::string::npos) << line;
}

}  // namespace kestrin
