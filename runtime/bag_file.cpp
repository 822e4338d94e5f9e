/*
 * Converts a property bag to a JSON object and back, and keeps it in a file. Saving builds the
 * whole text first and then hands it to the atomic writer. Loading reads a bounded number of
 * bytes, parses them under a callback that limits nesting and refuses repeated keys, and only then
 * turns each value into a Variant. Texts and keys change encoding on the way in both directions,
 * and errors name the source they came from.
 */
#include "kestrin/runtime/bag_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "kestrin/core/error.h"
#include "kestrin/core/utf8.h"
#include "kestrin/picture/atomic_file.h"

namespace kestrin::runtime {

namespace {

using Json = nlohmann::ordered_json;

// A file name, key or text in an error: quoted, control characters shown
// as escapes, cut when long.
std::string inQuotes(std::string_view s) {
    std::string quoted(1, '"');
    quoted += shownValue(s, 120);
    quoted += '"';
    return quoted;
}

// A JSON value in an error, cut to a few dozen characters.
std::string shown(const Json& j) {
    return shownValue(j.dump(), 40);
}

// Texts are one byte per character (ISO-8859-1) in the program, UTF-8 in
// the file.
std::string latin1ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        // Where char is signed, a byte from 0x80 up would compare as negative and be taken for
        // ASCII without this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Two bytes hold every value from 0x80 to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3 and then
            // 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The parser has already checked that s is valid UTF-8.
std::string utf8ToLatin1(std::string_view s, std::string_view source, const std::string& key) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto [cp, len] = decodeUtf8At(s, i);
        // A length of 0 has to end the loop here, since i would otherwise never advance. Code
        // points up to 0xFF equal their ISO-8859-1 byte, so the narrowing below loses nothing;
        // U+20AC is refused.
        if (len == 0 || cp > 0xFF) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
            throwError(ErrorKind::TypeMismatch, "type mismatch: " + inQuotes(source) + " key " + inQuotes(key) +
                                                    (len == 0 ? std::string(": the text is not UTF-8")
                                                              : ": the character " + std::string(hex) +
                                                                    " is not in ISO-8859-1"));
        }
        out.push_back(static_cast<char>(cp));
        i += len;
    }
    return out;
}

// Integer and Long both become plain numbers, so the width is not kept: fromJson picks it again by
// size, and a Long holding 5 comes back as an Integer. Empty becomes null and is read back as
// Empty.
Json toJson(const Variant& v) {
    switch (v.type()) {
        case VariantType::Empty:
            return nullptr;
        case VariantType::Text:
            return latin1ToUtf8(v.asText());
        case VariantType::Boolean:
            return v.asBoolean();
        case VariantType::Integer:
            return v.asInteger();
        case VariantType::Long:
            return v.asLong();
        case VariantType::Array:
            return v.asArray().elements;
    }
    return nullptr;
}

// A whole JSON number as int64; type mismatch for a fraction.
int64_t wholeNumber(const Json& j, std::string_view source, const std::string& key) {
    // The parser stores non-negative literals as unsigned. One above the int64 maximum is clamped
    // to it, because a plain conversion would wrap to a negative number that might pass a caller's
    // range check. The callers test against 16 or 32 bits, so a clamped value still fails there.
    if (j.is_number_integer()) {
        if (j.is_number_unsigned()) {
            const auto u = j.get<uint64_t>();
            return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                       ? std::numeric_limits<int64_t>::max()
                       : static_cast<int64_t>(u);
        }
        return j.get<int64_t>();
    }
    // Callers pass numbers only; on any other kind get would throw the JSON library's own
    // exception. A float without a fraction is accepted, so 5.0 reads as 5 while 1.5 is refused.
    const double d = j.get<double>();
    if (std::isfinite(d) && d == std::floor(d)) {
        // A whole number past 64 bits (2^64 is read as a double) is out of
        // every range, not a fraction.
        if (d >= 9e18) return std::numeric_limits<int64_t>::max();
        if (d <= -9e18) return std::numeric_limits<int64_t>::min();
        // The two limits above lie inside int64's range of about 9.22e18 either way, so this cast
        // is defined.
        return static_cast<int64_t>(d);
    }
    throwError(ErrorKind::TypeMismatch, "type mismatch: " + inQuotes(source) + " key " + inQuotes(key) +
                                            ": " + shown(j) + " is not a whole number");
}

// Throws for anything a bag cannot hold; key and source serve only the error texts.
Variant fromJson(const Json& j, std::string_view source, const std::string& key) {
    switch (j.type()) {
        case Json::value_t::null:
            return Variant();
        case Json::value_t::string:
            return Variant::text(utf8ToLatin1(j.get_ref<const std::string&>(), source, key));
        case Json::value_t::boolean:
            return Variant::boolean(j.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: {
            const int64_t n = wholeNumber(j, source, key);
            // The narrowest type that fits is chosen: 5 becomes an Integer, 40000 a Long, and
            // 99999999999 an overflow error. That error quotes the JSON value itself, not the
            // clamped n.
            if (n >= std::numeric_limits<int16_t>::min() && n <= std::numeric_limits<int16_t>::max()) {
                return Variant::integer(static_cast<int16_t>(n));
            }
            if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) {
                return Variant::longInteger(static_cast<int32_t>(n));
            }
            throwError(ErrorKind::Overflow, "overflow: " + inQuotes(source) + " key " + inQuotes(key) + ": " +
                                                shown(j) + " is outside the 32-bit range");
        }
        case Json::value_t::array: {
            CodeArray codes;
            for (const Json& e : j) {
                const bool number = e.is_number();
                // The kind is tested first because wholeNumber needs a number; a text or nested
                // array gets 0 here and is refused by the !number test below. A fraction is
                // refused inside wholeNumber.
                const int64_t n = number ? wholeNumber(e, source, key) : 0;
                if (!number || n < std::numeric_limits<int16_t>::min() ||
                    n > std::numeric_limits<int16_t>::max()) {
                    throwError(ErrorKind::TypeMismatch, "type mismatch: " + inQuotes(source) + " key " +
                                                            inQuotes(key) + ": the array element " +
                                                            shown(e) + " is not a 16-bit integer");
                }
                codes.elements.push_back(static_cast<int16_t>(n));
            }
            return Variant::array(std::move(codes));
        }
        // Objects end up here: a value inside the bag may not have properties of its own.
        default:
            break;
    }
    throwError(ErrorKind::TypeMismatch, "type mismatch: " + inQuotes(source) + " key " + inQuotes(key) +
                                            " holds a JSON " + j.type_name() +
                                            ", not a text, boolean, number or array");
}

}  // namespace

std::string bagToJson(const PropertyBag& bag) {
    // Made an object explicitly, since a default Json is null and an empty bag must still be
    // written as {}. The ordered type keeps the keys in the order the bag lists them.
    Json doc = Json::object();
    for (const auto& [key, value] : bag.entries()) doc[latin1ToUtf8(key)] = toJson(value);
    return doc.dump(2) + "\n";
}

PropertyBag bagFromJson(std::string_view json, std::string_view sourceName) {
    Json doc;
    // Nesting is bounded while parsing, before anything walks the tree: a
    // settings file is one object of plain values and arrays of numbers.
    // A key given twice in that object is refused: which one a reader took
    // would be a guess.
    int level = 0;
    std::set<std::string> keys;
    const auto bounded = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // The level is raised before any key of the object is seen, so keys of the outermost
        // object are met at level 1. Keys of deeper objects are not compared.
        if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) ++level;
        if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end) --level;
        if (event == Json::parse_event_t::key && level == 1 && !keys.insert(parsed.get<std::string>()).second) {
            throwError(ErrorKind::TypeMismatch, "type mismatch: " + inQuotes(sourceName) + " gives the key " +
                                                    inQuotes(parsed.get<std::string>()) +
                                                    " twice; give each key once");
        }
        // The outermost bracket arrives with depth 0, so with a bound of 16 the object and 15
        // arrays inside it pass, and a sixteenth array is refused.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= MAX_BAG_NESTING) {
            throwError(ErrorKind::TypeMismatch,
                       "type mismatch: " + inQuotes(sourceName) + " nests arrays or objects deeper than " +
                           std::to_string(MAX_BAG_NESTING) +
                           " levels; a settings file is one object of texts, numbers, booleans and arrays "
                           "of numbers");
        }
        // True keeps the value in the tree; the callback only inspects and never filters.
        return true;
    };
    try {
        doc = Json::parse(json, bounded);
    } catch (const Json::parse_error& e) {
        // e.what() reads "[json.exception.parse_error.101] parse error at ..."
        std::string reason = e.what();
        // Cuts the library's bracketed prefix, leaving the part that starts with "parse error at".
        if (const auto close = reason.find("] "); close != std::string::npos) reason.erase(0, close + 2);
        throwError(ErrorKind::Io, "I/O error: " + inQuotes(sourceName) + " is not valid JSON: " + reason);
    } catch (const Json::out_of_range&) {
        // A number literal beyond every floating-point range (1e400).
        throwError(ErrorKind::Overflow,
                   "overflow: " + inQuotes(sourceName) + " holds a number too large for any property");
    }
    // Valid JSON can also be a bare number, text or array, which has no keys to read.
    if (!doc.is_object()) {
        throwError(ErrorKind::TypeMismatch, "type mismatch: " + inQuotes(sourceName) + " holds a JSON " +
                                                doc.type_name() + " where an object of properties is needed");
    }
    PropertyBag bag;
    for (const auto& [key, value] : doc.items()) {
        // The key is converted like any text, so one with a character beyond ISO-8859-1 is
        // refused. The bag is local, so a failure on a later key returns nothing half filled.
        const std::string name = utf8ToLatin1(key, sourceName, key);
        bag.WriteProperty(name, fromJson(value, sourceName, name));
    }
    return bag;
}

void saveBag(const PropertyBag& bag, const std::string& fileName) {
    // The text is complete before the writer is called, so a failed conversion leaves an existing
    // file untouched.
    writeFileAtomically(fileName, bagToJson(bag));
}

PropertyBag loadBag(const std::string& fileName) {
    // The owner closes the file on every way out, including the throws below; a null pointer is
    // never passed to fclose.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) {
        throwError(ErrorKind::Io,
                   "I/O error: cannot read " + inQuotes(fileName) + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        // Tested before appending, so the text never grows past the bound and an endless source
        // such as a FIFO still ends. A file of exactly the bound is accepted.
        if (text.size() + n > MAX_BAG_FILE_BYTES) {
            throwError(ErrorKind::Io, "I/O error: " + inQuotes(fileName) + " is larger than " +
                                          std::to_string(MAX_BAG_FILE_BYTES) +
                                          " bytes, more than any settings file holds");
        }
        text.append(buffer, n);
    }
    // fread returns 0 both at the end and on a failure; without this test a file cut short by a
    // read error would be parsed as if whole.
    if (std::ferror(file.get())) {
        throwError(ErrorKind::Io,
                   "I/O error: cannot read " + inQuotes(fileName) + ": " + std::strerror(errno));
    }
    return bagFromJson(text, fileName);
}

}  // namespace kestrin::runtime
