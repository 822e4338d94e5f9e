// The one error type of the library: every failure carries a kind and a
// message that says what happened, with the figures where there are any.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kestrin/core/export.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

enum class ErrorKind {
    Overflow,         // a value left the 16-bit (or stated) range
    Subscript,        // an index outside an array or matrix
    TypeMismatch,     // a value that cannot be converted to the type asked for
    InvalidArgument,  // a caller's misuse: a setting or argument out of range
    MessageTooLong,   // the data does not fit the symbol (or any symbol)
    EmptyMessage,     // nothing to encode
    Io,               // reading or writing a file failed
};

// Short lower-case name of a kind ("overflow", "message too long", ...).
const char* errorKindName(ErrorKind kind) noexcept;

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

// A value from outside (a user's text, a file's content) as it may stand in
// a one-line error: control characters become \n, \r, \t or \xHH, and a
// value longer than `limit` bytes is cut there (never inside a UTF-8
// sequence) and followed by "... (N bytes)".
std::string shownValue(std::string_view value, std::size_t limit = 40);

// An error text as one short line: control characters shown as by
// shownValue, and a text of more than `limit` bytes cut in the middle, so
// that its start and its end (the advice) both stay.
std::string oneLine(std::string_view text, std::size_t limit = 400);

// Helpers that keep throw sites short.
[[noreturn]] void throwError(ErrorKind kind, const std::string& message);

}  // namespace kestrin
KESTRIN_PUBLIC_END
