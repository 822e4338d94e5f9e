/*
 * Turns an --output pattern into a list of fields once, then builds a file name for each record
 * from that list. parse splits the text into literal, number, hash and column fields and rejects a
 * malformed pattern. resolveNames must run between parse and name when a column is given by its
 * header name, because such a field holds column 0 until then. name joins the fields in order and
 * checks column values twice: each by itself, then the finished path, since acceptable pieces can
 * still join into "..". Bad patterns and headers raise UsageError, bad record data
 * InvalidArgument.
 */
#include "name_pattern.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "kestrin/core/error.h"
#include "kestrin/core/fnv1a.h"
#include "options.h"

namespace kestrin::cli {

namespace {

// Returns the error instead of throwing it, so that each call site shows its own throw. The
// pattern syntax is appended to every reason.
UsageError patternError(const std::string& pattern, const std::string& why) {
    return UsageError("--output " + pattern + ": " + why +
                      " (a --batch pattern takes one %d at most, with a width of up to two digits, e.g. "
                      "out/label-%05d.png, or the fields {n}, {hash}, {N} or {NAME}; %%, {{ and }} for %, { and })");
}

// The empty check is needed because all_of is true for an empty range.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Why a column's value cannot stand in a file name, or nullptr.
const char* valueFault(std::string_view value) {
    if (value.empty()) return "is empty";
    for (const char c : value) {
        // Unsigned, because where char is signed the bytes from 0x80 up would be negative and
        // count as control characters, refusing UTF-8 names.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') return "holds a folder separator";
        if (u < 0x20 || u == 0x7F) return "holds a control character";
    }
    return nullptr;
}

// A value as an error shows it: quoted, control characters as \xNN.
std::string shown(std::string_view value) {
    std::string out = "\"";
    for (const char c : value.substr(0, 80)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    if (value.size() > 80) out += "...";
    return out + "\"";
}

}  // namespace

// Reads the pattern in one pass. Every branch leaves i on the last character it used, and the
// loop's ++i steps past it.
NamePattern NamePattern::parse(const std::string& pattern, bool columns, bool named) {
    NamePattern p;
    p.text_ = pattern;
    bool varies = false;
    int numbers = 0;
    const auto literal = [&](char c) {
        // Neighbouring literal characters share one field; a new one starts only at the beginning
        // or after a field of another kind.
        if (p.fields_.empty() || p.fields_.back().kind != Field::Kind::Literal) p.fields_.emplace_back();
        p.fields_.back().text += c;
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%') {
            ++i;
            if (i < pattern.size() && pattern[i] == '%') {
                literal('%');
                continue;
            }
            Field f;
            f.kind = Field::Kind::Number;
            // Zeros here are flags, not width digits, so %005d has a width of 5 with one digit.
            // Flags may repeat and come in either order.
            for (; i < pattern.size() && (pattern[i] == '0' || pattern[i] == '-'); ++i) {
                (pattern[i] == '0' ? f.zeros : f.left) = true;
            }
            std::size_t digits = 0;
            for (; i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i])) != 0; ++i, ++digits) {
                f.width = f.width * 10 + (pattern[i] - '0');
            }
            if (digits > 2) throw patternError(pattern, "a width of more than two digits");
            // The end is tested first, for a pattern that stops inside the field, such as
            // "label-%05".
            if (i >= pattern.size() || pattern[i] != 'd') throw patternError(pattern, "a % that is not %d or %%");
            if (++numbers > 1) throw patternError(pattern, "two %d");
            p.fields_.push_back(std::move(f));
            varies = true;
        } else if (c == '{' || c == '}') {
            // Doubled braces are taken before a field is looked for, so {{{n}}} gives {7} for
            // record 7.
            if (i + 1 < pattern.size() && pattern[i + 1] == c) {
                literal(c);
                ++i;
                continue;
            }
            if (c == '}') throw patternError(pattern, "a } that closes no field (write }} for a })");
            // Searching for either brace makes "{a{b}" an error at the inner {, so a column name
            // in a field cannot contain braces.
            const std::size_t close = pattern.find_first_of("{}", i + 1);
            if (close == std::string::npos || pattern[close] != '}') {
                throw patternError(pattern, "a { without its } (write {{ for a {)");
            }
            const std::string name = pattern.substr(i + 1, close - i - 1);
            i = close;
            Field f;
            if (name.empty()) throw patternError(pattern, "an empty {}");
            // "n" and "hash" are taken before header names, so a column with such a header can be
            // reached only by its number.
            if (name == "n") {
                f.kind = Field::Kind::Number;
            } else if (name == "hash") {
                f.kind = Field::Kind::Hash;
                p.usesHash_ = p.fromData_ = true;
            } else {
                f.kind = Field::Kind::Column;
                p.fromData_ = true;
                if (!columns) throw patternError(pattern, "{" + name + "} names a column, and columns need --csv");
                if (allDigits(name)) {
                    // More than six digits becomes 0, which the range check refuses; stoul
                    // therefore never sees a number too large for it.
                    const std::size_t n = name.size() > 6 ? 0 : std::stoul(name);
                    if (n < 1 || n > 100000) throw patternError(pattern, "{" + name + "}: columns are 1 to 100000");
                    f.column = n;
                } else if (!named) {
                    throw patternError(pattern, "{" + name + "} names a column by its header, and that needs --header");
                }
                // Kept for numbered columns too: resolveNames searches the header for it, and
                // errors quote it as the user wrote it.
                f.text = name;
            }
            p.fields_.push_back(std::move(f));
            varies = true;
        } else {
            literal(c);
        }
    }
    // Without a varying field every record would get the same file name. An empty pattern ends
    // here as well.
    if (!varies) throw patternError(pattern, "no field that differs from one line to the next");
    return p;
}

// Names must match the header exactly, case included. Columns already numbered are skipped, so a
// pattern without column names passes with any header.
void NamePattern::resolveNames(std::span<const std::string> header) {
    for (Field& f : fields_) {
        if (f.kind != Field::Kind::Column || f.column != 0) continue;
        const auto first = std::find(header.begin(), header.end(), f.text);
        if (first == header.end()) {
            throw UsageError("--output " + text_ + ": the header has no column " + f.text);
        }
        if (std::find(first + 1, header.end(), f.text) != header.end()) {
            throw UsageError("--output " + text_ + ": the header names two columns " + f.text +
                             "; give the column by its number, {N}");
        }
        // Counts from 1: a name found at index 2 of the header becomes column 3.
        f.column = static_cast<std::size_t>(first - header.begin()) + 1;
    }
}

// Columns still known only by name count as 0, so the result is complete only after resolveNames.
std::size_t NamePattern::highestColumn() const noexcept {
    std::size_t most = 0;
    for (const Field& f : fields_) {
        if (f.kind == Field::Kind::Column) most = std::max(most, f.column);
    }
    return most;
}

std::string NamePattern::name(long number, std::span<const std::string> fields, std::string_view hash) const {
    std::string out;
    out.reserve(text_.size() + 32);
    // Where the data's values stand in the name, for the path-step check.
    std::vector<std::pair<std::size_t, std::size_t>> fromData;
    for (const Field& f : fields_) {
        switch (f.kind) {
            case Field::Kind::Literal:
                out += f.text;
                break;
            case Field::Kind::Number: {
                const std::string digits = std::to_string(number);
                // The width is a minimum: 42 under %05d gets three zeros, 00042, while a longer
                // number is written whole. The comparison comes first because the unsigned
                // subtraction would wrap.
                const std::size_t pad = static_cast<std::size_t>(f.width) > digits.size()
                                            ? static_cast<std::size_t>(f.width) - digits.size()
                                            : 0;
                // Left alignment overrides the zero flag, since zeros after the digits would read
                // as another number.
                if (f.left) {
                    out += digits;
                    out.append(pad, ' ');
                } else {
                    out.append(pad, f.zeros ? '0' : ' ');
                    out += digits;
                }
                break;
            }
            case Field::Kind::Hash:
                out += hash;
                break;
            case Field::Kind::Column: {
                // Guards the index below against short records. It does not catch column 0, so
                // names must be resolved by now.
                if (f.column > fields.size()) {
                    throwError(ErrorKind::InvalidArgument,
                               "invalid argument: the record has " + std::to_string(fields.size()) +
                                   (fields.size() == 1 ? " field" : " fields") + ", and the output pattern's {" +
                                   f.text + "} takes column " + std::to_string(f.column));
                }
                const std::string& value = fields[f.column - 1];
                if (const char* fault = valueFault(value)) {
                    throwError(ErrorKind::InvalidArgument, "invalid argument: column " + f.text + " " + shown(value) +
                                                               " cannot name a file: it " + fault);
                }
                // Half-open range of the value within the name, noted before appending while
                // out.size() is still its start.
                fromData.emplace_back(out.size(), out.size() + value.size());
                out += value;
                break;
            }
        }
    }
    // A path step that a value had a part in may not be "." or "..".
    for (std::size_t start = 0; start <= out.size();) {
        std::size_t end = out.find('/', start);
        if (end == std::string::npos) end = out.size();
        const std::string_view step = std::string_view(out).substr(start, end - start);
        // A step is touched when its range overlaps a value's. With out/.{1}/x.png and the value
        // ".", the value covers 5 to 6 and the step ".." covers 4 to 6, so the name is refused; a
        // ".." written wholly in the pattern passes.
        const bool touched = std::any_of(fromData.begin(), fromData.end(),
                                         [&](const auto& r) { return r.first < end && r.second > start; });
        if (touched && (step == "." || step == "..")) {
            throwError(ErrorKind::InvalidArgument, "invalid argument: the file name " + shown(out) +
                                                       " leaves its folder: a value from the data makes the step " +
                                                       std::string(step));
        }
        start = end + 1;
    }
    return out;
}

std::string messageHash(std::string_view message) {
    // Sixteen digits and the terminating NUL; %016llx keeps leading zeros, so the length is
    // constant.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(fnv1a64(message)));
    return text;
}

}  // namespace kestrin::cli
