/*
 * Works out why a message does not fit a symbol and puts the answer into words. measureInput
 * counts the user's text in bytes or characters and turns a check on prefixes into one on unit
 * counts, then hands over to measureTooLong. That encodes the whole message for its bit count,
 * picks the size that sets the limit, and finds how many units fit by binary search or, failing
 * that, by scaling. describeTooLong words the resulting TooLongFacts, while explainTooLongText
 * covers over-long texts without encoding them. The functions share no state, and settings are
 * range-checked before a capacity is looked up.
 */
#include "too_long.h"

#include <algorithm>
#include <cmath>

#include "kestrin/encoder/configurations.h"
#include "kestrin/encoder/pipeline.h"

namespace kestrin::cli {

// The level must be below 100, as it is a divisor here.
double dataRoom(int16_t row, int16_t level) {
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
    const double share = (100.0 - level) / 100.0;
    // The extra codewords come off before the data share is taken, so their number is scaled up to
    // leave about three data codewords' worth: at level 50, ceil(300 / 50) = 6 codewords, and half
    // of them is 3. The ceiling keeps the count whole: level 23 gives 3.9, so 4.
    const double extra = std::ceil(300.0 / (100.0 - level)) * r.codewordSize;
    return std::max(0.0, (r.totalBits - extra) * share);
}

// Counts the bytes that are not continuation bytes (10xxxxxx), without checking that the text is
// valid UTF-8.
std::size_t utf8Length(std::string_view text) noexcept {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// k is 0-based: in "aéb" (four bytes) k = 2 gives offset 3. A k equal to the number of characters
// gives the text's size, so a prefix of all characters is the whole text.
std::size_t utf8Offset(std::string_view text, std::size_t k) noexcept {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen++ == k) return i;
    }
    return text.size();
}

bool fitsSymbol(std::string_view code, const EncodeOptions& options) {
    try {
        ControlChars markers;
        const Bitstring data = encodeData(code, options, markers);
        if (data.size() == 0) return true;  // nothing yet: no size is too small for it
        // Called for its exception alone: the chosen size is discarded, and a normal return means
        // the data fits.
        selectConfiguration(data, options);
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::MessageTooLong) return false;
        throw;
    }
    return true;
}

namespace {

// The last k below `units` whose prefix fits, with the next one not
// fitting: a search between the empty message (fits) and the whole (does
// not); nullopt when a probe cannot answer.
std::optional<std::size_t> longestFittingPrefix(std::size_t units, const PrefixFits& fits) {
    // `fitting` is taken to fit and `failing` not to, and each probe moves one of them until they
    // are neighbours. With 10 units the first probe is 5; with one unit the answer is 0 without a
    // probe. One unanswered probe gives up the whole search.
    std::size_t fitting = 0, failing = units;
    while (failing - fitting > 1) {
        const std::size_t middle = fitting + (failing - fitting) / 2;
        const std::optional<bool> answer = fits(middle);
        if (!answer) return std::nullopt;
        (*answer ? fitting : failing) = middle;
    }
    return fitting;
}

}  // namespace

std::optional<TooLongFacts> measureTooLong(std::string_view code, const EncodeOptions& o, std::size_t units,
                                           bool bytes, const PrefixFits& fits, const std::string& libraryMessage) {
    // These values index the size table and divide by 100 - level, so they are checked first. A
    // negative configuration passes and is clamped to 0 below when the size is fixed.
    if (o.errorCorrectionLevel < 0 || o.errorCorrectionLevel >= 100 ||
        o.preferredConfiguration >= CONFIGURATION_COUNT) {
        return std::nullopt;
    }
    TooLongFacts f;
    try {
        ControlChars markers;
        f.neededBits = static_cast<int32_t>(encodeData(code, o, markers).size());
    } catch (const Error&) {
        return std::nullopt;  // refused before the bits exist (one Binary Shift run's count)
    }
    f.level = o.errorCorrectionLevel;
    f.fixedSize = !o.autoConfigurate;
    f.row = f.fixedSize ? std::max<int16_t>(o.preferredConfiguration, 0) : largestAdmissibleConfiguration(o);
    f.capacityBits = dataCapacityBits(f.row, f.level);
    f.compactOnly = !f.fixedSize && o.configurationType == CONFIGURATION_COMPACT;
    f.readerInit = !f.fixedSize && !f.compactOnly && o.readerInitialization && f.row != CONFIGURATION_COUNT - 1;
    // The bit counts alone would show no shortage here, so the encoder's own message is kept as
    // the reason.
    if (f.neededBits <= f.capacityBits) f.otherReason = libraryMessage;
    f.units = units;
    f.bytes = bytes;
    if (units > 0) {
        std::optional<std::size_t> prefix;
        if (fits) prefix = longestFittingPrefix(units, fits);
        if (prefix) {
            f.fitting = *prefix;
            f.exact = true;
        } else if (f.neededBits > 0) {
            // For 3068 units, 24545 bits needed and 24536 available, this gives floor(3066.9) =
            // 3066. The cap at units - 1 matters when the bits do fit, as scaling would then claim
            // that the whole message fits.
            const double scaled = std::floor(static_cast<double>(units) * f.capacityBits / f.neededBits);
            f.fitting = std::min(units - 1, static_cast<std::size_t>(std::max(0.0, scaled)));
        }
    }
    return f;
}

std::string describeTooLong(const TooLongFacts& f, Surface surface) {
    const std::string level = std::to_string(f.level) + "% error correction";
    std::string bound;
    if (f.fixedSize) {
        bound = surface == Surface::CommandLine ? " (--fixed-size)"
                : surface == Surface::Service   ? " (fixed-size)"
                                                : " (fixed_size=True)";
    } else if (f.compactOnly) {
        bound = " (compact symbols only)";
    } else if (f.readerInit) {
        bound = " (the largest size for reader initialisation)";
    }
    std::string message;
    // With another reason set, overBits() is zero or negative, so the figures are left out.
    if (!f.otherReason.empty()) {
        message = f.otherReason + bound;
    } else {
        message = "message too long: " + std::to_string(f.neededBits) + " data bits need more than the " +
                  std::to_string(f.capacityBits) + "-bit capacity of " + configurationName(f.row) + " at " + level +
                  bound + ", " + std::to_string(f.overBits()) + (f.overBits() == 1 ? " bit" : " bits") + " over";
    }
    if (f.units > 0) {
        const char* unit = f.bytes ? (f.units == 1 ? "byte" : "bytes") : (f.units == 1 ? "character" : "characters");
        message += std::string("; ") + (f.exact ? "the first " : "about ") + std::to_string(f.fitting) + " of the " +
                   std::to_string(f.units) + " " + unit + " fit";
    }
    return message;
}

std::string explainTooLongText(const EncodeOptions& o, std::size_t characters) {
    std::string message = "message too long: a text of " + std::to_string(characters) +
                          " characters is more than the " + std::to_string(MAX_MESSAGE_CHARACTERS) +
                          " a message may have";
    // Out-of-range settings only drop the capacity clause; the character count is still reported.
    if (o.errorCorrectionLevel >= 0 && o.errorCorrectionLevel < 100 &&
        o.preferredConfiguration < CONFIGURATION_COUNT) {
        const int16_t row = o.autoConfigurate ? largestAdmissibleConfiguration(o)
                                              : std::max<int16_t>(o.preferredConfiguration, 0);
        message += " (" + configurationName(row) + " takes " +
                   std::to_string(dataCapacityBits(row, o.errorCorrectionLevel)) + " data bits at " +
                   std::to_string(o.errorCorrectionLevel) + "% error correction)";
    }
    return message;
}

std::optional<TooLongFacts> measureInput(std::string_view input, bool byteUnits, bool bytes,
                                         const PrefixCheck& fitsPrefix, std::string_view code,
                                         const EncodeOptions& options, const std::string& libraryMessage) {
    const std::size_t units = byteUnits ? input.size() : utf8Length(input);
    PrefixFits fits;
    if (fitsPrefix) {
        // Captures by reference, which holds because measureTooLong uses the function only until
        // it returns. Converting k through utf8Offset keeps a cut from falling inside a character.
        fits = [&](std::size_t k) { return fitsPrefix(input.substr(0, byteUnits ? k : utf8Offset(input, k))); };
    }
    return measureTooLong(code, options, units, bytes, fits, libraryMessage);
}

}  // namespace kestrin::cli
