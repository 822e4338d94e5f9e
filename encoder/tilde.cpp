#include "kestrin/encoder/tilde.h"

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
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
        double scale = 0.1;
        for (++i; i < text.size() && isDigit(text[i]); ++i, scale /= 10) value += (text[i] - '0') * scale;
    }
    const auto rounded = static_cast<int32_t>(std::round(value));
    return negative ? -rounded : rounded;
}

bool letterIs(char c, char upper) { return c == upper || c == upper + ('a' - 'A'); }

}  // namespace

std::string applyTilde(std::string_view code, ControlChars& controlChars) {
    if (code.size() > 32767) {
        throwError(ErrorKind::Overflow, "overflow: a text of " + std::to_string(code.size()) +
                                            " characters is longer than 32767");
    }
    const std::size_t n = code.size();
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
            out += '0';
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
            out += static_cast<char>(static_cast<unsigned char>(v > 255 ? 255 : v));
            i += 5;
        } else {  // not an escape: the tilde is dropped, c2 is read as ordinary text
            ++i;
        }
    }
    controlChars = std::move(marks);
    return out;
}

std::string eciEscape(int32_t eci) {
    char escape[16];
    std::snprintf(escape, sizeof escape, "~E%06d", static_cast<int>(eci));
    return escape;
}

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
