/*
 * Replaces tilde escapes in a text with single characters and records the FNC1 and ECI ones in a
 * parallel marker array for the encoder. Two readings of the same syntax live here: applyTilde is
 * lenient and repairs or drops what it cannot read, while findTildeFault accepts only the exact
 * forms and changes nothing. A caller wanting strictness runs findTildeFault first and passes its
 * result, with the same text, to describeTildeFault. eciEscape and escapeTildes go the other way
 * and produce text that applyTilde reads back.
 */
#include "kestrin/encoder/tilde.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "kestrin/core/error.h"

namespace kestrin {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Lenient reader of the number at the start of a field: blanks are skipped
// wherever they stand ("6 5" reads 65), then an optional sign, digits, and
// an optional decimal point with digits; reading stops at the first other
// character that cannot continue the number, and a field without digits
// reads 0.  The value is rounded to a whole number, halves away from zero.
// Fields are at most six characters, so the result always fits.
int32_t readNumber(std::string_view field) {
    char kept[8];
    std::size_t n = 0;
    for (const char c : field) {
        // The bound drops nothing from a six-character field; it keeps a longer one from writing
        // past the buffer.
        if (!isBlank(c) && n < sizeof kept) kept[n++] = c;
    }
    const std::string_view text(kept, n);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    double value = 0;
    while (i < text.size() && isDigit(text[i])) value = value * 10 + (text[i++] - '0');
    // A point counts only with a digit behind it, so "7.x" reads 7.
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
        double scale = 0.1;
        for (++i; i < text.size() && isDigit(text[i]); ++i, scale /= 10) value += (text[i] - '0') * scale;
    }
    const auto rounded = static_cast<int32_t>(std::round(value));
    // The sign is applied after rounding the magnitude: "-12.5" gives 13, then -13, while "-0.4"
    // gives 0 and so passes the callers' tests for negative numbers.
    return negative ? -rounded : rounded;
}

bool letterIs(char c, char upper) { return c == upper || c == upper + ('a' - 'A'); }

}  // namespace

// marks[k] always belongs to out[k]: "A~FB" becomes "A0B" with MARK_FNC1 at index 1.
std::string applyTilde(std::string_view code, ControlChars& controlChars) {
    if (code.size() > 32767) {
        throwError(ErrorKind::Overflow, "overflow: a text of " + std::to_string(code.size()) +
                                            " characters is longer than 32767");
    }
    const std::size_t n = code.size();
    // No escape yields more characters than it takes up, so n entries suffice; those past the end
    // of the output stay MARK_NONE.
    ControlChars marks(n, MARK_NONE);
    std::string out;
    out.reserve(n);

    std::size_t i = 0;
    while (i < n) {
        const char c = code[i];
        if (c != '~') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 == n) {  // trailing tilde: dropped
            ++i;
            continue;
        }
        const char c2 = code[i + 1];
        if (c2 == '~') {
            out += '~';
            i += 2;
        } else if (letterIs(c2, 'E') && i + 8 <= n) {
            const int32_t v = readNumber(code.substr(i + 2, 6));
            if (v < 0) {
                throwError(ErrorKind::InvalidArgument, "invalid argument: the ECI escape '" +
                                                           shownValue(code.substr(i, 8)) + "' at position " +
                                                           std::to_string(i) + " gives the negative number " +
                                                           std::to_string(v));
            }
            // The '0' only holds a position for the marker; the encoder writes the marker's codes
            // instead of the character.
            out += '0';
            // A plain 0 in the array already means FNC1, so ECI 0 needs a marker value of its own.
            marks[out.size() - 1] = v == 0 ? MARK_ECI_ZERO : v;
            i += 8;
        } else if (letterIs(c2, 'F')) {
            out += '0';
            marks[out.size() - 1] = MARK_FNC1;
            i += 2;
        } else if (letterIs(c2, 'D') && i + 5 <= n) {
            const int32_t v = readNumber(code.substr(i + 2, 3));
            if (v < 0) {
                throwError(ErrorKind::InvalidArgument, "invalid argument: the byte escape '" +
                                                           shownValue(code.substr(i, 5)) + "' at position " +
                                                           std::to_string(i) + " gives the negative code " +
                                                           std::to_string(v));
            }
            // Values above 255 are clamped, not wrapped: "~d300" gives byte 255.
            out += static_cast<char>(static_cast<unsigned char>(v > 255 ? 255 : v));
            i += 5;
        } else {  // not an escape: the tilde is dropped, c2 is read as ordinary text
            // An E or D escape with too few characters left also lands here, so a final "~d12"
            // comes out as "d12".
            ++i;
        }
    }
    // Handed over only at the end, so a throw above leaves the caller's array as it was.
    controlChars = std::move(marks);
    return out;
}

namespace {

bool isContinuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool allDigits(std::string_view field, std::size_t count) noexcept {
    if (field.size() != count) return false;
    for (const char c : field) {
        if (!isDigit(c)) return false;
    }
    return true;
}

}  // namespace

// Returns the first fault from the left, or nullopt when every escape has its exact form.
std::optional<TildeFault> findTildeFault(std::string_view text) noexcept {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (text[i] != '~') {
            ++i;
            continue;
        }
        // The length is cut at the end of the text, so the reported span never reaches past it.
        const auto fault = [&](std::size_t length, const char* rule) {
            return TildeFault{i, std::min(length, n - i), rule};
        };
        if (i + 1 == n) return fault(1, "a tilde at the end starts no escape");
        const char c2 = text[i + 1];
        if (c2 == '~' || letterIs(c2, 'F')) {
            i += 2;
        } else if (letterIs(c2, 'D')) {
            // Here i + 2 is at most n, so substr cannot throw; near the end it returns a shorter
            // field, which allDigits rejects by its size.
            const std::string_view field = text.substr(i + 2, 3);
            // Three digits: at most 999, compared with 255 by their value.
            if (!allDigits(field, 3) || (field[0] - '0') * 100 + (field[1] - '0') * 10 + (field[2] - '0') > 255) {
                return fault(5, "~d takes three digits, 000 to 255");
            }
            i += 5;
        } else if (letterIs(c2, 'E')) {
            if (!allDigits(text.substr(i + 2, 6), 6)) return fault(8, "~E takes six digits, 000000 to 999999");
            i += 8;
        } else {
            return fault(2, "no such escape (the escapes are ~~, ~F, ~dNNN and ~ENNNNNN)");
        }
    }
    return std::nullopt;
}

// Positions are counted in characters from 1, by skipping UTF-8 continuation bytes: in "é~x" the
// tilde is byte 2 but character 2, since é takes two bytes.
std::string describeTildeFault(std::string_view text, const TildeFault& fault) {
    std::size_t character = 0;
    for (std::size_t i = 0; i <= fault.at && i < text.size(); ++i) {
        if (!isContinuation(text[i])) ++character;
    }
    // A fault length counts bytes and may end inside a multi-byte character; the end moves on so
    // that the quoted escape holds it whole.
    std::size_t end = std::min(fault.at + fault.length, text.size());
    while (end < text.size() && isContinuation(text[end])) ++end;
    return "the escape '" + shownValue(text.substr(fault.at, end - fault.at), 16) + "' at character " +
           std::to_string(character) + ": " + fault.rule;
}

std::string eciEscape(int32_t eci) {
    char escape[16];
    // 26 becomes "~E000026". Numbers above 999999 print more than six digits, of which applyTilde
    // would read only the first six.
    std::snprintf(escape, sizeof escape, "~E%06d", static_cast<int>(eci));
    return escape;
}

// Doubling each tilde makes applyTilde return the original text, provided the doubled text stays
// within its length limit.
std::string escapeTildes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '~') out += '~';
    }
    return out;
}

}  // namespace kestrin
