#include "kestrin/core/error.h"

namespace kestrin {

const char* errorKindName(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::Overflow: return "overflow";
        case ErrorKind::Subscript: return "subscript out of range";
        case ErrorKind::TypeMismatch: return "type mismatch";
        case ErrorKind::InvalidArgument: return "invalid argument";
        case ErrorKind::MessageTooLong: return "message too long";
        case ErrorKind::EmptyMessage: return "empty message";
        case ErrorKind::Io: return "I/O error";
    }
    return "error";
}

void throwError(ErrorKind kind, const std::string& message) { throw Error(kind, message); }

}  // namespace kestrin
