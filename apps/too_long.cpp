/*
 * Works out how much a symbol size holds at an error correction level and uses it to explain why a
 * message did not fit. dataRoom gives the room in bits, nominalCapacity scales the table's digits
 * or bytes by it, and the two explain functions put the figures into words. When the options or
 * the message allow no sound figures, explainTooLong hands back the library's message and
 * explainTooLongText leaves them out.
 */
#include "too_long.h"

#include <algorithm>
#include <cmath>

#include "kestrin/core/error.h"
#include "kestrin/encoder/configurations.h"
#include "kestrin/encoder/pipeline.h"
#include "kestrin/encoder/tilde.h"

namespace kestrin::cli {

// Takes off the error correction share and at least three codewords more. At 23% that is ceil(300
// / 77) = 4 codewords before the share, so 1000 bits in 8-bit codewords leave (1000 - 32) * 0.77 =
// 745.36. The level must stay below 100, where the divisor becomes 0, and row must be a valid
// index.
double dataRoom(int16_t row, int16_t level) {
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
    const double share = (100.0 - level) / 100.0;
    const double extra = std::ceil(300.0 / (100.0 - level)) * r.codewordSize;
    return std::max(0.0, (r.totalBits - extra) * share);
}

int nominalCapacity(int16_t row, int16_t level, bool digits) {
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
    const int nominal = digits ? r.digits : r.bytes;
    // The table's figures are taken as those for 23%, so other levels scale them by the ratio of
    // rooms.
    if (level == 23) return nominal;
    return static_cast<int>(std::floor(nominal * dataRoom(row, level) / dataRoom(row, 23)));
}

std::string explainTooLong(const RKestrin& control, const std::string& libraryMessage) {
    const EncodeOptions o = control.encodeOptions();
    // Keeps the level and the row within what dataRoom can take.
    if (o.errorCorrectionLevel < 0 || o.errorCorrectionLevel >= 100 ||
        o.preferredConfiguration >= CONFIGURATION_COUNT) {
        return libraryMessage;
    }

    // The message's size: the bytes after tilde escapes, not counting the
    // placeholders of FNC1 and ECI.
    std::size_t count = 0;
    bool digits = false;
    if (o.useBinary) {
        count = static_cast<std::size_t>(o.codeBinary.count());
    } else {
        std::string text = control.code();
        std::size_t marks = 0;
        if (o.processTilde) {
            try {
                ControlChars markers;
                text = applyTilde(text, markers);
                for (std::size_t i = 0; i < text.size() && i < markers.size(); ++i)
                    marks += markers[i] != MARK_NONE;
            } catch (const Error&) {
                // A text whose escapes cannot be applied has no size to report.
                return libraryMessage;
            }
        }
        count = text.size() - marks;
        // Digits are counted as such only if the whole text is digits without marks and the
        // encoder is not binary.
        digits = o.encoding != ENC_BINARY && marks == 0 && !text.empty() &&
                 std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // The row the search ends at.
    const int16_t row =
        o.autoConfigurate ? largestAdmissibleConfiguration(o) : std::max<int16_t>(o.preferredConfiguration, 0);
    const int capacity = nominalCapacity(row, o.errorCorrectionLevel, digits);
    // Figures that say the message fits would contradict the error.
    if (count <= static_cast<std::size_t>(capacity)) return libraryMessage;

    const char* unit = digits ? "digit" : "byte";
    std::string message = "message too long: " + std::to_string(count) + " " + unit +
                          "s need more than the " + std::to_string(capacity) + "-" + unit + " capacity of " +
                          configurationName(row) + " at " + std::to_string(o.errorCorrectionLevel) +
                          "% error correction";
    if (!o.autoConfigurate)
        message += " (--fixed-size)";
    else if (o.configurationType == CONFIGURATION_COMPACT)
        message += " (compact symbols only)";
    else if (o.readerInitialization && row != CONFIGURATION_COUNT - 1)
        message += " (the largest size for reader initialisation)";
    return message;
}

std::string explainTooLongText(const RKestrin& control, std::size_t characters) {
    std::string message = "message too long: a text of " + std::to_string(characters) +
                          " characters is more than the " + std::to_string(MAX_MESSAGE_CHARACTERS) +
                          " a message may have";
    const EncodeOptions o = control.encodeOptions();
    if (o.errorCorrectionLevel >= 0 && o.errorCorrectionLevel < 100 &&
        o.preferredConfiguration < CONFIGURATION_COUNT) {
        // A negative preferred configuration becomes row 0.
        const int16_t row = o.autoConfigurate ? largestAdmissibleConfiguration(o)
                                              : std::max<int16_t>(o.preferredConfiguration, 0);
        message += " (" + configurationName(row) + " holds " +
                   std::to_string(nominalCapacity(row, o.errorCorrectionLevel, false)) + " bytes at " +
                   std::to_string(o.errorCorrectionLevel) + "% error correction)";
    }
    return message;
}

}  // namespace kestrin::cli
