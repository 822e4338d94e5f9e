/*
 * Wraps the library's character set lookup and conversion for the command line, turning an unknown
 * set into a hint at --bytes.
 */
#include "eci_charsets.h"

#include "kestrin/core/error.h"
#include "kestrin/encoder/eci_charsets.h"

namespace kestrin::cli {

const char* eciCharset(int32_t eci) noexcept {
    const EciCharset* set = eciCharsetByEci(eci);
    // The names are string literals, so their data ends in a NUL.
    return set == nullptr ? nullptr : set->name.data();
}

std::string convertForEci(std::string_view utf8, int32_t eci) {
    const EciCharset* set = eciCharsetByEci(eci);
    // Tested first, since the conversion below dereferences the set.
    if (set == nullptr) {
        throwError(ErrorKind::TypeMismatch, "--eci " + std::to_string(eci) +
                                                ": kestrin does not know that character set; give the bytes "
                                                "with --bytes --eci " +
                                                std::to_string(eci));
    }
    try {
        return convertUtf8(utf8, *set);
    } catch (const Error& e) {
        // The error keeps its kind and gains the prefix "message: ", so the user sees which input
        // it concerns.
        throwError(e.kind(), std::string("message: ") + e.what());
    }
}

}  // namespace kestrin::cli
