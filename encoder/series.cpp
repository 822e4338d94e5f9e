#include "kestrin/encoder/series.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "kestrin/core/error.h"
#include "kestrin/encoder/configurations.h"
#include "kestrin/encoder/pipeline.h"
#include "kestrin/encoder/tilde.h"
#include "literal_encode.h"

namespace kestrin {

namespace {

constexpr int32_t NO_ECI = std::numeric_limits<int32_t>::min();

bool isEciMark(int32_t mark) noexcept { return mark > 0 || mark == MARK_ECI_ZERO; }

// Bytes of the character that starts at `at` in the set of `eci`, at most
// `limit` (the next marker or the end).  Sets of one byte a character, and
// ECIs without a known set, give 1: their bytes stand alone.
std::size_t characterBytes(int32_t eci, std::string_view text, std::size_t at, std::size_t limit) {
    const auto b = [&](std::size_t k) { return at + k < limit ? static_cast<unsigned char>(text[at + k]) : 0u; };
    const unsigned lead = b(0);
    std::size_t n = 1;
    switch (eci) {
        case 26:  // UTF-8: the lead byte says how many follow
            n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            break;
        case 25:  // UTF-16BE, a high surrogate taking the unit after it
            n = (lead & 0xFC) == 0xD8 ? 4 : 2;
            break;
        case 33:  // UTF-16LE
            n = (b(1) & 0xFC) == 0xD8 ? 4 : 2;
            break;
        case 34:  // UTF-32BE and LE
        case 35: n = 4; break;
        case 20:  // Shift JIS: two bytes behind a lead of 81..9F or E0..FC
            n = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
            break;
        case 28:  // Big5, GB 2312, EUC-KR: two bytes behind a lead of 81..FE
        case 29:
        case 30: n = lead >= 0x81 && lead <= 0xFE ? 2 : 1; break;
        case 32:  // GB 18030: four bytes when a digit follows the lead
            n = lead >= 0x81 && lead <= 0xFE ? (b(1) >= 0x30 && b(1) <= 0x39 ? 4 : 2) : 1;
            break;
        default: break;
    }
    return std::min(n, limit - at);
}

// The message as positions that a series may cut between: the bytes after
// tilde processing with their FNC1 and ECI markers, or the CodeBinary codes.
class SplitMessage {
public:
    SplitMessage(std::string_view message, const EncodeOptions& options) : options_(options) {
        if (options.useBinary) {
            const CodeArray& codes = options.codeBinary;
            checkCodeArray(codes);
            for (int32_t i = 0; i < codes.count(); ++i) binary_.push_back(codes.at(i));
            length_ = binary_.size();
            for (std::size_t i = 0; i < length_; ++i) cuts_.push_back(i);
        } else {
            text_ = options.processTilde ? applyTilde(message, marks_) : std::string(message);
            length_ = text_.size();
            findCuts();
        }
        cuts_.push_back(length_);
        carried_.resize(cuts_.size(), NO_ECI);
    }

    // Cut positions, ascending: cut(0) is 0, cut(cutCount() - 1) the end.
    std::size_t cutCount() const noexcept { return cuts_.size(); }
    std::size_t cut(std::size_t k) const { return cuts_[k]; }
    // The first cut at or after a position.
    std::size_t cutAtOrAfter(std::size_t position) const {
        return static_cast<std::size_t>(std::lower_bound(cuts_.begin(), cuts_.end(), position) - cuts_.begin());
    }
    std::size_t length() const noexcept { return length_; }

    // The options of the slice between cuts ka and kb, with its text and
    // markers in `text` and `marks` (the ECI in force at its start first).
    EncodeOptions slice(std::size_t ka, std::size_t kb, std::string& text, ControlChars& marks) const {
        EncodeOptions o = options_;
        const std::size_t a = cuts_[ka], b = cuts_[kb];
        text.clear();
        marks.clear();
        if (options_.useBinary) {
            o.codeBinary = CodeArray(std::vector<int16_t>(binary_.begin() + static_cast<std::ptrdiff_t>(a),
                                                          binary_.begin() + static_cast<std::ptrdiff_t>(b)));
            return o;
        }
        const bool marked = !marks_.empty() || carried_[ka] != NO_ECI;
        if (gs1_ && ka > 0) {
            text += '0';
            marks.push_back(MARK_FNC1);
        }
        if (carried_[ka] != NO_ECI) {
            text += '0';
            marks.push_back(carried_[ka]);
        }
        text.append(text_, a, b - a);
        if (marked) {
            for (std::size_t i = a; i < b; ++i) marks.push_back(markAt(i));
        }
        return o;
    }

    // The slice as code text for tilde processing.
    std::string code(std::size_t ka, std::size_t kb) const {
        if (options_.useBinary) return {};
        std::string out = gs1_ && ka > 0 ? "~F" : "";
        if (carried_[ka] != NO_ECI) out += eciEscape(carried_[ka] == MARK_ECI_ZERO ? 0 : carried_[ka]);
        for (std::size_t i = cuts_[ka]; i < cuts_[kb]; ++i) {
            const int32_t mark = markAt(i);
            if (mark == MARK_FNC1) {
                out += "~F";
            } else if (isEciMark(mark)) {
                out += eciEscape(mark == MARK_ECI_ZERO ? 0 : mark);
            } else {
                out += text_[i];
                if (text_[i] == '~') out += '~';
            }
        }
        return out;
    }

private:
    int32_t markAt(std::size_t i) const { return i < marks_.size() ? marks_[i] : MARK_NONE; }

    void addCut(std::size_t at, int32_t eci) {
        cuts_.push_back(at);
        carried_.push_back(eci);
    }

    // An ECI starts the character after it; a character of the set in
    // force is whole.  FNC1 first (GS1) is carried into every slice, so
    // that each reads as GS1 and a later FNC1 as its separator.  In other
    // messages a later FNC1 stays behind at least two characters of its
    // slice: a reader takes FNC1 first or second (ECIs not counted) for a
    // flag and drops it.  The binary encoder writes no marker: every byte
    // is a cut.
    void findCuts() {
        if (options_.encoding == ENC_BINARY) {
            for (std::size_t i = 0; i < length_; ++i) cuts_.push_back(i);
            return;
        }
        gs1_ = markAt(0) == MARK_FNC1;
        int32_t eci = NO_ECI;
        bool glued = false;  // the next character belongs to the marker before it
        std::size_t i = 0;
        while (i < length_) {
            const int32_t mark = markAt(i);
            if (isEciMark(mark)) {
                if (!glued) addCut(i, NO_ECI);  // the slice starts with its own ECI
                glued = true;
                eci = mark;
                ++i;
                continue;
            }
            if (mark == MARK_FNC1) {
                if (i == 0) {
                    addCut(0, NO_ECI);
                    glued = true;
                } else if (!gs1_) {
                    while (cuts_.size() > 1 && charactersBetween(cuts_.back(), i) < 2) {
                        cuts_.pop_back();
                        carried_.pop_back();
                    }
                }
                ++i;
                continue;
            }
            if (!glued) addCut(i, eci);
            glued = false;
            std::size_t limit = i + 1;
            while (limit < length_ && markAt(limit) == MARK_NONE) ++limit;
            i += characterBytes(eci == MARK_ECI_ZERO ? 0 : eci, text_, i, limit);
        }
    }

    // Bytes between two positions that are neither FNC1 nor ECI.
    std::size_t charactersBetween(std::size_t a, std::size_t b) const {
        std::size_t n = 0;
        for (std::size_t i = a; i < b && n < 2; ++i) n += markAt(i) == MARK_NONE;
        return n;
    }

    const EncodeOptions& options_;
    std::string text_;
    ControlChars marks_;
    std::vector<int16_t> binary_;
    std::size_t length_ = 0;
    std::vector<std::size_t> cuts_;
    std::vector<int32_t> carried_;  // per cut: the ECI in force there, NO_ECI for none
    bool gs1_ = false;              // FNC1 first: every slice starts with it
};

// Splits by trying slices against one size: whether a slice fits a row, and
// the longest slice from a cut that does.
class Splitter {
public:
    Splitter(const SplitMessage& message, const EncodeOptions& options, const std::string& fileId)
        : message_(message), options_(options), fileId_(fileId) {}

    // Whether the slice between cuts ka and kb fits `row` with a header
    // (any index and count: every header letter costs the same).
    bool fits(std::size_t ka, std::size_t kb, int16_t row, bool header = true) const {
        EncodeOptions o = message_.slice(ka, kb, text_, marks_);
        o.structuredAppend = {header, fileId_, 1, MAX_SERIES_SYMBOLS};
        try {
            return configurationTakes(encodeMarkedData(text_, marks_, o), o, row);
        } catch (const Error& e) {
            // Longer than any symbol: a Binary Shift run past its count, or
            // a text past the encoders' 32767 characters.
            if (e.kind() == ErrorKind::MessageTooLong || e.kind() == ErrorKind::Overflow) return false;
            throw;
        }
    }

    // The furthest cut kb after ka with the slice fitting `row`, or nullopt
    // when not even the first character fits: a galloping search from a
    // guess at the row's capacity, then halving.
    std::optional<std::size_t> furthest(std::size_t ka, int16_t row) const {
        const std::size_t last = message_.cutCount() - 1;
        if (!fits(ka, ka + 1, row)) return std::nullopt;
        std::size_t good = ka + 1;
        const auto guess = static_cast<std::size_t>(dataCapacityBits(row, options_.errorCorrectionLevel) / 8);
        std::size_t probe = std::max(good + 1, message_.cutAtOrAfter(message_.cut(ka) + guess));
        std::size_t bad = last + 1;
        while (probe <= last) {
            if (!fits(ka, probe, row)) {
                bad = probe;
                break;
            }
            good = probe;
            probe = good + (good - ka);
        }
        while (bad - good > 1) {
            const std::size_t mid = good + (bad - good) / 2;
            (fits(ka, mid, row) ? good : bad) = mid;
        }
        return good;
    }

    // The cuts that end the slices of a greedy split at `row` (each slice
    // as long as fits), or nullopt when more than `most` are needed.
    std::optional<std::vector<std::size_t>> greedy(int16_t row, std::size_t most) const {
        std::vector<std::size_t> ends;
        const std::size_t last = message_.cutCount() - 1;
        for (std::size_t ka = 0; ka < last;) {
            const auto kb = furthest(ka, row);
            if (!kb || ends.size() == most) return std::nullopt;
            ends.push_back(*kb);
            ka = *kb;
        }
        return ends;
    }

    // `count` slices of about the same length, if they all fit `row`.
    std::optional<std::vector<std::size_t>> even(int16_t row, std::size_t count) const {
        std::vector<std::size_t> ends;
        const std::size_t last = message_.cutCount() - 1;
        std::size_t ka = 0;
        for (std::size_t j = 1; j <= count; ++j) {
            const std::size_t target = message_.length() * j / count;
            std::size_t kb = j == count ? last : std::max(ka + 1, message_.cutAtOrAfter(target));
            kb = std::min(kb, last - (count - j));  // room for one character in each slice after it
            if (kb <= ka || !fits(ka, kb, row)) return std::nullopt;
            ends.push_back(kb);
            ka = kb;
        }
        return ends;
    }

private:
    const SplitMessage& message_;
    const EncodeOptions& options_;
    const std::string& fileId_;
    mutable std::string text_;  // scratch of fits()
    mutable ControlChars marks_;
};

// The rows a symbol of these options may have, smallest first.
std::vector<int16_t> admissibleRows(const EncodeOptions& o) {
    const int16_t preferred = std::max<int16_t>(o.preferredConfiguration, 0);
    if (!o.autoConfigurate) return {preferred};
    std::vector<int16_t> rows;
    for (int16_t r = preferred; r < CONFIGURATION_COUNT; ++r) {
        if (admitsConfiguration(o.configurationType, r) && (!o.readerInitialization || allowsReaderInitialization(r)))
            rows.push_back(r);
    }
    if (rows.empty()) rows.push_back(preferred);
    return rows;
}

void checkSeriesOptions(const EncodeOptions& options, const SeriesOptions& series) {
    if (series.count != 0 && (series.count < 2 || series.count > MAX_SERIES_SYMBOLS)) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: a series of " + std::to_string(series.count) +
                                                   " symbols (give 2 to 26, or 0 for as few as the message needs)");
    }
    for (const char c : series.fileId) {
        if (c <= ' ' || c > '~') {
            throwError(ErrorKind::InvalidArgument, "invalid argument: the file id '" + series.fileId +
                                                       "' may hold printable ASCII characters but no space");
        }
    }
    if (options.rune >= 0) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: a Rune carries a value, not a message to split");
    }
}

std::string levelText(const EncodeOptions& o) { return std::to_string(o.errorCorrectionLevel) + "% error correction"; }

}  // namespace

std::vector<SeriesPart> encodeSeriesParts(std::string_view message, const EncodeOptions& options,
                                          const SeriesOptions& series) {
    checkSeriesOptions(options, series);
    const SplitMessage split(message, options);
    const std::size_t last = split.cutCount() - 1;
    if (last == 0) {
        EncodeOptions o = options;
        o.structuredAppend.enabled = false;
        (void)encode(message, o);  // the empty-message error, as encode() words it
        throwError(ErrorKind::EmptyMessage, "empty message: there is nothing to encode");
    }
    const std::vector<int16_t> rows = admissibleRows(options);
    const Splitter splitter(split, options, series.fileId);

    std::string text;
    ControlChars marks;
    const auto part = [&](std::size_t ka, std::size_t kb, int16_t row, int16_t index, int16_t count) {
        EncodeOptions o = split.slice(ka, kb, text, marks);
        o.preferredConfiguration = row;
        o.structuredAppend = {count > 1, series.fileId, index, count};
        return SeriesPart{encodeMarked(text, marks, o), split.cut(ka), split.cut(kb), split.code(ka, kb)};
    };

    std::size_t count = static_cast<std::size_t>(series.count);
    if (count == 0) {
        // One symbol, without a header, when the message fits one (the
        // largest size first: a long message is encoded once whole).
        if (splitter.fits(0, last, rows.back(), false)) {
            for (const int16_t row : rows) {
                if (splitter.fits(0, last, row, false)) return {part(0, last, row, 1, 1)};
            }
        }
        const auto most = splitter.greedy(rows.back(), MAX_SERIES_SYMBOLS);
        if (!most) {
            throwError(ErrorKind::MessageTooLong,
                       "message too long: " + std::to_string(split.length()) + " characters need more than " +
                           std::to_string(MAX_SERIES_SYMBOLS) + " symbols of " + configurationName(rows.back()) +
                           " at " + levelText(options) + ", the most a structured-append series has");
        }
        count = most->size();
    } else if (last < count) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: a message of " + std::to_string(last) +
                                                   " characters cannot fill a series of " + std::to_string(count) +
                                                   " symbols");
    }

    // The smallest size that holds the message in `count` symbols.
    for (const int16_t row : rows) {
        std::optional<std::vector<std::size_t>> ends = splitter.even(row, count);
        if (!ends) ends = splitter.greedy(row, count);
        if (!ends) continue;
        // Fewer slices than asked: the longest ones are halved.
        while (ends->size() < count) {
            std::size_t widest = 0, width = 0, from = 0;
            for (std::size_t j = 0; j < ends->size(); ++j) {
                const std::size_t start = j == 0 ? 0 : (*ends)[j - 1];
                if ((*ends)[j] - start > width) widest = j, width = (*ends)[j] - start, from = start;
            }
            ends->insert(ends->begin() + static_cast<std::ptrdiff_t>(widest), from + width / 2);
        }
        std::vector<SeriesPart> parts;
        parts.reserve(count);
        std::size_t ka = 0;
        bool oneSize = true;
        for (std::size_t j = 0; j < count && oneSize; ++j) {
            parts.push_back(part(ka, (*ends)[j], row, static_cast<int16_t>(j + 1), static_cast<int16_t>(count)));
            // The split was planned with one header for every symbol; the
            // stuffing of a slice's bits can differ with its own header's
            // letters, and a slice that then needs a larger size makes the
            // plan fail at this size.
            oneSize = parts.back().symbol.configuration() == row;
            ka = (*ends)[j];
        }
        if (oneSize) return parts;
    }
    throwError(ErrorKind::MessageTooLong, "message too long: " + std::to_string(split.length()) +
                                              " characters do not fit " + std::to_string(count) + " symbols of " +
                                              configurationName(rows.back()) + " at " + levelText(options) +
                                              "; ask for more symbols (up to 26)");
}

std::vector<Symbol> encodeSeries(std::string_view message, const EncodeOptions& options,
                                 const SeriesOptions& series) {
    std::vector<Symbol> symbols;
    for (SeriesPart& p : encodeSeriesParts(message, options, series)) symbols.push_back(std::move(p.symbol));
    return symbols;
}

}  // namespace kestrin
