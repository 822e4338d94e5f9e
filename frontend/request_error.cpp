/*
 * Turns a refused setting into an error message in the vocabulary of the front end that shows it.
 * The constructor stores the fault, the setting and the values, then builds the command line's
 * message as the exception text; wording rebuilds the sentence for another surface from the same
 * stored parts. Names, ranges and explanations come from the settings table through settingRow and
 * settingName. In the service's style, values holding blanks or control characters go through
 * quoteText, which keeps the message on one line.
 */
#include "request_error.h"

#include <algorithm>
#include <cstdio>

#include "kestrin/core/error.h"
#include "settings.h"

namespace kestrin::frontend {

namespace {

// A setting with its value as the surface spells it: "--ecc 150" or
// "--compact"; "ecc 150" or "compact"; "ecc=150", "compact=True" or
// "size='31x31'".
std::string shownSetting(SettingId id, const std::string& value, Surface surface) {
    const SettingRow& row = settingRow(id);
    const std::string name = settingName(id, surface);
    if (surface == Surface::Python) {
        // One keyword can stand for two flags, so the row may carry the literal to show: compact
        // gives compact=True, full gives compact=False and gs1-raw gives gs1='raw'.
        if (row.kind == ValueKind::Flag) return name + "=" + std::string(row.kwargValue.empty() ? "True" : row.kwargValue);
        if (row.kind == ValueKind::Whole) return name + "=" + value;
        return name + "='" + value + "'";
    }
    // A flag whose value flagValue can read is shown by its name alone. A word it cannot read,
    // such as maybe, falls through and is shown, since that word is what was refused.
    if (row.kind == ValueKind::Flag && (value.empty() || flagValue(value))) return name;
    if (surface == Surface::CommandLine) return name + " " + value;
    // A value with a blank, a quote or a control character is shown quoted.
    const bool plain = std::none_of(value.begin(), value.end(), [](char c) {
        // Without the cast a UTF-8 byte above 0x7F is negative where char is signed, would compare
        // below a blank and force quotes.
        return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\\' || c == 0x7F;
    });
    return name + " " + (plain && !value.empty() ? value : quoteText(value));
}

}  // namespace

std::string quoteText(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            // A backslash, an x, two hex digits and the closing NUL take five bytes, so eight are
            // enough; a newline becomes \x0A.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

const char* faultName(Fault fault) noexcept {
    switch (fault) {
        case Fault::OutOfRange: return "out_of_range";
        case Fault::NotANumber: return "not_a_number";
        case Fault::BadValue: return "bad_value";
        case Fault::BadColour: return "bad_colour";
        case Fault::BadSize: return "bad_size";
        case Fault::BadEscape: return "bad_escape";
        case Fault::UnknownSetting: return "unknown_setting";
        case Fault::GivenTwice: return "given_twice";
        case Fault::Contradiction: return "contradiction";
        case Fault::Missing: return "missing";
        case Fault::PictureTooLarge: return "picture_too_large";
    }
    return "bad_value";
}

RequestError::RequestError(Fault fault, SettingId setting, std::string value, std::string detail,
                           std::optional<SettingId> other, std::string otherValue)
    : cli::UsageError(""),
      fault_(fault),
      setting_(setting),
      value_(std::move(value)),
      detail_(std::move(detail)),
      other_(other),
      otherValue_(std::move(otherValue)) {
    // The wording needs the members, which are initialised after the base class, so the base
    // starts with an empty text and its runtime_error part is replaced here; what() then returns
    // the finished message.
    static_cast<std::runtime_error&>(*this) = std::runtime_error(wording(Surface::CommandLine));
}

std::string RequestError::wording(Surface s) const {
    const SettingRow& row = settingRow(setting_);
    const std::string name = settingName(setting_, s);
    const bool cli = s == Surface::CommandLine;
    const std::string prefix = s == Surface::Python ? "invalid argument: " : "";
    const std::string range = std::to_string(row.lo) + ".." + std::to_string(row.hi);
    const std::string& meaning = row.meaning;
    const std::string shown = shownSetting(setting_, value_, s);
    switch (fault_) {
        case Fault::OutOfRange:
            if (cli) return name + " " + value_ + ": out of range; " + meaning;
            return prefix + shown + " is out of range " + range + "; " + meaning;
        case Fault::NotANumber:
            if (cli) return name + " " + value_ + ": not a whole number; " + meaning;
            return prefix + shown + " is not a whole number; " + meaning;
        case Fault::BadValue:
        case Fault::BadColour:
        case Fault::BadSize:
            return prefix + shown + ": " + detail_;
        case Fault::BadEscape: {
            const char* literally = cli ? "drop --tilde" : s == Surface::Service ? "give tilde=false" : "give tilde=False";
            return prefix + detail_ + "; write ~~ for a tilde, or " + literally + " to take tildes literally";
        }
        case Fault::UnknownSetting:
            if (cli) return "unknown option " + value_ + (detail_.empty() ? "" : " (did you mean " + detail_ + "?)");
            return prefix + "unknown setting " + quoteText(value_) +
                   (detail_.empty() ? "; the settings are " + keyList() : " (did you mean " + detail_ + "?)");
        case Fault::GivenTwice:
            return prefix + name + " given twice; give it once";
        case Fault::Contradiction:
            // other_ is dereferenced here and under Missing, so a RequestError with either fault
            // must be built with the second setting.
            return prefix + shown + " and " + shownSetting(*other_, otherValue_, s) + " " + detail_;
        case Fault::Missing:
            // With --width 10mm and no resolution this reads: --width 10mm needs --dpi to count
            // millimetres or inches in printer dots (e.g. 300).
            return prefix + shown + " needs " + settingName(*other_, s) + " " + detail_;
        case Fault::PictureTooLarge:
            return prefix + "picture too large: " + detail_ + "; lower " + name + " or " +
                   settingName(SettingId::QuietZone, s) + (s == Surface::Service ? ", or ask for svg" : "");
    }
    return prefix + shown + ": " + detail_;
}

}  // namespace kestrin::frontend
