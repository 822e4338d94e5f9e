// The property bag's file format: one JSON object, a member per key in bag
// order, value types kept: texts as JSON strings, booleans as JSON booleans,
// 16-bit and 32-bit integers as JSON numbers, arrays as JSON arrays of
// numbers, empty as null.
//
//     {"azFileId": "ABC", "azReaderInitialization": false, "azMargin": 30, ...}
//
// Texts are ISO-8859-1 inside the program (one byte per character) and
// UTF-8 in the file.  On reading, a whole number in -32768..32767 becomes a
// 16-bit integer and any other whole number in the 32-bit range a 32-bit
// integer; whether it fits the property that reads it is decided when the
// control converts it (so "azMargin": 40000 loads and fails at conversion
// with an overflow, "azMargin": "wide" with a type mismatch).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kestrin/runtime/property_bag.h"

namespace kestrin::runtime {

// The largest settings file read (4 MiB; the longest message the control
// takes makes a file of about 200 KB) and the deepest nesting of arrays and
// objects parsed (the format itself needs two levels).
inline constexpr std::size_t MAX_BAG_FILE_BYTES = std::size_t{4} << 20;
inline constexpr int MAX_BAG_NESTING = 16;

// The bag as JSON text (indented by two spaces, ending in a newline).
std::string bagToJson(const PropertyBag& bag);

// Parses JSON text; `sourceName` names it in error messages.  Errors:
// Io for text that is not valid JSON; TypeMismatch for a document that is
// not an object, nesting deeper than MAX_BAG_NESTING, a value that is an object, a fraction, or an array holding
// anything but whole numbers in -32768..32767, or a text with characters
// outside ISO-8859-1, or a key given twice; Overflow for a whole number
// outside the 32-bit range (2^64 and beyond included).
PropertyBag bagFromJson(std::string_view json, std::string_view sourceName = "JSON text");

// Writes the bag to a file atomically (see atomic_file.h).
void saveBag(const PropertyBag& bag, const std::string& fileName);

// Reads a bag file: Io error when the file cannot be read or is larger
// than MAX_BAG_FILE_BYTES (reading stops there, so an endless source ends
// too), then the errors of bagFromJson, each naming the file.  Values
// quoted in errors are cut to a few dozen characters.
PropertyBag loadBag(const std::string& fileName);

}  // namespace kestrin::runtime
