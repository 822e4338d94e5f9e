#include "kestrin/encoder/text_encoder.h"

#include <array>
#include <string>

#include "kestrin/core/error.h"
#include "kestrin/encoder/charsets.h"
#include "bit_writer.h"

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

// The bit writer with the text encoder's direct runs.
class TextWriter : public BitWriter {
public:
    using BitWriter::BitWriter;

    // Writes the characters from p on, up to runEnd, that direct[] (of the
    // current mode, whose codes are Width bits) gives, and returns where the
    // run stopped.  textEnd is the end of the whole text, for the look-ahead
    // after a space.  Codes go in blocks of at most 32 bits, so that the
    // accumulator (less than 32 bits pending before a block) cannot
    // overflow and the hand-over test is made once per block.
    template <unsigned Width, typename Code>
    const Code* putDirectRun(const Code* p, const Code* runEnd, const Code* textEnd, const uint8_t* direct,
                             const CodeInfo* table) {
        constexpr unsigned kBlock = 32 / Width;
        uint64_t acc = acc_;
        unsigned pending = pending_;
        while (p != runEnd) {
            const auto left = static_cast<std::size_t>(runEnd - p);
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
                    if (p + k + 1 != textEnd && infoOf(table, p[k + 1]).digit) break;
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
        return p;
    }
};

// Code widths of the mode the code is written in.
unsigned widthIn(int16_t mode) { return mode == SET_DIGIT ? 4u : 5u; }

// Codes to write, packed most significant first, and their total width.
struct Codes {
    uint32_t bits = 0;
    unsigned width = 0;
    void add(uint32_t code, unsigned w) {
        bits = (bits << w) | code;
        width += w;
    }
};

bool validMarker(int32_t marker) {
    return marker == MARK_FNC1 || marker == MARK_ECI_ZERO || (marker >= 1 && marker <= 999999);
}

[[noreturn]] void badMarker(int32_t marker, int32_t position) {
    throwError(ErrorKind::InvalidArgument,
               "invalid argument: the marker at position " + std::to_string(position) + " is " +
                   std::to_string(marker) + " (allowed: -1, 0 for FNC1, an ECI number 1 to 999999, or " +
                   std::to_string(MARK_ECI_ZERO) + " for ECI 0)");
}

// FLG(n) for one checked marker (ISO/IEC 24778): P/S (not needed in Punct
// mode, where code 0 is FLG(n) itself), FLG and the 3-bit n in `head`, then
// the n ECI digits as Digit codes in `digits`.  The mode does not change.
struct FlgCodes {
    Codes head;    // at most 13 bits
    Codes digits;  // at most 24 bits
};

FlgCodes flgCodes(int16_t mode, int32_t marker) {
    FlgCodes f;
    if (mode != SET_PUNCT) f.head.add(0, widthIn(mode));  // P/S
    f.head.add(0, 5);                                      // FLG(n)
    if (marker == MARK_FNC1) {
        f.head.add(0, 3);
        return f;
    }
    if (marker == MARK_ECI_ZERO) {
        f.head.add(1, 3);
        f.digits.add(2, 4);  // the digit 0
        return f;
    }
    unsigned digits[6];
    unsigned n = 0;
    for (int32_t m = marker; m > 0; m /= 10) digits[n++] = static_cast<unsigned>(m % 10);
    f.head.add(n, 3);
    while (n > 0) f.digits.add(digits[--n] + 2, 4);  // Digit code of d is d + 2
    return f;
}

// The switch codes from `mode` to `target`, and in `next` the mode after
// the character.  upperLatch decides U/L against U/S for an Upper character
// in Digit mode.
Codes switchCodes(int16_t mode, int16_t target, bool upperLatch, int16_t& next) {
    Codes c;
    const unsigned w = widthIn(mode);
    next = mode;
    if (target == SET_PUNCT) {  // P/S from every mode but Punct itself
        c.add(0, w);
        return c;
    }
    switch (mode) {
        case SET_UPPER:
        case SET_LOWER:
            switch (target) {
                case SET_UPPER: c.add(28, w); break;  // U/S (from Lower)
                case SET_LOWER: c.add(28, w); next = SET_LOWER; break;
                case SET_MIXED: c.add(29, w); next = SET_MIXED; break;
                case SET_DIGIT: c.add(30, w); next = SET_DIGIT; break;
                default: c.add(31, w); break;  // B/S
            }
            return c;
        case SET_MIXED:
            switch (target) {
                case SET_UPPER: c.add(29, w); next = SET_UPPER; break;
                case SET_LOWER: c.add(28, w); next = SET_LOWER; break;
                case SET_DIGIT: c.add(29, w); c.add(30, 5); next = SET_DIGIT; break;
                default: c.add(31, w); break;
            }
            return c;
        case SET_DIGIT:
            switch (target) {
                case SET_UPPER:
                    if (upperLatch) {
                        c.add(14, w);
                        next = SET_UPPER;
                    } else {
                        c.add(15, w);
                    }
                    break;
                case SET_LOWER: c.add(14, w); c.add(28, 5); next = SET_LOWER; break;
                case SET_MIXED: c.add(14, w); c.add(29, 5); next = SET_MIXED; break;
                default: c.add(14, w); c.add(31, 5); next = SET_UPPER; break;
            }
            return c;
        default:  // Punct, entered only as the initial set: leave through U/L 31
            c.add(31, w);
            switch (target) {
                case SET_UPPER: next = SET_UPPER; break;
                case SET_LOWER: c.add(28, 5); next = SET_LOWER; break;
                case SET_MIXED: c.add(29, 5); next = SET_MIXED; break;
                case SET_DIGIT: c.add(30, 5); next = SET_DIGIT; break;
                default: c.add(31, 5); next = SET_UPPER; break;
            }
            return c;
    }
}

}  // namespace

namespace {

// The greedy pass over b[0..last] (codes already checked), shared by the code
// array and the byte forms.  Markers lie before position `marked`.
template <typename Code>
int16_t encodeRun(Bitstring& out, const Code* b, int32_t last, int16_t initialSet, int32_t marked,
                  const ControlChars& controlChars) {
    out.reserve(out.size() + 6 * static_cast<std::size_t>(last + 1) + 32);
    const EncoderTables& tables = encoderTables();
    const CodeInfo* table = tables.info.data();
    TextWriter w(out);
    int16_t mode = initialSet;
    const uint8_t* direct = tables.direct[static_cast<std::size_t>(mode)].data();
    unsigned width = widthIn(mode);
    for (int32_t i = 0; i <= last; ++i) {
        if (i < marked) {
            const int32_t marker = controlChars[static_cast<std::size_t>(i)];
            if (marker != MARK_NONE) {
                if (!validMarker(marker)) {
                    w.flush();  // what was written before stays written
                    badMarker(marker, i);
                }
                const FlgCodes flg = flgCodes(mode, marker);
                w.put(flg.head.bits, flg.head.width);
                w.put(flg.digits.bits, flg.digits.width);
                continue;
            }
        }
        // The usual case: characters of the current mode, written with no
        // switch (a space only when no digit follows); one at a time among
        // the markers.
        const Code* const at = b + i;
        const Code* const runEnd = i < marked ? at + 1 : b + last + 1;
        const Code* const after = width == 4 ? w.template putDirectRun<4>(at, runEnd, b + last + 1, direct, table)
                                             : w.template putDirectRun<5>(at, runEnd, b + last + 1, direct, table);
        if (after != at) {
            i = static_cast<int32_t>(after - b) - 1;
            continue;
        }
        const Code c = b[i];
        const CodeInfo& e = infoOf(table, c);
        int16_t v = e.in[mode];
        int16_t target = mode;
        int16_t next = mode;
        if (mode != SET_DIGIT && i < last && e.digit && infoOf(table, b[i + 1]).digit) {
            target = SET_DIGIT;
            v = -1;
        } else if (v == -1) {
            target = e.set;
            if (target == -1) target = SET_BINARY;
        }
        if (v == -1) {
            const bool upperLatch = i <= last - 2 && infoOf(table, b[i + 1]).upper && infoOf(table, b[i + 2]).upper;
            const Codes sw = switchCodes(mode, target, upperLatch, next);
            w.put(sw.bits, sw.width);
            v = target == SET_BINARY ? static_cast<int16_t>(c) : e.in[target];
        }
        if (target == SET_BINARY) {
            w.put((1u << 8) | (static_cast<uint32_t>(v) & 0xFFu), 13);  // length 1, then the byte
        } else {
            w.put(static_cast<uint32_t>(v), widthIn(target));
        }
        if (next != mode) {
            mode = next;
            direct = tables.direct[static_cast<std::size_t>(mode)].data();
            width = widthIn(mode);
        }
    }
    w.flush();
    return mode;
}

// Markers lie before the returned position (0 without any).
int32_t markedEnd(bool useControlChars, const ControlChars& controlChars) {
    if (!useControlChars) return 0;
    auto end = static_cast<int32_t>(controlChars.size());
    while (end > 0 && controlChars[static_cast<std::size_t>(end - 1)] == MARK_NONE) --end;
    return end;
}

void checkInitialSet(int16_t initialSet) {
    if (initialSet < SET_UPPER || initialSet > SET_DIGIT) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: initial character set " +
                                                   std::to_string(initialSet) + " (allowed: 1 to 5)");
    }
}

}  // namespace

int16_t appendEncodedBytes(Bitstring& out, const CodeArray& codes, int16_t initialSet, bool useControlChars,
                           const ControlChars& controlChars) {
    checkCodeArray(codes);
    checkInitialSet(initialSet);
    const int32_t last = codes.upperBound();
    if (last < 0) return initialSet;
    const std::size_t base = static_cast<std::size_t>(-static_cast<int64_t>(codes.lowerBound));
    const int16_t* b = codes.elements.data() + base;  // b[i] is codes(i)
    for (int32_t i = 0; i <= last; ++i) {
        if ((b[i] < 0 || b[i] > 255) && !isPackedPair(b[i])) {
            throwError(ErrorKind::InvalidArgument,
                       "invalid argument: code " + std::to_string(b[i]) + " at position " + std::to_string(i) +
                           " is neither a byte 0 to 255 nor a packed Punct pair");
        }
    }
    return encodeRun(out, b, last, initialSet, markedEnd(useControlChars, controlChars), controlChars);
}

int16_t appendEncodedText(Bitstring& out, std::string_view text, int16_t initialSet, bool useControlChars,
                          const ControlChars& controlChars) {
    if (text.size() > 32767) return appendEncodedBytes(out, stringToCodes(text), initialSet, useControlChars, controlChars);
    checkInitialSet(initialSet);
    if (text.empty()) return initialSet;
    return encodeRun(out, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()) - 1,
                     initialSet, markedEnd(useControlChars, controlChars), controlChars);
}

Bitstring encodeBytes(const CodeArray& codes, int16_t initialSet, bool useControlChars, bool addHeader,
                      const ControlChars& controlChars, const StructuredAppendSettings& sa) {
    Bitstring bits;
    if (addHeader) addStructuredAppend(bits, sa);
    appendEncodedBytes(bits, codes, initialSet, useControlChars, controlChars);
    return bits;
}

}  // namespace kestrin
