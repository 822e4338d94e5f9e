/*
 * Converts the values of a Variant between its types and shows them as text. The as methods demand
 * the exact type, while the to methods convert where a rule exists; both end in wrongType
 * otherwise. A text becomes a number in two steps: numberOfText parses and rounds it, then
 * checkedNumber tests the range of the target type. The numbers given to std::get are positions of
 * the alternatives in value_, so they must follow the order in which that variant lists its types.
 */
#include "kestrin/runtime/variant.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "kestrin/core/error.h"

namespace kestrin::runtime {

namespace {

// The result is a view into the same characters, so it lives no longer than they do. A text of
// blanks and tabs alone becomes empty.
std::string_view trimBlanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The casts matter: tolower is undefined for a negative char, which codes above 0x7F are where
// char is signed.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string inQuotes(std::string_view s) {
    std::string quoted = "\"";
    quoted.append(s).append("\"");
    return quoted;
}

[[noreturn]] void notANumber(std::string_view text) {
    throwError(ErrorKind::TypeMismatch, "type mismatch: the text " + inQuotes(text) + " is not a number");
}

// Strict decimal syntax: digits with an optional fraction and exponent
// (no sign; the caller has taken it).
bool decimalSyntax(std::string_view s) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        return i - from;
    };
    // Digits on either side of the point are enough, so "5." and ".5" pass, while "." alone counts
    // 0 and is refused.
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        // An exponent needs digits of its own: "1e" and "1e+" are refused.
        if (digits() == 0) return false;
    }
    // Anything left over makes the text no number, as in "12a".
    return i == s.size();
}

// The number a text holds, rounded half to even; type mismatch for none.
double numberOfText(std::string_view original) {
    std::string_view s = trimBlanks(original);
    // The same number that toInteger gives for the Boolean True.
    if (equalsNoCase(s, "true")) return -1;
    if (equalsNoCase(s, "false")) return 0;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        // The sign is taken here because from_chars does not accept a plus. A second sign, as in
        // "--5", then fails in decimalSyntax.
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Checked before from_chars, which would also accept words such as "inf" and "nan". An empty
    // or blank text stops here too. The error quotes the text as it came, with its blanks and
    // sign.
    if (!decimalSyntax(s)) notANumber(original);
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) return negative ? -HUGE_VAL : HUGE_VAL;
    if (ec != std::errc() || end != s.data() + s.size()) notANumber(original);
    // Rounding comes before the range test of the caller: for 16 bits, 32767.4 passes as 32767,
    // while 32767.5 becomes 32768 and overflows.
    value = std::nearbyint(value);  // the default rounding mode: half to even
    return negative ? -value : value;
}

// The test is written as a negation so that NaN fails it as well. It has to precede the cast,
// which is undefined for a double outside T. Both limits of a 16-bit or 32-bit type are exact as
// doubles.
template <typename T>
T checkedNumber(double value, std::string_view what, const char* range) {
    if (!(value >= static_cast<double>(std::numeric_limits<T>::min()) &&
          value <= static_cast<double>(std::numeric_limits<T>::max()))) {
        throwError(ErrorKind::Overflow, "overflow: " + std::string(what) + " is outside the " + range);
    }
    return static_cast<T>(value);
}

constexpr const char* RANGE16 = "16-bit range -32768 to 32767";
constexpr const char* RANGE32 = "32-bit range -2147483648 to 2147483647";

}  // namespace

const char* variantTypeName(VariantType type) noexcept {
    switch (type) {
        case VariantType::Empty:
            return "Empty";
        case VariantType::Text:
            return "Text";
        case VariantType::Boolean:
            return "Boolean";
        case VariantType::Integer:
            return "Integer";
        case VariantType::Long:
            return "Long";
        case VariantType::Array:
            return "Array";
    }
    return "?";
}

// Follows the same rules as toLong for a text: "2.5" gives 2, "true" gives -1, and an empty text
// is a type mismatch.
int32_t parseLong(std::string_view text) {
    return checkedNumber<int32_t>(numberOfText(text), "the text " + inQuotes(text), RANGE32);
}

// Meant for error texts, unlike toText: it accepts each type, puts texts in quotes and shows at
// most eight array elements. Nine elements give the first eight followed by ", ...", and an empty
// array gives "()".
std::string Variant::describe() const {
    switch (type()) {
        case VariantType::Empty:
            return "Empty";
        case VariantType::Text:
            return inQuotes(std::get<1>(value_));
        case VariantType::Boolean:
            return std::get<2>(value_) ? "True" : "False";
        case VariantType::Integer:
            return std::to_string(std::get<3>(value_));
        case VariantType::Long:
            return std::to_string(std::get<4>(value_));
        case VariantType::Array: {
            const auto& elements = std::get<5>(value_).elements;
            std::string out = "(";
            for (std::size_t i = 0; i < elements.size() && i < 8; ++i) {
                if (i > 0) out += ", ";
                out += std::to_string(elements[i]);
            }
            if (elements.size() > 8) out += ", ...";
            return out + ")";
        }
    }
    return "?";
}

namespace {

// Marked as not returning, which lets the conversion methods end with this call in place of a
// return value.
[[noreturn]] void wrongType(const Variant& v, VariantType wanted) {
    throwError(ErrorKind::TypeMismatch, std::string("type mismatch: ") + variantTypeName(v.type()) + " " +
                                            v.describe() + " where " + variantTypeName(wanted) +
                                            " is needed");
}

}  // namespace

// Returns a reference into the variant, valid while the variant lives and is not assigned to.
const std::string& Variant::asText() const {
    if (type() != VariantType::Text) wrongType(*this, VariantType::Text);
    return std::get<1>(value_);
}
bool Variant::asBoolean() const {
    if (type() != VariantType::Boolean) wrongType(*this, VariantType::Boolean);
    return std::get<2>(value_);
}
// No widening or narrowing happens here: a Long is refused even when its value would fit.
// toInteger is the method that converts.
int16_t Variant::asInteger() const {
    if (type() != VariantType::Integer) wrongType(*this, VariantType::Integer);
    return std::get<3>(value_);
}
int32_t Variant::asLong() const {
    if (type() != VariantType::Long) wrongType(*this, VariantType::Long);
    return std::get<4>(value_);
}
const CodeArray& Variant::asArray() const {
    if (type() != VariantType::Array) wrongType(*this, VariantType::Array);
    return std::get<5>(value_);
}

// An Array has no text form and is refused, though describe can show it.
std::string Variant::toText() const {
    switch (type()) {
        case VariantType::Empty:
            return {};
        case VariantType::Text:
            return std::get<1>(value_);
        case VariantType::Boolean:
            return std::get<2>(value_) ? "True" : "False";
        case VariantType::Integer:
            return std::to_string(std::get<3>(value_));
        case VariantType::Long:
            return std::to_string(std::get<4>(value_));
        case VariantType::Array:
            break;
    }
    wrongType(*this, VariantType::Text);
}

// A text is judged by its number after rounding: "0.4" rounds to 0 and is false, "-1" is true, and
// "maybe" is a type mismatch.
bool Variant::toBoolean() const {
    switch (type()) {
        case VariantType::Empty:
            return false;
        case VariantType::Text:
            return numberOfText(std::get<1>(value_)) != 0;
        case VariantType::Boolean:
            return std::get<2>(value_);
        case VariantType::Integer:
            return std::get<3>(value_) != 0;
        case VariantType::Long:
            return std::get<4>(value_) != 0;
        case VariantType::Array:
            break;
    }
    wrongType(*this, VariantType::Boolean);
}

// True is -1, the same value that the text "true" gives. A Long is range-checked like a text, so
// 40000 overflows.
int16_t Variant::toInteger() const {
    switch (type()) {
        case VariantType::Empty:
            return 0;
        case VariantType::Text:
            return checkedNumber<int16_t>(numberOfText(std::get<1>(value_)), "the text " + describe(),
                                          RANGE16);
        case VariantType::Boolean:
            return std::get<2>(value_) ? -1 : 0;
        case VariantType::Integer:
            return std::get<3>(value_);
        case VariantType::Long:
            return checkedNumber<int16_t>(std::get<4>(value_), std::to_string(std::get<4>(value_)), RANGE16);
        case VariantType::Array:
            break;
    }
    wrongType(*this, VariantType::Integer);
}

// The same rules as toInteger with the wider range, which an Integer and a Long fit without a
// check.
int32_t Variant::toLong() const {
    switch (type()) {
        case VariantType::Empty:
            return 0;
        case VariantType::Text:
            return checkedNumber<int32_t>(numberOfText(std::get<1>(value_)), "the text " + describe(),
                                          RANGE32);
        case VariantType::Boolean:
            return std::get<2>(value_) ? -1 : 0;
        case VariantType::Integer:
            return std::get<3>(value_);
        case VariantType::Long:
            return std::get<4>(value_);
        case VariantType::Array:
            break;
    }
    wrongType(*this, VariantType::Long);
}

// A text is read as a list separated by commas: "65, 66" gives 65 and 66, because toInteger trims
// the blanks of each item. A blank text gives an empty array.
CodeArray Variant::toArray() const {
    if (type() == VariantType::Array) return std::get<5>(value_);
    if (type() != VariantType::Text) wrongType(*this, VariantType::Array);
    const std::string_view text = std::get<1>(value_);
    CodeArray out;
    if (trimBlanks(text).empty()) return out;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = text.find(',', from);
        // npos as the count takes the rest of the text, which is the last item.
        const std::string_view item =
            text.substr(from, comma == std::string_view::npos ? comma : comma - from);
        // An empty item is not a number, so "1,,2" and a trailing comma are type mismatches.
        out.elements.push_back(Variant::text(std::string(item)).toInteger());
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return out;
}

}  // namespace kestrin::runtime
