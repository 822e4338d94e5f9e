// The one error type of the library: every failure carries a kind and a
// message that says what happened, with the figures where there are any.
#pragma once

#include <stdexcept>
#include <string>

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

// Helpers that keep throw sites short.
[[noreturn]] void throwError(ErrorKind kind, const std::string& message);

}  // namespace kestrin
