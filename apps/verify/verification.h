// One picture checked: read in the reader's child process, compared with
// what it should hold, measured, and (on request) its damage margin found.
// `kestrin verify` and `kestrin --verify` share it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "verify/damage.h"
#include "verify/picture_file.h"
#include "verify/reader_limits.h"
#include "verify/reader_process.h"
#include "verify/reading.h"
#include "verify/symbol_size.h"

namespace kestrin::verify {

// What the symbol should hold.
struct Expectation {
    enum class Kind {
        None,    // only found or not
        Text,    // the reader's text (UTF-8 through the ECIs), or the bytes as they are
        Bytes,   // the bytes exactly (FNC1 after the first position is GS)
        Message  // what an encoder gave: the bytes with every GS left out, the ECIs in order, the series
                 // place
    } kind = Kind::None;
    std::string value;
    // Kind::Message only.
    std::vector<int> ecis;
    int sequenceIndex = -1;  // 0-based
    int sequenceSize = -1;
};

struct Verdict {
    LoadedPicture picture;
    Reading reading;
    std::optional<SymbolSize> size;
    std::optional<std::string> cannotVerify;  // why the check could not be made
    std::optional<std::string> readerFault;   // the reader failed after it had read the bytes
    std::optional<bool> matches;              // unset without an expectation
    std::string difference;                   // how the reading differs, when it does not match
    std::vector<Margin> margins;

    // Found and as expected (no expectation: found).
    bool passed() const { return !cannotVerify && reading.found && matches.value_or(true); }
};

// Checks a loaded picture.  With `margins`, and when it read as expected,
// finds its damage margins.
Verdict verifyPicture(LoadedPicture picture, const Expectation& expected, bool margins,
                      ReaderProcess& reader);

}  // namespace kestrin::verify
