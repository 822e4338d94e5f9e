// The message-too-long error in the message's own terms: the data bits it
// needs against the capacity of the largest size the settings allow at the
// asked error correction, how far over that is, and how many of its
// characters fit, e.g. "message too long: 24545 data bits need more than
// the 24536-bit capacity of 151x151 at 23% error correction, 9 bits over;
// the first 3067 of the 3068 characters fit".  One routine finds the
// figures; each front end words them with its own names for the settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kestrin/core/error.h"
#include "kestrin/encode_options.h"
#include "kestrin/encoder/configurations.h"
#include "kestrin/encoder/pipeline.h"
#include "request_error.h"

namespace kestrin::cli {

struct TooLongFacts {
    int32_t neededBits = 0;    // the data bits of the whole message
    int32_t capacityBits = 0;  // what `row` takes at `level`
    int16_t row = 0;           // the largest size the settings allow
    int16_t level = 0;         // the error correction asked, per cent
    bool fixedSize = false;    // the size is fixed (no search)
    bool compactOnly = false;  // the search keeps to compact sizes
    bool readerInit = false;   // reader initialisation stopped the search below the largest size
    // The message in its own units: characters of a text, or bytes.
    std::size_t units = 0;  // 0: not counted (segments)
    bool bytes = false;
    // How many of the units fit: the first `fitting` of them when `exact`
    // (they fit and one more does not), else about that many (the units
    // scaled by capacity / needed).
    std::size_t fitting = 0;
    bool exact = false;
    // Set where the bits fit but the symbol still does not (bit stuffing,
    // the mode message's count): the library's own explanation.
    std::string otherReason;

    int32_t overBits() const noexcept { return neededBits - capacityBits; }
};

// Whether the first k units of the message, prepared as the front end
// prepares it, fit the symbol; nullopt when k cuts the message where it
// cannot be cut (inside an escape, a GS1 field).
using PrefixFits = std::function<std::optional<bool>(std::size_t)>;

// Whether a code text fits a symbol under `options`: the data bits and the
// sizing, without the check words and the matrix.  Errors other than
// MessageTooLong propagate.
bool fitsSymbol(std::string_view code, const EncodeOptions& options);

// The figures of a message (`code` under `options`) that is too long.
// `units` counts the message as the user gave it, and `fits` answers for
// its prefixes; without `fits`, or when it cannot answer, the count that
// fits is the scaled estimate.  `libraryMessage` is the encoder's refusal.
// Nullopt where the figures would not explain it (settings out of range,
// a refusal before the data bits exist): the library's message stands.
std::optional<TooLongFacts> measureTooLong(std::string_view code, const EncodeOptions& options, std::size_t units,
                                           bool bytes, const PrefixFits& fits, const std::string& libraryMessage);


// Whether a prefix of the message as the user gave it fits, prepared as
// the front end prepares the whole; nullopt where the prefix cuts what
// cannot be cut (an escape, a character's bytes).
using PrefixCheck = std::function<std::optional<bool>(std::string_view prefix)>;

// measureTooLong of a message the user gave as `input`: counted in bytes
// (`byteUnits`: bytes, or text one byte per character) or else in UTF-8
// characters, and named as bytes or characters (`bytes`).  Without
// `fitsPrefix` the count that fits is the estimate.
std::optional<TooLongFacts> measureInput(std::string_view input, bool byteUnits, bool bytes,
                                         const PrefixCheck& fitsPrefix, std::string_view code,
                                         const EncodeOptions& options, const std::string& libraryMessage);

// The one-line message of the facts, in a front end's words.
std::string describeTooLong(const TooLongFacts& facts, Surface surface);

// The MessageTooLong error with its figures, for the front ends that show
// them apart from the text (the service's JSON, Python's attributes).
class TooLongError : public Error {
public:
    TooLongError(TooLongFacts facts, Surface surface)
        : Error(ErrorKind::MessageTooLong, describeTooLong(facts, surface)), facts_(std::move(facts)) {}
    TooLongError(TooLongFacts facts, const std::string& message)
        : Error(ErrorKind::MessageTooLong, message), facts_(std::move(facts)) {}
    const TooLongFacts& facts() const noexcept { return facts_; }

private:
    TooLongFacts facts_;
};

// Characters (code points) of UTF-8 text, and the byte offset of the k-th.
std::size_t utf8Length(std::string_view text) noexcept;
std::size_t utf8Offset(std::string_view text, std::size_t k) noexcept;

// The most characters the control takes in one message (its texts are
// indexed by 16-bit numbers); any longer text is more than a symbol holds.
inline constexpr std::size_t MAX_MESSAGE_CHARACTERS = 32767;

// The message-too-long error for a text of more than
// MAX_MESSAGE_CHARACTERS, with the capacity of the largest size the
// settings allow (the control's encode options).
std::string explainTooLongText(const EncodeOptions& options, std::size_t characters);

// Data bits a row leaves at an error-correction level: the total less the
// three extra codewords, times the data share.
double dataRoom(int16_t row, int16_t level);

}  // namespace kestrin::cli
