// Variant: the small value type that crosses the property bag and the
// dispatch table: empty, text, boolean, 16-bit integer, 32-bit integer, and
// an array of 16-bit integers (for CodeBinary and the encoders' arrays).
//
// Conversions follow the usual automation rules:
// - to a number: a number as it is (range-checked, overflow error); a
//   boolean as -1 (true) or 0 (false); empty as 0; a text holding a decimal
//   number (optional sign, optional fraction and exponent, surrounding
//   blanks allowed; a fraction rounds half to even) or "true"/"false" in
//   any case; any other text, and the empty text, is a type mismatch;
// - to a boolean: a number is true when it is not 0; a text "true"/"false"
//   in any case or a number as above; empty is false;
// - to text: numbers in decimal, booleans as "True"/"False", empty as "";
// - to an array: an array as it is; a text of comma-separated numbers
//   ("" is the empty array); anything else is a type mismatch.
// An array converts to nothing else (type mismatch).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "kestrin/core/utils.h"

namespace kestrin::runtime {

enum class VariantType { Empty, Text, Boolean, Integer, Long, Array };

// "Empty", "Text", "Boolean", "Integer", "Long", "Array".
const char* variantTypeName(VariantType type) noexcept;

class Variant {
public:
    Variant() = default;  // empty
    static Variant text(std::string value) {
        return Variant(Storage(std::in_place_index<1>, std::move(value)));
    }
    static Variant boolean(bool value) { return Variant(Storage(std::in_place_index<2>, value)); }
    static Variant integer(int16_t value) { return Variant(Storage(std::in_place_index<3>, value)); }
    static Variant longInteger(int32_t value) { return Variant(Storage(std::in_place_index<4>, value)); }
    static Variant array(CodeArray value) {
        return Variant(Storage(std::in_place_index<5>, std::move(value)));
    }

    VariantType type() const noexcept { return static_cast<VariantType>(value_.index()); }
    bool isEmpty() const noexcept { return type() == VariantType::Empty; }

    // The stored value of the exact type (type mismatch for another type).
    const std::string& asText() const;
    bool asBoolean() const;
    int16_t asInteger() const;
    int32_t asLong() const;
    const CodeArray& asArray() const;

    // Conversions (see above); errors are TypeMismatch or Overflow.
    std::string toText() const;
    bool toBoolean() const;
    int16_t toInteger() const;
    int32_t toLong() const;
    CodeArray toArray() const;

    // How the value reads in a message: 42, "text", True, (1, 2, 3), Empty.
    std::string describe() const;

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    using Storage = std::variant<std::monostate, std::string, bool, int16_t, int32_t, CodeArray>;
    explicit Variant(Storage v) : value_(std::move(v)) {}
    Storage value_;
};

// The number a text holds under the rules above, as a 32-bit value; type
// mismatch when it holds none, overflow when it leaves -2^31 .. 2^31-1.
int32_t parseLong(std::string_view text);

}  // namespace kestrin::runtime
