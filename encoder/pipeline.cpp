#include "kestrin/encoder/pipeline.h"

#include <algorithm>
#include <array>
#include <string>

#include "kestrin/core/error.h"
#include "kestrin/encoder/binary_encoder.h"
#include "kestrin/encoder/charsets.h"
#include "kestrin/encoder/codewords.h"
#include "kestrin/encoder/galois_fields.h"
#include "kestrin/encoder/mode_message.h"
#include "kestrin/encoder/optimal_encoder.h"
#include "kestrin/encoder/reed_solomon.h"
#include "kestrin/encoder/structured_append.h"
#include "kestrin/encoder/text_encoder.h"
#include "../layout/place_symbol.h"
#include "stuffing.h"

namespace kestrin {

namespace {

// Largest data codeword count the mode message can state for a row.
int32_t countFieldLimit(int16_t row, bool readerInitialization) {
    if (isCompactConfiguration(row)) return readerInitialization ? 32 : 64;
    return readerInitialization ? 1024 : 2048;
}

void validateRune(const EncodeOptions& o) {
    if (o.rune > 255) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: rune " + std::to_string(o.rune) + " is outside 0 to 255");
    }
}

// The settings the message path reads (a Rune reads none of them).
void validate(const EncodeOptions& o) {
    if (o.errorCorrectionLevel < 0 || o.errorCorrectionLevel >= 100) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: ErrorCorrectionLevel " + std::to_string(o.errorCorrectionLevel) +
                       " is not a share of the symbol (0 to 99 per cent)");
    }
    if (o.configurationType < CONFIGURATION_ANY || o.configurationType > CONFIGURATION_FULL) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: ConfigurationType " + std::to_string(o.configurationType) +
                       " is not a configuration type (0 any, 1 compact, 2 full range)");
    }
    if (o.preferredConfiguration >= CONFIGURATION_COUNT) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: PreferredConfiguration " + std::to_string(o.preferredConfiguration) +
                       " is not a configuration (0 to 35)");
    }
    if (o.compaction != Compaction::Exact && o.compaction != Compaction::Optimal) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: Compaction " + std::to_string(static_cast<int>(o.compaction)) +
                       " is not a compaction (0 exact, 1 optimal)");
    }
}

// The most codewords a row of each codeword size (6, 8, 10, 12) has.
std::size_t mostCodewords(int16_t size) {
    static const std::array<std::size_t, 4> most = [] {
        std::array<std::size_t, 4> m{};
        for (const ConfigRow& r : symbolConfigs()) {
            std::size_t& v = m[static_cast<std::size_t>(r.codewordSize / 2 - 3)];
            if (static_cast<std::size_t>(r.codewords) > v) v = static_cast<std::size_t>(r.codewords);
        }
        return m;
    }();
    return most[static_cast<std::size_t>(size / 2 - 3)];
}

// Data bits a row takes at a level (0..99) under the sizing rule: the
// largest D with ceil(D * 100 / share) + ceil(300 / share) * codeword size
// <= totalBits (share = 100 - level), floor((totalBits - spare) * share / 100).
int32_t ruleCapacityBits(int16_t row, int16_t level) {
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
    const int64_t share = 100 - level;
    const int64_t room = r.totalBits - (300 + share - 1) / share * r.codewordSize;
    return room > 0 ? static_cast<int32_t>(room * share / 100) : 0;
}

// Data codewords a row takes at a level: those that the longest stream the
// rule takes there makes without stuffing.  Stuffed data held to it keeps
// every check word that the rule leaves any other data, so streams that
// stuff heavily move on to a larger row, and a stream that does not stuff
// meets it whenever it meets the bit count.
int32_t ruleCapacityCodewords(int16_t row, int16_t level) {
    const int32_t size = symbolConfigs()[static_cast<std::size_t>(row)].codewordSize;
    return (ruleCapacityBits(row, level) + size - 1) / size;
}

// The figures of one data stream that every row is measured against.
class Demand {
public:
    // Without `stuffed`, rows are measured by counting their codewords;
    // with it, the codewords of the size measured last are cut into it,
    // for keepStuffedWordsOf to leave there without cutting them again.
    Demand(const Bitstring& data, const EncodeOptions& options, CodewordList* stuffed = nullptr)
        : configs_(symbolConfigs()), data_(data), options_(options), stuffed_(stuffed) {
        // Whole-number ceilings of exact quotients (the level is 0..99).
        const int64_t share = 100 - options.errorCorrectionLevel;
        scaledDataBits_ = (static_cast<int64_t>(data.size()) * 100 + share - 1) / share;
        scaledSpareWords_ = (300 + share - 1) / share;
    }

    // The check-word need of the sizing rule: data bits scaled to leave the
    // error-correction share, plus three codewords scaled the same way.
    int64_t need(int16_t row) const {
        return scaledDataBits_ + scaledSpareWords_ * configs_[static_cast<std::size_t>(row)].codewordSize;
    }

    // Data codewords after bit stuffing at the row's codeword size.
    int32_t dataCodewords(int16_t row) const {
        const int16_t size = configs_[static_cast<std::size_t>(row)].codewordSize;
        const auto k = static_cast<std::size_t>(size / 2 - 3);
        int32_t& n = counts_[k];
        if (n < 0) {
            if (stuffed_ != nullptr) {
                cut(size);
                n = static_cast<int32_t>(stuffed_->size());
            } else {
                n = static_cast<int32_t>(countCodewords(data_, size));
            }
        }
        return n;
    }

    // Leaves the row's data codewords in the list given at construction,
    // with room behind them for the row's check words.
    void keepStuffedWordsOf(int16_t row) {
        const int16_t size = configs_[static_cast<std::size_t>(row)].codewordSize;
        if (stuffedSize_ != size) cut(size);
    }

    // Whether the row can carry the data at all, with whatever check words
    // are left: the codewords fit, the mode message can count them, and the
    // reader-initialisation flag is readable there.
    bool holds(int16_t row) const {
        const int32_t n = dataCodewords(row);
        if (n > configs_[static_cast<std::size_t>(row)].codewords) return false;
        if (n > countFieldLimit(row, options_.readerInitialization)) return false;
        return !options_.readerInitialization || allowsReaderInitialization(row);
    }

    // The sizing rule: the data bits leave the check-word need, and the
    // stuffed codewords are no more than the rule lets unstuffed data make.
    bool largeEnough(int16_t row) const {
        return configs_[static_cast<std::size_t>(row)].totalBits >= need(row) && holds(row) &&
               dataCodewords(row) <= capacityCodewords(row);
    }

    int32_t capacityBits(int16_t row) const { return ruleCapacityBits(row, options_.errorCorrectionLevel); }
    int32_t capacityCodewords(int16_t row) const {
        return ruleCapacityCodewords(row, options_.errorCorrectionLevel);
    }

private:
    // The stuffed codewords of one codeword size into *stuffed_, with room
    // for the check words of any row of that size when they outgrow the
    // list's own storage.
    void cut(int16_t size) const {
        const std::size_t bound = stuffedCodewordBound(data_.size(), size);
        CodewordList& words = *stuffed_;
        words.clear();
        words.reserve(bound > CodewordList::inlineCapacity() ? std::max(bound, mostCodewords(size)) : bound);
        words.resize(bound);
        words.resize(writeStuffedCodewords(data_, size, words.data()));
        stuffedSize_ = size;
    }

    const ConfigTable& configs_;
    const Bitstring& data_;
    const EncodeOptions& options_;
    CodewordList* const stuffed_;  // where the codewords are cut, if anywhere
    int64_t scaledDataBits_ = 0;    // data bits * 100 / (100 - level), rounded up
    int64_t scaledSpareWords_ = 0;  // 300 / (100 - level), rounded up: three spare codewords per codeword bit
    // Caches of the const measures.
    mutable std::array<int32_t, 4> counts_{-1, -1, -1, -1};  // by codeword size 6, 8, 10, 12
    mutable int16_t stuffedSize_ = 0;                        // codeword size in *stuffed_ (0: none)
};

// Explains why a row that the search could not avoid cannot carry the data.
[[noreturn]] void refuse(int16_t row, const Demand& demand, const Bitstring& data, const EncodeOptions& o,
                         bool searched) {
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
    const std::string level = std::to_string(o.errorCorrectionLevel) + "% error correction";
    const int32_t n = demand.dataCodewords(row);
    const std::string bits = std::to_string(data.size()) + " data bits";
    if (o.readerInitialization && !allowsReaderInitialization(row)) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: reader initialisation is not possible in " + configurationName(row) +
                       " (only 15x15 compact and full-range symbols up to 109x109)");
    }
    if (searched && static_cast<int64_t>(data.size()) > demand.capacityBits(row)) {
        throwError(ErrorKind::MessageTooLong,
                   "message too long: " + bits + " need more than the " + std::to_string(demand.capacityBits(row)) +
                       "-bit capacity of " + configurationName(row) + " at " + level);
    }
    if (searched && n > demand.capacityCodewords(row)) {
        // The bits fit, but bit stuffing makes more codewords of them.
        throwError(ErrorKind::MessageTooLong,
                   "message too long: " + bits + " make " + std::to_string(n) + " codewords of " +
                       std::to_string(r.codewordSize) + " bits with bit stuffing, more than the " +
                       std::to_string(demand.capacityCodewords(row)) + " that " + configurationName(row) +
                       " takes at " + level);
    }
    if (n > r.codewords) {
        throwError(ErrorKind::MessageTooLong,
                   "message too long: " + bits + " make " + std::to_string(n) + " codewords of " +
                       std::to_string(r.codewordSize) + " bits, more than the " + std::to_string(r.codewords) +
                       " that " + configurationName(row) + " holds");
    }
    throwError(ErrorKind::MessageTooLong,
               "message too long: " + std::to_string(n) + " data codewords are more than the " +
                   std::to_string(countFieldLimit(row, o.readerInitialization)) + " that the mode message of " +
                   configurationName(row) + " can count");
}

}  // namespace

int32_t dataCapacityBits(int16_t row, int16_t level) {
    if (row < 0 || row >= CONFIGURATION_COUNT || level < 0 || level >= 100) return 0;
    return ruleCapacityBits(row, level);
}

// Elsewhere the flag would be read as part of the codeword count.
bool allowsReaderInitialization(int16_t row) {
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(row)];
    return isCompactConfiguration(row) ? r.layers == 1 : r.layers <= 22;
}

int32_t checkWordsAsked(int16_t row, int16_t level) {
    if (row < 0 || row >= CONFIGURATION_COUNT) {
        throwError(ErrorKind::Subscript, "subscript out of range: configuration " + std::to_string(row) +
                                             " (the rows are 0 to " + std::to_string(CONFIGURATION_COUNT - 1) + ")");
    }
    if (level < 0 || level >= 100) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: ErrorCorrectionLevel " + std::to_string(level) +
                                                   " is not a share of the symbol (0 to 99 per cent)");
    }
    return symbolConfigs()[static_cast<std::size_t>(row)].codewords - ruleCapacityCodewords(row, level);
}

bool admitsConfiguration(int16_t configurationType, int16_t row) {
    switch (configurationType) {
        case CONFIGURATION_ANY: return true;
        case CONFIGURATION_COMPACT: return isCompactConfiguration(row);
        case CONFIGURATION_FULL: return !isCompactConfiguration(row);
        default: return false;
    }
}

int16_t largestAdmissibleConfiguration(const EncodeOptions& options) {
    const int16_t preferred = std::max<int16_t>(options.preferredConfiguration, 0);
    int16_t largest = preferred;
    for (int16_t r = preferred; r < CONFIGURATION_COUNT; ++r) {
        if (admitsConfiguration(options.configurationType, r) &&
            (!options.readerInitialization || allowsReaderInitialization(r))) {
            largest = r;
        }
    }
    return largest;
}

namespace {

// encodeData into `out` (empty on entry).  True when the text encoder was
// given nothing but FNC1 and ECI placeholders.  With `given`, the code is
// already processed and those are its markers.
bool encodeDataInto(std::string_view code, const EncodeOptions& options, bool readTildes, ControlChars& controlChars,
                    Bitstring& out, const ControlChars* given = nullptr) {
    controlChars.clear();
    std::string processed;
    if (given != nullptr) {
        controlChars.assign(given->begin(), given->end());
    } else if (readTildes) {
        try {
            processed = applyTilde(code, controlChars);
        } catch (const Error& e) {
            // With UseBinary the processed text is not encoded, so an escape
            // it refuses (a negative field) does not stop the encoding.
            if (!options.useBinary || e.kind() != ErrorKind::InvalidArgument) throw;
            controlChars.clear();
        }
        code = processed;
    }
    const bool textEncoder = !options.useBinary && options.encoding != ENC_BINARY;
    const bool markersOnly =
        textEncoder && !code.empty() && controlChars.size() >= code.size() &&
        std::all_of(controlChars.begin(), controlChars.begin() + static_cast<std::ptrdiff_t>(code.size()),
                    [](int32_t mark) { return mark != MARK_NONE; });
    const StructuredAppendSettings& sa = options.structuredAppend;
    if (options.encoding == ENC_BINARY) {
        out = encodeBytesAsBinary(options.useBinary ? options.codeBinary : stringToCodes(code), sa);
    } else if (options.useBinary) {
        out = encodeBytes(options.codeBinary, SET_UPPER, false, true, controlChars, sa);
    } else if (code.size() > 32767) {
        out = encodeBytes(stringToCodes(code), SET_UPPER, true, true, controlChars, sa);
    } else if (options.compaction == Compaction::Optimal) {
        appendOptimalTextWithHeader(out, code, controlChars, sa);
    } else {
        addStructuredAppend(out, sa);
        appendEncodedText(out, code, SET_UPPER, true, controlChars);
    }
    return markersOnly;
}

}  // namespace

Bitstring encodeData(std::string_view code, const EncodeOptions& options, ControlChars& controlChars) {
    Bitstring bits;
    (void)encodeDataInto(code, options, options.processTilde, controlChars, bits);
    return bits;
}

Bitstring encodeMarkedData(std::string_view processed, const ControlChars& controlChars,
                           const EncodeOptions& options) {
    Bitstring bits;
    ControlChars markers;
    (void)encodeDataInto(processed, options, false, markers, bits, &controlChars);
    return bits;
}

namespace {

void checkSelectable(const Bitstring& data, const EncodeOptions& options) {
    validate(options);
    if (data.empty()) {
        throwError(ErrorKind::EmptyMessage, "empty message: there is nothing to encode");
    }
}

int16_t chooseRow(const Demand& demand, const Bitstring& data, const EncodeOptions& options) {
    const int16_t preferred = std::max<int16_t>(options.preferredConfiguration, 0);

    if (!options.autoConfigurate) {
        if (!demand.holds(preferred)) refuse(preferred, demand, data, options, false);
        return preferred;
    }
    if (demand.largeEnough(preferred)) return preferred;
    for (int16_t r = preferred; r < CONFIGURATION_COUNT; ++r) {
        if (admitsConfiguration(options.configurationType, r) && demand.largeEnough(r)) return r;
    }
    // No admissible row is large enough: the preferred row stays, if it can
    // carry the data with fewer check words.
    if (demand.holds(preferred)) return preferred;
    // Report against the largest admissible row.
    refuse(largestAdmissibleConfiguration(options), demand, data, options, true);
}

}  // namespace

int16_t selectConfiguration(const Bitstring& data, const EncodeOptions& options) {
    checkSelectable(data, options);
    const Demand demand(data, options);
    return chooseRow(demand, data, options);
}

bool configurationTakes(const Bitstring& data, const EncodeOptions& options, int16_t row) {
    checkSelectable(data, options);
    if (row < 0 || row >= CONFIGURATION_COUNT) return false;
    return Demand(data, options).largeEnough(row);
}

EncodeResult encodeSymbol(std::string_view code, const EncodeOptions& options) {
    EncodeResult result;
    encodeSymbolInto(code, options, result);
    return result;
}

void encodeSymbolInto(std::string_view code, const EncodeOptions& options, EncodeResult& result) {
    encodeSymbolInto(code, options, options.processTilde, result);
}

namespace {

void encodeSymbolWith(std::string_view code, const EncodeOptions& options, bool readTildes, const ControlChars* given,
                      EncodeResult& result) {
    // A result of an earlier call keeps the storage of its stages; the
    // matrix is written whole at the end.
    result.selectedConfiguration = -1;
    result.controlChars.clear();
    result.dataBits.clear();
    result.codewords.clear();
    result.dataCodewords = 0;
    result.modeMessage.clear();
    validateRune(options);

    if (options.rune >= 0) {
        // A Rune: the compact core in a 14 x 14 matrix, the value in its mode
        // message, no data layers.
        appendModeMessage(result.modeMessage, 0, 0, true, options.rune, options.readerInitialization);
        placeSymbol(result.bitmap, SymbolPlan{.size = 14,
                                              .compact = true,
                                              .modeMessage = result.modeMessage,
                                              .codewords = {},
                                              .codewordBits = 0});
        return;
    }

    const bool markersOnly = encodeDataInto(code, options, readTildes, result.controlChars, result.dataBits, given);
    checkSelectable(result.dataBits, options);
    // FNC1 and ECI alone give a symbol from which a reader returns no data:
    // refused as the empty message is.
    if (markersOnly) {
        throwError(ErrorKind::EmptyMessage,
                   "empty message: the message holds only FNC1 or ECI escapes and no data to encode");
    }
    Demand demand(result.dataBits, options, &result.codewords);
    const int16_t row = chooseRow(demand, result.dataBits, options);
    const ConfigRow& config = symbolConfigs()[static_cast<std::size_t>(row)];
    result.selectedConfiguration = row;

    // The stuffed codewords the selection made for this codeword size, then
    // the check words behind them.
    demand.keepStuffedWordsOf(row);
    const auto n = static_cast<int32_t>(result.codewords.size());
    const int32_t nc = std::max<int32_t>(config.codewords - n, 0);
    result.dataCodewords = n;
    result.codewords.resize(static_cast<std::size_t>(n + nc));
    if (nc > 0) {
        const FieldParameters field = *fieldOfWidth(config.codewordSize);
        reedSolomonCheckWords(std::span<const int16_t>(result.codewords.data(), static_cast<std::size_t>(n)),
                              std::span<int16_t>(result.codewords.data() + n, static_cast<std::size_t>(nc)),
                              field.gf, field.pp);
    }

    const bool compact = isCompactConfiguration(row);
    appendModeMessage(result.modeMessage, config.layers, n, compact, options.rune, options.readerInitialization);
    placeSymbol(result.bitmap, SymbolPlan{.size = config.width,
                                          .compact = compact,
                                          .modeMessage = result.modeMessage,
                                          .codewords = result.codewords,
                                          .codewordBits = static_cast<unsigned>(config.codewordSize)});
}

}  // namespace

void encodeSymbolInto(std::string_view code, const EncodeOptions& options, bool readTildes, EncodeResult& result) {
    encodeSymbolWith(code, options, readTildes, nullptr, result);
}

void encodeMarkedSymbolInto(std::string_view processed, const ControlChars& controlChars, const EncodeOptions& options,
                            EncodeResult& result) {
    encodeSymbolWith(processed, options, false, &controlChars, result);
}

}  // namespace kestrin
