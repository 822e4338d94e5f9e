/*
 * Reads GS1 element strings, checks them against a table of Application Identifiers (AIs), and
 * writes them back as code text or as a plain element string. Parsing runs in a fixed order: a
 * reader for the bracketed or the raw form splits the text into elements, each tied to its table
 * entry; then each element's data is checked on its own; then the elements are checked against one
 * another. The later steps rely on the entry pointers and the 1-based positions that the readers
 * set. Refusals leave through one failing helper, so the first problem found ends the parse. The
 * two writers also accept elements made by hand and look up a missing entry by its AI.
 */
#include "kestrin/encoder/gs1.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "kestrin/core/error.h"

namespace kestrin {

namespace {

// The table, generated from the dictionary in encoder/gs1/ (see there for
// its source and licence).
constexpr Gs1AiEntry kTable[] = {
#include "gs1/ai_table.inc"
};

// The GS1 character sets, each in the order of its values.
constexpr std::string_view kCset82 =
    "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
// Only membership is tested for this set and the next one, while the order of kCset82 and kCset32
// carries the values that checkPair calculates with. Reordering either of those two would change
// which check characters are accepted.
constexpr std::string_view kCset39 = "#-/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kCset64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// The characters of the alphanumeric check pair.
constexpr std::string_view kCset32 = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// Compares the char directly, so a byte that is negative as a signed char is simply not a digit
// and needs no cast.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// True for an empty view as well, so callers for which empty is wrong test the length themselves,
// as findGs1Ai and the "posinseqslash" check do.
bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), isDigit);
}

// Expects digits only, since any other character would be added in as if it were one. An empty
// view gives 0.
int number(std::string_view digits) {
    int v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    return v;
}

// The 64-bit twin of number(), needed for ten-digit values: the longitude limit of 3600000000 is
// already above what a 32-bit int holds.
int64_t longNumber(std::string_view digits) {
    int64_t v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    return v;
}

std::string quoted(char c) {
    // The cast keeps both table indices below in 0 to 15 for bytes from 0x80 up. Such bytes,
    // control characters and the space are shown in hex, so a space gives "byte 0x20" and the
    // message stays readable.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x21 && b < 0x7F) return std::string("'") + c + "'";
    static const char* hex = "0123456789ABCDEF";
    return std::string("byte 0x") + hex[b >> 4] + hex[b & 15];
}

// The noreturn promise is what lets entryOrFail and predefinedLength use a pointer straight after
// their null test, so throwError must not come back.
[[noreturn]] void fail(const std::string& what) {
    throwError(ErrorKind::InvalidArgument, "invalid argument: GS1 " + what);
}

// "AI (17) at character 19" for the messages.
std::string where(std::string_view ai, std::size_t position) {
    return "AI (" + std::string(ai) + ") at character " + std::to_string(position);
}

// ---- content checks -------------------------------------------------------------

// Each returns the reason a component's value is refused, or nothing.
using Reason = std::optional<std::string>;

// Expects at least one character, all of them digits. For "1236" the sum is 3*3 + 2*1 + 1*3 = 14,
// so the expected digit is 10 - 4 = 6 and the value passes.
Reason checkDigit(std::string_view s) {
    int sum = 0;
    const std::size_t n = s.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Weights 3, 1, 3, ... from the digit next to the check digit leftwards.
        const int weight = ((n - 2 - i) % 2 == 0) ? 3 : 1;
        sum += (s[i] - '0') * weight;
    }
    // The outer modulo matters when the sum is a multiple of 10: the subtraction then gives 10,
    // which has to become 0.
    const int expected = (10 - sum % 10) % 10;
    if (s.back() - '0' == expected) return std::nullopt;
    return "has the check digit " + std::string(1, s.back()) + ", where " + std::string(s.substr(0, n - 1)) +
           " needs " + std::to_string(expected);
}

// The two check characters at the end: the values of the characters before
// them in the set of 82, weighted by the primes from the rightmost one
// leftwards, summed modulo 1021, written as two characters of the set of 32.
Reason checkPair(std::string_view s) {
    static constexpr std::array<int, 23> primes = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37,
                                                   41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83};
    if (s.size() < 3) return "needs at least one character before its two check characters";
    // n counts the characters before the pair. There is one prime for each, so 23 of them, or 25
    // characters with the pair, is the longest value that can be checked.
    const std::size_t n = s.size() - 2;
    if (n > primes.size()) return "is longer than the check characters can cover";
    int sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The lookup relies on checkData having tested the component's character set before it
        // runs the linters. For "AB6M", A has value 29 and B has 30, so the sum is 29*3 + 30*2 =
        // 147.
        sum += static_cast<int>(kCset82.find(s[i])) * primes[n - 1 - i];
    }
    sum %= 1021;
    // After the modulo the sum is at most 1020, so both the quotient and the remainder by 32 stay
    // below 32 and index the set safely. The sum 147 splits into 4 and 19, which are '6' and 'M'.
    const std::string expected = {kCset32[static_cast<std::size_t>(sum / 32)],
                                  kCset32[static_cast<std::size_t>(sum % 32)]};
    if (s.substr(n) == expected) return std::nullopt;
    return "has the check characters " + std::string(s.substr(n)) + ", where " + std::string(s.substr(0, n)) +
           " needs " + expected;
}

int daysIn(int year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month indexes the array, so it must be 1 to 12; checkDate tests that before it calls
    // this.
    return month == 2 && leap ? 29 : days[month - 1];
}

// A date of a four-digit year; dayZero lets the day be 00 (no day given).
Reason checkDate(int year, std::string_view mmdd, bool dayZero) {
    const int month = number(mmdd.substr(0, 2));
    const int day = number(mmdd.substr(2, 2));
    if (month < 1 || month > 12) return "has no month " + std::string(mmdd.substr(0, 2));
    // Comes after the month test, so a day of 00 still needs a real month.
    if (day == 0 && dayZero) return std::nullopt;
    if (day < 1 || day > daysIn(year, month)) {
        return "has no day " + std::string(mmdd.substr(2, 2)) + " in month " + std::string(mmdd.substr(0, 2));
    }
    return std::nullopt;
}

// A two-digit year: the century that puts it within 49 years back and 50
// forward of now is not knowable here, so leap years are those of the
// century 2000 (YY divisible by 4), which covers every date of that window.
Reason checkShortDate(std::string_view s, bool dayZero) {
    // "240229" becomes 29 February 2024 and passes, while "230229" is refused because 2023 has no
    // such day. "240200" passes only when dayZero is set.
    return checkDate(2000 + number(s.substr(0, 2)), s.substr(2), dayZero);
}

Reason inRange(std::string_view s, int lo, int hi, const char* what) {
    const int v = number(s);
    if (v >= lo && v <= hi) return std::nullopt;
    return "is " + std::string(s) + ", not " + what;
}

Reason checkPercentEncoding(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        // The length test comes first, so neither look-ahead reads past the end; a value ending in
        // "%" or "%4" is refused here.
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            return "has a '%' at character " + std::to_string(i + 1) +
                   " that is not followed by two hex digits";
        }
        // Together with the loop's own step this moves past both hex digits. In "%2541" the first
        // three characters are one escape, and "41" is then read as plain text.
        i += 2;
    }
    return std::nullopt;
}

Reason checkIban(std::string_view s) {
    // Guarantees the four leading characters and at least one after them, which the rearrangement
    // below cuts apart.
    if (s.size() < 5) return "is too short for an IBAN";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool letter = c >= 'A' && c <= 'Z';
        if ((i < 2 && !letter) || (i >= 2 && i < 4 && !isDigit(c)) || (!letter && !isDigit(c))) {
            return "is not an IBAN (two capital letters, two digits, then capital letters and digits)";
        }
    }
    // The number from the rearranged text (country and check moved to the
    // end, letters as 10..35) must be 1 modulo 97.
    int remainder = 0;
    // Reducing after each character keeps the number below 97 * 100, however long the text is.
    // "AA69B" is read as B, A, A, 6, 9, and the remainder goes 11, 43, 42, 38, 1, so it passes. A
    // letter stands for two decimal digits, hence the factor 100 instead of 10.
    const std::string moved = std::string(s.substr(4)) + std::string(s.substr(0, 4));
    for (char c : moved) {
        if (isDigit(c)) {
            remainder = (remainder * 10 + (c - '0')) % 97;
        } else {
            remainder = (remainder * 100 + (c - 'A' + 10)) % 97;
        }
    }
    if (remainder == 1) return std::nullopt;
    return "is not a valid IBAN: its check digits " + std::string(s.substr(2, 2)) + " do not match";
}

// The checks this encoder makes, by the dictionary's linter names.
struct Linter {
    std::string_view name;
    // The reason is a phrase that continues the value: checkData puts the value and a space before
    // it, giving for instance "24 is 24, not an hour 00 to 23". A new check should word its reason
    // the same way.
    Reason (*check)(std::string_view);
};

// The lambdas capture nothing, so they convert to plain function pointers. They get a part whose
// characters have already passed the component's character set, and several of them count on that
// by turning the text into numbers without testing it.
constexpr Linter kLinters[] = {
    {"csum", [](std::string_view s) { return checkDigit(s); }},
    {"csumalpha", [](std::string_view s) { return checkPair(s); }},
    {"yymmd0", [](std::string_view s) { return checkShortDate(s, true); }},
    {"yymmdd", [](std::string_view s) { return checkShortDate(s, false); }},
    {"yyyymmdd", [](std::string_view s) { return checkDate(number(s.substr(0, 4)), s.substr(4), false); }},
    {"hhmi",
     [](std::string_view s) -> Reason {
         if (number(s.substr(0, 2)) > 23 || number(s.substr(2, 2)) > 59) return "is not a time HHMM";
         return std::nullopt;
     }},
    {"hh", [](std::string_view s) { return inRange(s, 0, 23, "an hour 00 to 23"); }},
    {"mi", [](std::string_view s) { return inRange(s, 0, 59, "a minute 00 to 59"); }},
    {"ss", [](std::string_view s) { return inRange(s, 0, 59, "a second 00 to 59"); }},
    {"yesno", [](std::string_view s) { return inRange(s, 0, 1, "0 (no) or 1 (yes)"); }},
    {"nonzero",
     [](std::string_view s) -> Reason {
         // Compares the value and not the text, so "0", "00" and "000000" are all refused.
         if (longNumber(s) == 0) return "is zero";
         return std::nullopt;
     }},
    {"zero",
     [](std::string_view s) -> Reason {
         if (s != "0") return "is " + std::string(s) + ", not 0";
         return std::nullopt;
     }},
    {"winding",
     [](std::string_view s) -> Reason {
         if (s != "0" && s != "1" && s != "9")
             return "is " + std::string(s) + ", not a winding direction 0, 1 or 9";
         return std::nullopt;
     }},
    {"iso5218",
     [](std::string_view s) -> Reason {
         if (s != "0" && s != "1" && s != "2" && s != "9")
             return "is " + std::string(s) + ", not a sex code 0, 1, 2 or 9";
         return std::nullopt;
     }},
    {"mediatype",
     [](std::string_view s) -> Reason {
         const int v = number(s);
         if ((v >= 1 && v <= 10) || (v >= 80 && v <= 99)) return std::nullopt;
         return "is " + std::string(s) + ", not a media type 01 to 10 or 80 to 99";
     }},
    {"pieceoftotal",
     [](std::string_view s) -> Reason {
         // The first half is the piece and the second half the total: "0205" is piece 2 of 5 and
         // passes, "0502" is refused, and "0505", the last piece, is allowed.
         const std::size_t half = s.size() / 2;
         const int piece = number(s.substr(0, half)), total = number(s.substr(half));
         if (piece < 1 || total < 1 || piece > total) {
             return "is piece " + std::string(s.substr(0, half)) + " of " + std::string(s.substr(half)) +
                    ", not a piece 1 to the total";
         }
         return std::nullopt;
     }},
    {"posinseqslash",
     [](std::string_view s) -> Reason {
         const std::size_t slash = s.find('/');
         // The tests for a slash at either end are needed because allDigits accepts an empty view.
         // A second slash ends up in the right-hand part and fails allDigits there. "3/12" gives
         // position 3 of 12.
         if (slash == std::string_view::npos || slash == 0 || slash + 1 == s.size() ||
             !allDigits(s.substr(0, slash)) || !allDigits(s.substr(slash + 1))) {
             return "is " + std::string(s) + ", not a position of the form N/M";
         }
         const int pos = number(s.substr(0, slash)), total = number(s.substr(slash + 1));
         if (pos < 1 || pos > total) return "is position " + std::string(s) + ", beyond its sequence";
         return std::nullopt;
     }},
    {"hyphen",
     [](std::string_view s) -> Reason {
         if (s.find_first_not_of('-') != std::string_view::npos) return "is " + std::string(s) + ", not '-'";
         return std::nullopt;
     }},
    {"importeridx",
     [](std::string_view s) -> Reason {
         // Looks at the first character only, so the value must not be empty; its length is left
         // to the component's own limits.
         const char c = s.front();
         if (isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_')
             return std::nullopt;
         return "is " + quoted(c) + ", not an importer index (digit, letter, '-' or '_')";
     }},
    {"latitude",
     [](std::string_view s) -> Reason {
         if (longNumber(s) > 1800000000) return "is " + std::string(s) + ", beyond 1800000000 (latitude)";
         return std::nullopt;
     }},
    {"longitude",
     [](std::string_view s) -> Reason {
         if (longNumber(s) > 3600000000) return "is " + std::string(s) + ", beyond 3600000000 (longitude)";
         return std::nullopt;
     }},
    {"nozeroprefix",
     [](std::string_view s) -> Reason {
         // A lone "0" is allowed; "05" is not.
         if (s.size() > 1 && s.front() == '0') return "is " + std::string(s) + ", which may not start with 0";
         return std::nullopt;
     }},
    {"hasnondigit",
     [](std::string_view s) -> Reason {
         if (allDigits(s)) return "is all digits, but needs a character that is not one";
         return std::nullopt;
     }},
    {"pcenc", [](std::string_view s) { return checkPercentEncoding(s); }},
    {"iban", [](std::string_view s) { return checkIban(s); }},
};

// Returns null for a name with no check here. checkData then passes over that name, and
// isGs1LinterChecked lets a caller find out which names are affected.
const Linter* findLinter(std::string_view name) {
    for (const Linter& l : kLinters) {
        if (l.name == name) return &l;
    }
    return nullptr;
}

// ---- one element -----------------------------------------------------------------

std::string_view charsetName(char charset) {
    switch (charset) {
        case 'N':
            return "digits";
        case 'X':
            return "the GS1 character set of 82";
        case 'Y':
            return "the GS1 character set of 39";
        default:
            return "the base64url character set of 64";
    }
}

// Has to stay in step with charsetName, which names the set in the message when this says no. In
// both, any code other than 'N', 'X' and 'Y' falls to the set of 64.
bool inCharset(char charset, char c) {
    switch (charset) {
        case 'N':
            return isDigit(c);
        case 'X':
            return kCset82.find(c) != std::string_view::npos;
        case 'Y':
            return kCset39.find(c) != std::string_view::npos;
        default:
            return kCset64.find(c) != std::string_view::npos;
    }
}

std::string lengthText(std::size_t lo, std::size_t hi) {
    if (lo == hi) return "exactly " + std::to_string(lo);
    return std::to_string(lo) + " to " + std::to_string(hi);
}

// The data field against the entry's components: each takes a prefix of its
// length (the last, variable one the rest); optional ones may be left out
// once the data is used up.
// `escapes`: the data indices whose character was written "\(" in the
// input, for the positions in the messages.
void checkData(const Gs1Element& e, const std::vector<std::size_t>& escapes) {
    const Gs1AiEntry& entry = *e.entry;
    const std::string at = where(e.ai, e.position);
    // The least total counts only the mandatory parts, the greatest counts them all.
    std::size_t lo = 0, hi = 0;
    for (std::size_t k = 0; k < entry.componentCount; ++k) {
        const Gs1Component& c = entry.components[k];
        if (!c.optional) lo += static_cast<std::size_t>(c.minLength);
        hi += static_cast<std::size_t>(c.maxLength);
    }
    // Once this holds, the loop below uses up all the data, because each part takes either its
    // maximum length or everything that is left.
    if (e.data.size() < lo || e.data.size() > hi) {
        fail(at + ": the data " +
             (e.data.empty() ? std::string("is empty")
                             : "\"" + e.data + "\" has " + std::to_string(e.data.size()) + " characters") +
             ", but (" + e.ai + ") takes " + lengthText(lo, hi));
    }
    std::size_t pos = 0;
    // Stopping when the data runs out is what allows trailing optional parts to be missing.
    for (std::size_t k = 0; k < entry.componentCount && pos < e.data.size(); ++k) {
        const Gs1Component& c = entry.components[k];
        const std::size_t left = e.data.size() - pos;
        std::size_t len = std::min(left, static_cast<std::size_t>(c.maxLength));
        // The total length alone doesn't catch this. With a part of exactly 3 and an optional one
        // of exactly 2, the limits are 3 to 5, so 4 characters get this far, but the second part
        // finds only 1 of its 2.
        if (len < static_cast<std::size_t>(c.minLength)) {
            fail(at + ": the data \"" + e.data + "\" ends inside a part of " +
                 lengthText(c.minLength, c.maxLength) + " characters");
        }
        if (c.minLength == c.maxLength) len = static_cast<std::size_t>(c.minLength);
        const std::string_view part = std::string_view(e.data).substr(pos, len);
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (!inCharset(c.charset, part[i])) {
                const std::size_t index = pos + i;
                // Each "\(" takes two characters in the input but one in the data, so the escapes
                // up to and including this index are added to the position. If the data starts at
                // character 5 as a\(b#, the '#' has index 3 and is reported at 5 + 3 + 1 = 9.
                const auto before = static_cast<std::size_t>(
                    std::count_if(escapes.begin(), escapes.end(), [&](std::size_t k) { return k <= index; }));
                fail(at + ": " + quoted(part[i]) + " at character " +
                     std::to_string(e.dataPosition + index + before) + " is not in " +
                     std::string(charsetName(c.charset)) + " that (" + e.ai + ") takes");
            }
        }
        // A comma-separated list, run in the order written; the first reason ends the parse. The
        // view is set to empty after the last name, which ends the loop.
        std::string_view names = c.linters;
        while (!names.empty()) {
            const std::size_t comma = names.find(',');
            const std::string_view name = names.substr(0, comma);
            names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
            if (const Linter* l = findLinter(name)) {
                if (const Reason r = l->check(part)) fail(at + ": " + std::string(part) + " " + *r);
            }
        }
        pos += len;
    }
}

// Whether an AI matches an exclusion pattern such as "310n" (n: any digit).
bool matchesPattern(std::string_view ai, std::string_view pattern) {
    // Equal lengths let both strings be indexed together. "310n" matches "3102" but neither "310"
    // nor "31020".
    if (ai.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < ai.size(); ++i) {
        if (pattern[i] != 'n' && pattern[i] != ai[i]) return false;
        if (pattern[i] == 'n' && !isDigit(ai[i])) return false;
    }
    return true;
}

// Pairs the dictionary forbids ("ex=" attributes), and an AI given twice
// with different data.
void checkTogether(const std::vector<Gs1Element>& elements) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Gs1Element& a = elements[i];
        std::string_view attrs = a.entry->attributes;
        while (!attrs.empty()) {
            const std::size_t space = attrs.find(' ');
            std::string_view attr = attrs.substr(0, space);
            // Moves on before the attribute is looked at, so the continue below can't loop on the
            // same one.
            attrs = space == std::string_view::npos ? std::string_view() : attrs.substr(space + 1);
            if (attr.substr(0, 3) != "ex=") continue;
            attr.remove_prefix(3);
            while (!attr.empty()) {
                const std::size_t comma = attr.find(',');
                const std::string_view pattern = attr.substr(0, comma);
                attr = comma == std::string_view::npos ? std::string_view() : attr.substr(comma + 1);
                // Goes through all elements, before and after this one, so a pair is refused in
                // either order even if only one of the two entries lists the other.
                for (const Gs1Element& b : elements) {
                    // An AI is not held against itself when its own pattern covers it: with "310n"
                    // listed for 3102, a 3103 is refused here, while a second 3102 is left to the
                    // comparison below.
                    if (b.ai != a.ai && matchesPattern(b.ai, pattern)) {
                        fail(where(a.ai, a.position) + ": (" + a.ai + ") may not appear together with (" +
                             b.ai + ") at character " + std::to_string(b.position));
                    }
                }
            }
        }
        // Looks back only, so each pair is compared once and the message names the later element
        // first. A repeat with the same data is accepted.
        for (std::size_t j = 0; j < i; ++j) {
            if (elements[j].ai == a.ai && elements[j].data != a.data) {
                fail(where(a.ai, a.position) + ": (" + a.ai +
                     ") is given again with other data than at character " +
                     std::to_string(elements[j].position));
            }
        }
    }
}

// The reference points into the static table, so the pointers kept in the elements stay valid as
// long as the program runs.
const Gs1AiEntry& entryOrFail(std::string_view ai, std::size_t position) {
    const Gs1AiEntry* e = findGs1Ai(ai);
    if (e == nullptr) fail(where(ai, position) + ": no such Application Identifier");
    return *e;
}

// ---- the two forms ---------------------------------------------------------------

// The elements, and for each the data indices written as "\(".
std::vector<Gs1Element> readBracketed(std::string_view text, std::vector<std::vector<std::size_t>>& escapes) {
    std::vector<Gs1Element> out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Can only fail on the first character of the text, because the data loop below stops at a
        // '(' or at the end.
        if (text[i] != '(') {
            fail("element string: character " + std::to_string(i + 1) + " is " + quoted(text[i]) +
                 ", where an AI in parentheses, such as (01), should start");
        }
        const std::size_t close = text.find(')', i + 1);
        if (close == std::string_view::npos) {
            fail("element string: the '(' at character " + std::to_string(i + 1) + " is not closed");
        }
        Gs1Element e;
        e.ai = std::string(text.substr(i + 1, close - i - 1));
        e.position = i + 1;
        // Also catches "()", whose AI is empty and would pass allDigits.
        if (e.ai.size() < 2 || e.ai.size() > 4 || !allDigits(e.ai)) {
            fail("element string: \"(" + e.ai + ")\" at character " + std::to_string(i + 1) +
                 " is not an AI of 2 to 4 digits");
        }
        e.entry = &entryOrFail(e.ai, e.position);
        i = close + 1;
        e.dataPosition = i + 1;
        std::vector<std::size_t> escaped;
        while (i < text.size() && text[i] != '(') {
            // A backslash before any other character, or at the very end, is kept as data, and a
            // ')' inside the data needs no escape. The index is recorded before the '(' is added,
            // so it is the one the '(' will have.
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '(') {  // "\(": a literal '('
                escaped.push_back(e.data.size());
                ++i;
            }
            e.data += text[i++];
        }
        out.push_back(std::move(e));
        escapes.push_back(std::move(escaped));
    }
    return out;
}

std::vector<Gs1Element> readRaw(std::string_view text) {
    std::vector<Gs1Element> out;
    // Skips one leading separator; positions in messages still count it. A text of nothing but
    // that separator yields no elements, which parseGs1 refuses.
    std::size_t i = (!text.empty() && text.front() == GS1_GROUP_SEPARATOR) ? 1 : 0;
    while (i < text.size()) {
        // The AI: the only length of 2 to 4 leading digits that the table knows.
        Gs1Element e;
        e.position = i + 1;
        // Tries the shorter lengths first and stops at the first one the table knows. This relies
        // on a new element starting with a null entry.
        for (std::size_t n = 2; n <= 4 && e.entry == nullptr; ++n) {
            if (i + n > text.size() || !allDigits(text.substr(i, n))) break;
            e.entry = findGs1Ai(text.substr(i, n));
            if (e.entry != nullptr) e.ai = std::string(text.substr(i, n));
        }
        if (e.entry == nullptr) {
            // Counts the leading digits, up to 4, to choose the message: with at least 2 there is
            // an AI to name as unknown, with fewer there is none at this place.
            std::size_t n = 0;
            while (n < 4 && i + n < text.size() && isDigit(text[i + n])) ++n;
            if (n < 2) {
                fail("element string: character " + std::to_string(i + 1) + " is " +
                     (i < text.size() ? quoted(text[i]) : std::string("the end")) +
                     ", where an AI should start");
            }
            fail(where(text.substr(i, n), i + 1) + ": no such Application Identifier");
        }
        i += e.ai.size();
        e.dataPosition = i + 1;
        std::size_t end = text.find(GS1_GROUP_SEPARATOR, i);
        if (e.entry->predefinedLength) {
            // Its data is as long as the table says, with no separator.
            std::size_t n = 0;
            for (std::size_t k = 0; k < e.entry->componentCount; ++k)
                n += static_cast<std::size_t>(e.entry->components[k].maxLength);
            // With no separator, end is npos, which is above any position, so the test passes. For
            // data from index 2 with a length of 6, a separator at index 5 is refused, while one
            // at index 8 comes right after the data and is skipped below.
            if (end < std::min(i + n, text.size())) {
                fail(where(e.ai, e.position) + ": a separator at character " + std::to_string(end + 1) +
                     " cuts its data, which has a predefined length of " + std::to_string(n) + " characters");
            }
            // If the text is too short the rest is taken as it is, and checkData judges its
            // length.
            end = std::min(i + n, text.size());
        } else if (end == std::string_view::npos) {
            end = text.size();
        }
        e.data = std::string(text.substr(i, end - i));
        i = end;
        // Takes a single separator, after either kind of element. A second one in a row would be
        // read as the start of an AI and refused there.
        if (i < text.size() && text[i] == GS1_GROUP_SEPARATOR) {
            ++i;
            if (i == text.size()) fail(where(e.ai, e.position) + ": a separator ends the element string");
        }
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

std::span<const Gs1AiEntry> gs1AiTable() {
    return kTable;
}

// Returns a pointer into the static table, or null for an unknown or malformed AI.
const Gs1AiEntry* findGs1Ai(std::string_view ai) {
    if (ai.size() < 2 || ai.size() > 4 || !allDigits(ai)) return nullptr;
    for (const Gs1AiEntry& e : kTable) {
        // Both strings have the same length and the AI is all digits, so comparing them as text
        // gives numeric order. An entry from "3100" to "3105" covers "3102", but not "310", whose
        // length differs.
        if (e.first.size() == ai.size() && e.first <= ai && ai <= e.last) return &e;
    }
    return nullptr;
}

// Uses the same lookup as checkData, so the answer matches what parsing really does with that
// name.
bool isGs1LinterChecked(std::string_view linter) {
    return findLinter(linter) != nullptr;
}

// The elements hold their own copies of the AI and the data, so the result does not depend on the
// text staying alive.
std::vector<Gs1Element> parseGs1(std::string_view text, Gs1Syntax syntax) {
    if (text.empty()) fail("element string: it is empty");
    std::vector<std::vector<std::size_t>> escapes;
    std::vector<Gs1Element> elements =
        syntax == Gs1Syntax::Bracketed ? readBracketed(text, escapes) : readRaw(text);
    // The raw reader records no escapes, so this gives each of its elements an empty list and
    // keeps the indexing below in range. After the bracketed reader the sizes already agree.
    escapes.resize(elements.size());
    if (elements.empty()) fail("element string: it holds no AI");
    for (std::size_t i = 0; i < elements.size(); ++i) checkData(elements[i], escapes[i]);
    checkTogether(elements);
    return elements;
}

namespace {

// Whether the element's AI needs no separator after it; elements made by
// hand find their entry here.
bool predefinedLength(const Gs1Element& e) {
    const Gs1AiEntry* entry = e.entry != nullptr ? e.entry : findGs1Ai(e.ai);
    if (entry == nullptr) fail(where(e.ai, e.position) + ": no such Application Identifier");
    return entry->predefinedLength;
}

}  // namespace

// Checks no data, only that each element has an entry or an AI the table knows. For a
// variable-length A followed by B the result is ~F, A, ~F, B; with A of predefined length it is
// ~F, A, B.
std::string gs1CodeText(std::span<const Gs1Element> elements) {
    std::string out = "~F";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Gs1Element& e = elements[i];
        out += e.ai;
        for (char c : e.data) {
            out += c;
            if (c == '~') out += '~';  // not in any GS1 set, but kept exact all the same
        }
        // The lookup stands first, so an unknown AI is refused even in the last element, where no
        // separator would be written.
        if (!predefinedLength(e) && i + 1 < elements.size()) out += "~F";
    }
    return out;
}

std::string gs1CodeText(std::string_view text, Gs1Syntax syntax) {
    // The parsed elements are a temporary that lives until this expression ends, long enough for
    // the span taken over them; the returned string owns its text.
    return gs1CodeText(parseGs1(text, syntax));
}

// Puts separators by the same rule as gs1CodeText, but writes none in front and leaves '~' single,
// since this is the raw form that readRaw takes.
std::string gs1ElementString(std::span<const Gs1Element> elements) {
    std::string out;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Gs1Element& e = elements[i];
        out += e.ai + e.data;
        if (!predefinedLength(e) && i + 1 < elements.size()) out += GS1_GROUP_SEPARATOR;
    }
    return out;
}

}  // namespace kestrin
