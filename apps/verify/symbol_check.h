// --verify: a symbol about to be written is read back from its bytes, in
// memory, before any file is made, and must hold the message the host
// encoded.  The batch checks each line's symbol on the thread that made it.
#pragma once

#include <stdexcept>
#include <string>

#include "formats.h"
#include "host.h"

namespace kestrin::cli {

// A symbol that did not read as its message, or could not be checked.
class VerifyFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads `bytes` (the symbol in `format`) back and compares it with the
// host's last encoding.  VerifyFailure naming `target` when it does not
// read as the message or cannot be checked; UsageError for a format that
// cannot be read back (the terminal drawing).
void verifyWritten(const Host& host, Format format, const std::string& bytes, const std::string& target);

// UsageError when --verify has nothing to read back: no --output, or the
// terminal drawing.
void checkVerifyOptions(const Options& options);

}  // namespace kestrin::cli
