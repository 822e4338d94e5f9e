/*
 * Reads an Aztec data bit stream back into bytes, FNC1s and ECIs, and stops at the first malformed
 * code with a reason and a bit position. decodeStream takes one code at a time through Reader,
 * looks it up in the table of the current mode, and either emits characters or acts on a control
 * code, which changes the mode or introduces a byte run or a flag. A structured-append header is
 * first decoded as ordinary text and split off the front of the tokens once the whole stream has
 * been read.
 */
#include "stream_decoder.h"

#include <array>
#include <cstdio>

namespace kestrin::fuzz {

namespace {

// The order matters: decodeStream casts initialSet - 1 to a Mode, so sets 1 to 5 must match these
// in turn.
enum Mode { Upper, Lower, Mixed, Punct, Digit };

// Control codes in the tables below (values above any character).
constexpr int PS = 1000, US = 1001, LL = 1002, ML = 1003, DL = 1004, UL = 1005, PL = 1006, BS = 1007, FLG = 1008;
// Two-character Punct entries.
constexpr int CRLF = 2000, DOT_SP = 2001, COMMA_SP = 2002, COLON_SP = 2003;

// ISO/IEC 24778 character table, written out per mode.
const std::array<int, 32>& upperTable() {
    static const std::array<int, 32> t = [] {
        std::array<int, 32> a{};
        a[0] = PS;
        a[1] = ' ';
        for (int i = 0; i < 26; ++i) a[2 + i] = 'A' + i;
        a[28] = LL;
        a[29] = ML;
        a[30] = DL;
        a[31] = BS;
        return a;
    }();
    return t;
}

const std::array<int, 32>& lowerTable() {
    static const std::array<int, 32> t = [] {
        std::array<int, 32> a{};
        a[0] = PS;
        a[1] = ' ';
        for (int i = 0; i < 26; ++i) a[2 + i] = 'a' + i;
        a[28] = US;
        a[29] = ML;
        a[30] = DL;
        a[31] = BS;
        return a;
    }();
    return t;
}

const std::array<int, 32>& mixedTable() {
    static const std::array<int, 32> t = {PS,  ' ', 1,   2,   3,   4,   5,   6,   7,   8,  9,  10, 11, 12, 13, 27,
                                          28,  29,  30,  31,  '@', '\\', '^', '_', '`', '|', '~', 127, LL, UL, PL, BS};
    return t;
}

const std::array<int, 32>& punctTable() {
    // There is no B/S and no latch but U/L here, so a stream latched in Punct can only leave
    // through Upper.
    static const std::array<int, 32> t = {FLG, '\r', CRLF, DOT_SP, COMMA_SP, COLON_SP, '!', '"', '#', '$', '%',
                                          '&', '\'', '(',  ')',    '*',      '+',      ',', '-', '.', '/', ':',
                                          ';', '<',  '=',  '>',    '?',      '[',      ']', '{', '}', UL};
    return t;
}

const std::array<int, 16>& digitTable() {
    // Digit codes are four bits wide, hence 16 entries. Digit d sits at code d + 2, the same
    // offset the ECI digits use.
    static const std::array<int, 16> t = {PS,  ' ', '0', '1', '2', '3', '4', '5',
                                          '6', '7', '8', '9', ',', '.', UL,  US};
    return t;
}

// Keeps a reference, so the Bitstring must outlive the reader. take does not check the length
// itself: callers ask has first, which also keeps pos_ from passing the end and lets atEnd test
// for equality.
class Reader {
public:
    explicit Reader(const Bitstring& bits) : bits_(bits) {}
    bool has(unsigned n) const { return pos_ + n <= bits_.size(); }
    uint32_t take(unsigned n) {
        const uint32_t v = bits_.peek(pos_, n);
        pos_ += n;
        return v;
    }
    bool atEnd() const { return pos_ == bits_.size(); }
    std::size_t pos() const { return pos_; }

private:
    const Bitstring& bits_;
    std::size_t pos_ = 0;
};

std::nullopt_t fail(std::string* why, const std::string& reason, std::size_t pos) {
    if (why) *why = reason + " at bit " + std::to_string(pos);
    return std::nullopt;
}

void pushByte(std::vector<Token>& out, int c) { out.push_back({Token::Byte, c}); }

// Emits the character (or pair) of a table entry; false for a control code.
bool emitChar(std::vector<Token>& out, int v) {
    switch (v) {
        case CRLF: pushByte(out, '\r'); pushByte(out, '\n'); return true;
        case DOT_SP: pushByte(out, '.'); pushByte(out, ' '); return true;
        case COMMA_SP: pushByte(out, ','); pushByte(out, ' '); return true;
        case COLON_SP: pushByte(out, ':'); pushByte(out, ' '); return true;
        default: break;
    }
    // Characters lie below 256 and control codes start at 1000, so one comparison separates them.
    if (v < 256) {
        pushByte(out, v);
        return true;
    }
    return false;
}

// The code must be below the table size, which holds because decodeStream takes four bits in Digit
// and five in the other modes.
int lookup(Mode m, uint32_t code) {
    switch (m) {
        case Upper: return upperTable()[code];
        case Lower: return lowerTable()[code];
        case Mixed: return mixedTable()[code];
        case Punct: return punctTable()[code];
        case Digit: return digitTable()[code];
    }
    return -1;
}

}  // namespace

std::optional<DecodedStream> decodeStream(const Bitstring& bits, int initialSet, std::string* why) {
    DecodedStream result;
    Reader r(bits);
    if (initialSet < 1 || initialSet > 5) return fail(why, "initial set " + std::to_string(initialSet), 0);
    Mode latched = static_cast<Mode>(initialSet - 1);
    std::optional<Mode> shifted;  // mode of the next code only
    bool saMark = false;          // M/L came first: U/L next marks structured append
    std::vector<Token>& out = result.tokens;

    while (!r.atEnd()) {
        // A shift covers one code, so it is cleared before that code is read. From Digit, P/S is
        // followed by one five-bit Punct code and then by four-bit codes again.
        const Mode mode = shifted.value_or(latched);
        shifted.reset();
        const unsigned width = mode == Digit ? 4 : 5;
        // Leftover bits too few for a code are an error, so padding must not be passed in.
        if (!r.has(width)) {
            return fail(why, "code cut short (" + std::to_string(bits.size() - r.pos()) + " bits left)", r.pos());
        }
        const std::size_t at = r.pos();
        const int v = lookup(mode, r.take(width));
        // The mark lasts for one code. If U/L does not follow directly, the code is handled below
        // as usual, in Mixed.
        if (saMark) {
            saMark = false;
            if (v == UL) {
                result.structuredAppend = true;
                latched = Upper;
                continue;
            }
        }
        if (emitChar(out, v)) continue;
        switch (v) {
            case PS: shifted = Punct; break;
            case US: shifted = Upper; break;
            case LL: latched = Lower; break;
            // An FNC1 or ECI also fills out and so rules the mark out. Once the mark is set, a
            // second M/L U/L pair is just two latches.
            case ML:
                // M/L U/L before any character, from Upper, marks structured append.
                saMark = out.empty() && !result.structuredAppend && mode == Upper;
                latched = Mixed;
                break;
            case DL: latched = Digit; break;
            case UL: latched = Upper; break;
            case PL: latched = Punct; break;
            case BS: {
                if (!r.has(5)) return fail(why, "B/S length cut short", at);
                uint32_t n = r.take(5);
                if (n == 0) {
                    if (!r.has(11)) return fail(why, "B/S long length cut short", at);
                    // A zero length means that 11 more bits hold the length less 31: a value of 1
                    // there gives 32 bytes, and the largest, 2047, gives 2078.
                    n = r.take(11) + 31;
                }
                if (!r.has(8 * n)) {
                    return fail(why, "B/S run of " + std::to_string(n) + " bytes longer than the stream", at);
                }
                // The latched mode is untouched, so after the run decoding resumes in it, even if
                // B/S itself was read in a shifted mode.
                for (uint32_t i = 0; i < n; ++i) pushByte(out, static_cast<int>(r.take(8)));
                break;
            }
            case FLG: {
                if (!r.has(3)) return fail(why, "FLG(n) cut short", at);
                // 0 is FNC1, and 1 to 6 is the number of ECI digits that follow.
                const uint32_t n = r.take(3);
                if (n == 0) {
                    out.push_back({Token::Fnc1, 0});
                } else if (n == 7) {
                    return fail(why, "reserved FLG(7)", at);
                } else {
                    int32_t eci = 0;
                    for (uint32_t i = 0; i < n; ++i) {
                        if (!r.has(4)) return fail(why, "ECI digits cut short", at);
                        const uint32_t d = r.take(4);
                        if (d < 2 || d > 11) return fail(why, "ECI digit code " + std::to_string(d), at);
                        // Codes 2, 4, 8 are the digits 0, 2, 6 and build up 0, 2, 26. Leading
                        // zeros are therefore lost, and the token compares equal however many
                        // digits were written.
                        eci = eci * 10 + static_cast<int32_t>(d - 2);
                    }
                    out.push_back({Token::Eci, eci});
                }
                break;
            }
            default:
                return fail(why, "unknown code value", at);
        }
    }

    if (result.structuredAppend) {
        // Optional " ID ", then the index and counter letters.
        std::size_t i = 0;
        // Tests both range and kind, so the header scan stops at the end of the tokens and at an
        // FNC1 or ECI.
        auto isByte = [&](std::size_t k) { return k < out.size() && out[k].kind == Token::Byte; };
        if (isByte(0) && out[0].value == ' ') {
            // For " X7 BD" the ID is X7, i ends at 4, and the letters are B and D. Two spaces in a
            // row give an empty ID.
            i = 1;
            while (isByte(i) && out[i].value != ' ') result.fileId.push_back(static_cast<char>(out[i++].value));
            if (!isByte(i)) return fail(why, "structured-append ID not closed by a space", 0);
            ++i;
        }
        if (!isByte(i) || !isByte(i + 1) || out[i].value < 'A' || out[i].value > 'Z' || out[i + 1].value < 'A' ||
            out[i + 1].value > 'Z') {
            return fail(why, "structured-append letters missing", 0);
        }
        result.indexLetter = static_cast<char>(out[i].value);
        result.counterLetter = static_cast<char>(out[i + 1].value);
        // Removes the header, six tokens in that example, so that the tokens left are the message
        // alone.
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(i + 2));
    }
    return result;
}

std::string describe(const std::vector<Token>& tokens) {
    std::string s;
    for (const Token& t : tokens) {
        // Large enough for any 32-bit ECI value: at most 17 characters and the terminator.
        char buf[24];
        if (t.kind == Token::Fnc1) {
            s += "<FNC1>";
        } else if (t.kind == Token::Eci) {
            std::snprintf(buf, sizeof buf, "<ECI %d>", static_cast<int>(t.value));
            s += buf;
        } else if (t.value >= 32 && t.value < 127 && t.value != '\\') {
            // A backslash byte is written as \x5c, so a backslash in the output can only begin an
            // escape.
            s.push_back(static_cast<char>(t.value));
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(t.value));
            s += buf;
        }
    }
    return s;
}

}  // namespace kestrin::fuzz
