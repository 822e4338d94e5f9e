#include "kestrin/encoder/text_encoder.h"

#include <array>
#include <string>

#include "kestrin/core/error.h"
#include "kestrin/encoder/charsets.h"

namespace kestrin {

namespace {

bool isPackedPair(int16_t c) { return c == 3338 || c == 11808 || c == 11296 || c == 14880; }

// What the encoder asks of a code, for the bytes 0..255 and then the four
// packed Punct pairs, answered once by the lookups of charsets.h.
struct CodeInfo {
    int8_t in[6];  // findInSet(c, set)
    int8_t set;    // findCharSet(c)
    bool digit;    // in the Digit set
    bool upper;    // in the Upper set
};

constexpr int16_t kPackedPairs[4] = {3338, 11808, 11296, 14880};

// The CodeInfo of every code, and for each mode the bytes written there
// without a switch: direct[mode][c] is kDirect | the code, with kNextNotDigit
// for a Digit-set character outside Digit mode (a space), which is written
// in place only when the next character cannot continue a digit run; 0 when
// the character needs the full rule (a switch, or a digit outside Digit
// mode).
constexpr unsigned kDirect = 32;
constexpr unsigned kNextNotDigit = 64;
struct EncoderTables {
    std::array<CodeInfo, 260> info{};
    std::array<std::array<uint8_t, 256>, 6> direct{};
};

// Kept out of line, so that encoderTables() stays a guard check.
[[gnu::noinline]] EncoderTables buildEncoderTables() {
    EncoderTables t;
    for (std::size_t k = 0; k < t.info.size(); ++k) {
        const auto c = static_cast<int16_t>(k < 256 ? static_cast<int16_t>(k) : kPackedPairs[k - 256]);
        CodeInfo& e = t.info[k];
        for (int16_t s = 0; s <= 5; ++s) e.in[s] = static_cast<int8_t>(findInSet(c, s));
        e.set = static_cast<int8_t>(findCharSet(c));
        e.digit = e.in[SET_DIGIT] != -1;
        e.upper = e.in[SET_UPPER] != -1;
    }
    for (std::size_t mode = SET_UPPER; mode <= SET_DIGIT; ++mode) {
        for (std::size_t c = 0; c < 256; ++c) {
            const CodeInfo& e = t.info[c];
            if (e.in[mode] == -1) continue;
            const unsigned lookAhead = mode != SET_DIGIT && e.digit ? kNextNotDigit : 0u;
            t.direct[mode][c] = static_cast<uint8_t>(kDirect | lookAhead | static_cast<unsigned>(e.in[mode]));
        }
    }
    return t;
}

const EncoderTables& encoderTables() {
    static const EncoderTables tables = buildEncoderTables();
    return tables;
}

// The entry of a code that passed the input check (a byte or a packed pair).
const CodeInfo& infoOf(const CodeInfo* table, int16_t c) {
    if (static_cast<uint16_t>(c) < 256) return table[c];
    std::size_t k = 0;
    while (kPackedPairs[k] != c) ++k;
    return table[256 + k];
}

const CodeInfo& infoOf(const CodeInfo* table, uint8_t c) { return table[c]; }

// Collects codes in a 64-bit word and hands them to the bit string 32 bits
// at a time.
class BitWriter {
public:
    explicit BitWriter(Bitstring& out) : out_(out) {}
    // The low `width` bits of value (width <= 16, value < 2^width).
    void put(uint32_t value, unsigned width) {
        acc_ = (acc_ << width) | value;
        pending_ += width;
        if (pending_ >= 32) {
            pending_ -= 32;
            out_.append(static_cast<uint32_t>(acc_ >> pending_), 32);
        }
    }
    void flush() {
        if (pending_ > 0) out_.append(static_cast<uint32_t>(acc_) & ((1u << pending_) - 1u), pending_);
        pending_ = 0;
    }

    // Writes the run of characters from b[i] on that direct[] (of the current
    // mode) gives, as far as position `last`; returns the position after the
    // run.  The accumulator stays in registers throughout.
    // Width is the code width of the mode (4 or 5), fixed for the run.
    template <unsigned Width, typename Code>
    int32_t putDirectRun(const Code* b, int32_t i, int32_t last, const uint8_t* direct, const CodeInfo* table) {
        // Codes go in blocks of at most 32 bits, so that the accumulator
        // (less than 32 bits pending before a block) cannot overflow and
        // the hand-over test is made once per block.
        constexpr unsigned kBlock = 32 / Width;
        uint64_t acc = acc_;
        unsigned pending = pending_;
        const Code* p = b + i;
        const Code* const end = b + last + 1;
        while (p != end) {
            const auto left = static_cast<std::size_t>(end - p);
            const unsigned n = left < kBlock ? static_cast<unsigned>(left) : kBlock;
            unsigned k = 0;
            for (; k < n; ++k) {
                const auto c = static_cast<uint16_t>(p[k]);
                if constexpr (sizeof(Code) > 1) {
                    if (c >= 256) break;
                }
                const unsigned d = direct[c];
                // One test on the usual path: a plain direct code.
                if ((d & (kDirect | kNextNotDigit)) != kDirect) {
                    if (d == 0) break;
                    if (p + k + 1 != end && infoOf(table, p[k + 1]).digit) break;
                }
                acc = (acc << Width) | (d & 31u);
            }
            p += k;
            pending += k * Width;
            if (pending >= 32) {
                pending -= 32;
                out_.append(static_cast<uint32_t>(acc >> pending), 32);
            }
            if (k < n) break;
        }
        acc_ = acc;
        pending_ = pending;
        return static_cast<int32_t>(p - b);
    }

private:
    Bitstring& out_;
    uint64_t acc_ = 0;
    unsigned pending_ = 0;  // bits in acc_ not yet handed over (< 32)
};

// Code widths of the mode the code is written in.
unsigned widthIn(int16_t mode) { return mode == SET_DIGIT ? 4u : 5u; }

// FLG(n) for one marker (ISO/IEC 24778): P/S (not needed in Punct mode, where
// code 0 is FLG(n) itself), FLG, the 3-bit n, then n ECI digits as Digit
// codes.  The mode does not change.
void writeFlg(BitWriter& out, int16_t mode, int32_t marker, int32_t position) {
    if (marker != MARK_FNC1 && marker != MARK_ECI_ZERO && (marker < 1 || marker > 999999)) {
        out.flush();  // what was written before stays written
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: the marker at position " + std::to_string(position) + " is " +
                       std::to_string(marker) + " (allowed: -1, 0 for FNC1, an ECI number 1 to 999999, or " +
                       std::to_string(MARK_ECI_ZERO) + " for ECI 0)");
    }
    if (mode != SET_PUNCT) out.put(0, widthIn(mode));  // P/S
    out.put(0, 5);                                      // FLG(n)
    if (marker == MARK_FNC1) {
        out.put(0, 3);
        return;
    }
    if (marker == MARK_ECI_ZERO) {
        out.put(1, 3);
        out.put(2, 4);  // the digit 0
        return;
    }
    unsigned digits[6];
    unsigned n = 0;
    for (int32_t m = marker; m > 0; m /= 10) digits[n++] = static_cast<unsigned>(m % 10);
    out.put(n, 3);
    while (n > 0) out.put(digits[--n] + 2, 4);  // Digit code of d is d + 2
}

// Writes the switch codes from `mode` to `target` and returns the mode after
// the character.  upperLatch decides U/L against U/S for an Upper character
// in Digit mode.
int16_t writeSwitch(BitWriter& out, int16_t mode, int16_t target, bool upperLatch) {
    auto first = [&](uint32_t code) { out.put(code, widthIn(mode)); };
    auto second = [&](uint32_t code) { out.put(code, 5); };
    if (target == SET_PUNCT) {  // P/S from every mode but Punct itself
        first(0);
        return mode;
    }
    switch (mode) {
        case SET_UPPER:
        case SET_LOWER:
            switch (target) {
                case SET_UPPER: first(28); return mode;  // U/S (from Lower)
                case SET_LOWER: first(28); return SET_LOWER;
                case SET_MIXED: first(29); return SET_MIXED;
                case SET_DIGIT: first(30); return SET_DIGIT;
                default: first(31); return mode;  // B/S
            }
        case SET_MIXED:
            switch (target) {
                case SET_UPPER: first(29); return SET_UPPER;
                case SET_LOWER: first(28); return SET_LOWER;
                case SET_DIGIT: first(29); second(30); return SET_DIGIT;
                default: first(31); return mode;
            }
        case SET_DIGIT:
            switch (target) {
                case SET_UPPER:
                    if (upperLatch) {
                        first(14);
                        return SET_UPPER;
                    }
                    first(15);
                    return mode;
                case SET_LOWER: first(14); second(28); return SET_LOWER;
                case SET_MIXED: first(14); second(29); return SET_MIXED;
                default: first(14); second(31); return SET_UPPER;
            }
        default:  // Punct, entered only as the initial set: leave through U/L 31
            first(31);
            switch (target) {
                case SET_UPPER: return SET_UPPER;
                case SET_LOWER: second(28); return SET_LOWER;
                case SET_MIXED: second(29); return SET_MIXED;
                case SET_DIGIT: second(30); return SET_DIGIT;
                default: second(31); return SET_UPPER;
            }
    }
}

}  // namespace

namespace {

// The greedy pass over b[0..U] (codes already checked), shared by the code
// array and the byte forms.
template <typename Code>
int16_t encodeRun(Bitstring& out, const Code* b, int32_t U, int16_t initialSet, int32_t marked,
                  const ControlChars& controlChars) {
    out.reserve(out.size() + 6 * static_cast<std::size_t>(U + 1) + 32);
    const EncoderTables& tables = encoderTables();
    const CodeInfo* table = tables.info.data();
    BitWriter w(out);
    int16_t mode = initialSet;
    for (int32_t i = 0; i <= U; ++i) {
        if (i >= marked) {
            // The usual case: characters written in the current mode.
            const uint8_t* direct = tables.direct[static_cast<std::size_t>(mode)].data();
            const int32_t after = mode == SET_DIGIT ? w.template putDirectRun<4>(b, i, U, direct, table)
                                                    : w.template putDirectRun<5>(b, i, U, direct, table);
            if (after > i) {
                i = after - 1;
                continue;
            }
        } else if (controlChars[static_cast<std::size_t>(i)] != MARK_NONE) {
            writeFlg(w, mode, controlChars[static_cast<std::size_t>(i)], i);
            continue;
        }
        const Code c = b[i];
        const CodeInfo& e = infoOf(table, c);
        int16_t v = e.in[mode];
        int16_t target = mode;
        int16_t next = mode;
        if (mode != SET_DIGIT && i < U && e.digit && infoOf(table, b[i + 1]).digit) {
            target = SET_DIGIT;
            v = -1;
        } else if (v == -1) {
            target = e.set;
            if (target == -1) target = SET_BINARY;
        }
        if (v == -1) {
            const bool upperLatch = i <= U - 2 && infoOf(table, b[i + 1]).upper && infoOf(table, b[i + 2]).upper;
            next = writeSwitch(w, mode, target, upperLatch);
            v = target == SET_BINARY ? static_cast<int16_t>(c) : e.in[target];
        }
        if (target == SET_BINARY) {
            w.put(1, 5);
            w.put(static_cast<uint32_t>(v) & 0xFFu, 8);
        } else {
            w.put(static_cast<uint32_t>(v), widthIn(target));
        }
        mode = next;
    }
    w.flush();
    return mode;
}

void checkInitialSet(int16_t initialSet) {
    if (initialSet < SET_UPPER || initialSet > SET_DIGIT) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: initial character set " +
                                                   std::to_string(initialSet) + " (allowed: 1 to 5)");
    }
}

}  // namespace

int16_t appendEncodedBytes(Bitstring& out, const CodeArray& B, int16_t initialSet, bool useControlChars,
                           const ControlChars& controlChars) {
    checkCodeArray(B);
    checkInitialSet(initialSet);
    const int32_t U = B.upperBound();
    if (U < 0) return initialSet;
    const std::size_t base = static_cast<std::size_t>(-static_cast<int64_t>(B.lowerBound));
    const int16_t* b = B.elements.data() + base;  // b[i] is B(i)
    for (int32_t i = 0; i <= U; ++i) {
        if ((b[i] < 0 || b[i] > 255) && !isPackedPair(b[i])) {
            throwError(ErrorKind::InvalidArgument,
                       "invalid argument: code " + std::to_string(b[i]) + " at position " + std::to_string(i) +
                           " is neither a byte 0 to 255 nor a packed Punct pair");
        }
    }
    const int32_t marked = useControlChars ? static_cast<int32_t>(controlChars.size()) : 0;
    return encodeRun(out, b, U, initialSet, marked, controlChars);
}

int16_t appendEncodedText(Bitstring& out, std::string_view text, int16_t initialSet, bool useControlChars,
                          const ControlChars& controlChars) {
    if (text.size() > 32767) return appendEncodedBytes(out, stringToCodes(text), initialSet, useControlChars, controlChars);
    checkInitialSet(initialSet);
    if (text.empty()) return initialSet;
    const int32_t marked = useControlChars ? static_cast<int32_t>(controlChars.size()) : 0;
    return encodeRun(out, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()) - 1,
                     initialSet, marked, controlChars);
}

Bitstring encodeBytes(const CodeArray& B, int16_t initialSet, bool useControlChars, bool addHeader,
                      const ControlChars& controlChars, const StructuredAppendSettings& sa) {
    Bitstring R;
    if (addHeader) addStructuredAppend(R, sa);
    appendEncodedBytes(R, B, initialSet, useControlChars, controlChars);
    return R;
}

}  // namespace kestrin
