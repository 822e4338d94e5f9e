#include "kestrin/encoder/optimal_encoder.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/encoder/charsets.h"
#include "kestrin/encoder/text_encoder.h"

// The search is a shortest path over the positions of the text.  For every
// position j (the first j characters written) and every mode m it keeps the
// fewest bits that leave the stream latched in m there.  Position j + 1 is
// reached from j by one character (in the mode, or through P/S or U/S, which
// come back to the mode), by FLG(n) at a marked position, from j - 1 by a
// Punct pair, and from any earlier position p by a Binary Shift run of the
// bytes p..j that comes back to the mode it left.  Latches happen between
// characters: after the arrivals at a position, every mode takes the
// cheapest latch sequence from every other (a closure over one 5 x 5 table,
// since the table already holds the shortest sequences).
//
// A Binary Shift run of k bytes from p costs B/S + count + 8k: 10 + 8k for k
// up to 31, 21 + 8k for 32 to 2078.  The best run that ends at j is the least
// (cost at p) - 8p over the starts p of each count range, which monotone
// queues give in constant time per position.  Splitting a long stretch into
// several runs falls out of the search: a run may end anywhere and the next
// start at once.
//
// Everything per position is a few small integers: the costs of the
// previous two positions live in registers, and each position leaves 16
// bytes for the way back (how each mode was reached, from which mode it
// latched, the run lengths).  Those records and the queues live in a
// buffer of the thread that is reused from call to call.

namespace kestrin {

namespace {

// Modes in the order of the search (not the CharSet numbers).
enum Mode : uint8_t { kUpper = 0, kLower = 1, kMixed = 2, kPunct = 3, kDigit = 4, kModes = 5 };
constexpr int16_t kCharSetOf[kModes] = {SET_UPPER, SET_LOWER, SET_MIXED, SET_PUNCT, SET_DIGIT};
constexpr int32_t kWidth[kModes] = {5, 5, 5, 5, 4};
constexpr int32_t kInf = 1 << 28;

// Binary Shift is written in Upper, Lower and Mixed mode; the run comes back
// to the mode it left.  Digit and Punct reach it through U/L.
constexpr int kOrigins = 3;
constexpr int32_t kShortRun = 31;
constexpr int32_t kLongRun = 31 + 2047;

// How a mode was reached at a position.
enum Arrival : uint8_t {
    kStart = 0,
    kDirect,    // the character in the mode
    kPunctShift,  // P/S and the Punct character
    kUpperShift,  // U/S and the Upper character (from Lower or Digit)
    kPair,      // a Punct pair: in Punct mode, or P/S and the pair
    kFlg,       // FLG(n) at a marked position
    kBinary,    // a Binary Shift run ending here
};

struct LatchSequence {
    uint8_t count = 0;
    uint8_t code[3] = {};
    uint8_t width[3] = {};
    int32_t bits = 0;
};

struct Tables {
    std::array<uint8_t, 256> mask{};                     // bit m: the byte is in mode m
    std::array<std::array<uint8_t, kModes>, 256> code{};  // its code there
    std::array<std::array<int32_t, kModes>, kModes> latch{};  // bits of the shortest latch sequence
    std::array<std::array<LatchSequence, kModes>, kModes> sequence{};
};

// The latch codes from each mode (ISO/IEC 24778): Upper L/L M/L D/L, Lower
// M/L D/L, Mixed L/L U/L P/L, Punct U/L, Digit U/L.
struct Edge {
    Mode from, to;
    uint8_t code;
};
constexpr Edge kLatches[] = {
    {kUpper, kLower, 28}, {kUpper, kMixed, 29}, {kUpper, kDigit, 30}, {kLower, kMixed, 29},
    {kLower, kDigit, 30}, {kMixed, kLower, 28}, {kMixed, kUpper, 29}, {kMixed, kPunct, 30},
    {kPunct, kUpper, 31}, {kDigit, kUpper, 14},
};

Tables buildTables() {
    Tables t;
    for (int c = 0; c < 256; ++c) {
        for (int m = 0; m < kModes; ++m) {
            const int16_t v = findInSet(static_cast<int16_t>(c), kCharSetOf[m]);
            if (v > 0) {
                t.mask[static_cast<std::size_t>(c)] |= static_cast<uint8_t>(1u << m);
                t.code[static_cast<std::size_t>(c)][static_cast<std::size_t>(m)] = static_cast<uint8_t>(v);
            }
        }
    }
    // Shortest latch sequences: relax the single latches until nothing
    // shortens (at most three latches make a sequence).
    for (int f = 0; f < kModes; ++f) {
        for (int to = 0; to < kModes; ++to) {
            t.latch[static_cast<std::size_t>(f)][static_cast<std::size_t>(to)] = f == to ? 0 : kInf;
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int f = 0; f < kModes; ++f) {
            for (const Edge& e : kLatches) {
                const auto uf = static_cast<std::size_t>(f);
                const int32_t via = t.latch[uf][e.from];
                if (via >= kInf) continue;
                const int32_t bits = via + kWidth[e.from];
                if (bits < t.latch[uf][e.to]) {
                    t.latch[uf][e.to] = bits;
                    LatchSequence s = t.sequence[uf][e.from];
                    s.code[s.count] = e.code;
                    s.width[s.count] = static_cast<uint8_t>(kWidth[e.from]);
                    ++s.count;
                    s.bits = bits;
                    t.sequence[uf][e.to] = s;
                    changed = true;
                }
            }
        }
    }
    return t;
}

const Tables& tables() {
    static const Tables t = buildTables();
    return t;
}

// The Punct code of two characters that form a pair, or 0.
uint8_t pairCode(uint8_t a, uint8_t b) {
    if (a == '\r') return b == '\n' ? 2 : 0;
    if (b != ' ') return 0;
    switch (a) {
        case '.': return 3;
        case ',': return 4;
        case ':': return 5;
        default: return 0;
    }
}

bool validMarker(int32_t marker) {
    return marker == MARK_FNC1 || marker == MARK_ECI_ZERO || (marker >= 1 && marker <= 999999);
}

// Decimal digits of the ECI number of a checked marker (0 for FNC1).
int32_t markerDigits(int32_t marker) {
    if (marker == MARK_FNC1) return 0;
    if (marker == MARK_ECI_ZERO) return 1;
    int32_t n = 0;
    for (int32_t m = marker; m > 0; m /= 10) ++n;
    return n;
}

// What the way back needs of one position.
struct Record {
    uint8_t arrival[kModes];
    uint8_t latchFrom[kModes];
    uint16_t run[kOrigins];  // bytes of the run that reached the origin mode
};
static_assert(sizeof(Record) == 16);

// A monotone queue of (start, value) with the least value in front, over a
// sliding window of starts; Size a power of two above the window.
template <uint32_t Size>
struct MinQueue {
    struct Entry {
        int32_t p;
        int32_t v;
    };
    std::array<Entry, Size> e;
    uint32_t head = 0, tail = 0;

    void clear() { head = tail = 0; }
    bool empty() const { return head == tail; }
    void push(int32_t p, int32_t v) {
        while (tail != head && e[(tail - 1) & (Size - 1)].v >= v) --tail;
        e[tail & (Size - 1)] = {p, v};
        ++tail;
    }
    // Drops the starts before `first`.
    void expire(int32_t first) {
        while (head != tail && e[head & (Size - 1)].p < first) ++head;
    }
    const Entry& front() const { return e[head & (Size - 1)]; }
};

// One step of the way back, in reverse order of writing.
struct Step {
    uint8_t kind;  // an Arrival, or kLatchStep
    uint8_t mode;  // the mode the step is written in (for a latch: the target)
    uint8_t from;  // a latch's source mode
    uint16_t run;  // a run's length
    int32_t end;   // position after the step
};
constexpr uint8_t kLatchStep = 255;

struct Workspace {
    std::vector<Record> records;
    std::vector<Step> steps;
    MinQueue<32> shortRuns[kOrigins];
    MinQueue<2048> longRuns[kOrigins];
    std::array<std::array<int32_t, kOrigins>, 64> history{};  // values (cost - 8p) of the last 64 positions
};

Workspace& workspace() {
    thread_local Workspace w;
    return w;
}

// Collects fields in a 64-bit word and hands them to the bit string.
class Writer {
public:
    explicit Writer(Bitstring& out) : out_(out) {}
    void put(uint32_t value, unsigned width) {  // width <= 16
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

private:
    Bitstring& out_;
    uint64_t acc_ = 0;
    unsigned pending_ = 0;
};

// Runs the search over text[0..n) and returns the bits of the shortest
// stream; with `out`, writes it there.  Markers lie before `marked`.
int32_t search(std::string_view text, int32_t marked, const ControlChars& controlChars, Bitstring* out,
               int16_t* endMode) {
    const Tables& t = tables();
    const auto n = static_cast<int32_t>(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    Workspace& w = workspace();
    if (w.records.size() < static_cast<std::size_t>(n) + 1) w.records.resize(static_cast<std::size_t>(n) + 1);
    Record* rec = w.records.data();
    for (auto& q : w.shortRuns) q.clear();
    for (auto& q : w.longRuns) q.clear();

    auto isMarker = [&](int32_t i) {
        return i < marked && controlChars[static_cast<std::size_t>(i)] != MARK_NONE;
    };

    // post: costs after the latches at the current position; prev: one back.
    int32_t post[kModes], prev[kModes];
    // Position 0: Upper mode, then the latches.
    for (int m = 0; m < kModes; ++m) {
        post[m] = t.latch[kUpper][static_cast<std::size_t>(m)];
        rec[0].arrival[m] = kStart;
        rec[0].latchFrom[m] = kUpper;
        prev[m] = kInf;
    }
    int32_t runStart = 0;  // runs may start here or later (after the last marker)
    auto pushStarts = [&](int32_t j) {
        if (j < n && isMarker(j)) {
            for (auto& q : w.shortRuns) q.clear();
            for (auto& q : w.longRuns) q.clear();
            runStart = j + 1;
            return;
        }
        auto& h = w.history[static_cast<std::size_t>(j & 63)];
        for (int o = 0; o < kOrigins; ++o) {
            h[static_cast<std::size_t>(o)] = post[o] - 8 * j;
            w.shortRuns[o].push(j, h[static_cast<std::size_t>(o)]);
        }
    };
    pushStarts(0);

    for (int32_t j = 1; j <= n; ++j) {
        const uint8_t c = s[j - 1];
        Record& r = rec[j];
        int32_t pre[kModes];
        if (isMarker(j - 1)) {
            const int32_t tail = 5 + 3 + 4 * markerDigits(controlChars[static_cast<std::size_t>(j - 1)]);
            for (int m = 0; m < kModes; ++m) {
                pre[m] = post[m] + tail + (m == kPunct ? 0 : kWidth[m]);
                r.arrival[m] = kFlg;
            }
        } else {
            const uint8_t mask = t.mask[c];
            for (int m = 0; m < kModes; ++m) {
                if (mask & (1u << m)) {
                    pre[m] = post[m] + kWidth[m];
                    r.arrival[m] = kDirect;
                } else {
                    pre[m] = kInf;
                    r.arrival[m] = kStart;
                }
            }
            if (mask & (1u << kPunct)) {
                for (int m : {kUpper, kLower, kMixed, kDigit}) {
                    const int32_t v = post[m] + kWidth[m] + 5;
                    if (v < pre[m]) {
                        pre[m] = v;
                        r.arrival[m] = kPunctShift;
                    }
                }
            }
            if (mask & (1u << kUpper)) {
                for (int m : {kLower, kDigit}) {
                    const int32_t v = post[m] + kWidth[m] + 5;
                    if (v < pre[m]) {
                        pre[m] = v;
                        r.arrival[m] = kUpperShift;
                    }
                }
            }
            if (j >= 2 && pairCode(s[j - 2], c) != 0 && !isMarker(j - 2)) {
                for (int m = 0; m < kModes; ++m) {
                    const int32_t v = prev[m] + 5 + (m == kPunct ? 0 : kWidth[m]);
                    if (v < pre[m]) {
                        pre[m] = v;
                        r.arrival[m] = kPair;
                    }
                }
            }
            // Binary Shift runs ending here.
            const int32_t longFirst = j - kLongRun > runStart ? j - kLongRun : runStart;
            const int32_t longLast = j - (kShortRun + 1);
            for (int o = 0; o < kOrigins; ++o) {
                auto& sq = w.shortRuns[o];
                sq.expire(j - kShortRun);
                if (!sq.empty()) {
                    const int32_t v = sq.front().v + 8 * j + 10;
                    if (v < pre[o]) {
                        pre[o] = v;
                        r.arrival[o] = kBinary;
                        r.run[o] = static_cast<uint16_t>(j - sq.front().p);
                    }
                }
                auto& lq = w.longRuns[o];
                if (longLast >= runStart) {
                    lq.push(longLast, w.history[static_cast<std::size_t>(longLast & 63)][static_cast<std::size_t>(o)]);
                }
                lq.expire(longFirst);
                if (!lq.empty()) {
                    const int32_t v = lq.front().v + 8 * j + 21;
                    if (v < pre[o]) {
                        pre[o] = v;
                        r.arrival[o] = kBinary;
                        r.run[o] = static_cast<uint16_t>(j - lq.front().p);
                    }
                }
            }
        }
        // The latches at position j.
        for (int m = 0; m < kModes; ++m) prev[m] = post[m];
        for (int to = 0; to < kModes; ++to) {
            int32_t best = pre[to];
            uint8_t from = static_cast<uint8_t>(to);
            for (int f = 0; f < kModes; ++f) {
                const int32_t v = pre[f] + t.latch[static_cast<std::size_t>(f)][static_cast<std::size_t>(to)];
                if (v < best) {
                    best = v;
                    from = static_cast<uint8_t>(f);
                }
            }
            post[to] = best;
            r.latchFrom[to] = from;
        }
        pushStarts(j);
    }

    int best = 0;
    for (int m = 1; m < kModes; ++m) {
        if (post[m] < post[best]) best = m;
    }
    const int32_t bits = post[best];
    if (endMode != nullptr) *endMode = kCharSetOf[best];
    if (out == nullptr) return bits;

    // The way back, then the stream forwards.
    std::vector<Step>& steps = w.steps;
    steps.clear();
    int32_t j = n;
    auto m = static_cast<uint8_t>(best);
    for (;;) {
        const uint8_t f = rec[j].latchFrom[m];
        if (f != m) steps.push_back({kLatchStep, m, f, 0, j});
        m = f;
        if (j == 0) break;
        const uint8_t kind = rec[j].arrival[m];
        const uint16_t run = kind == kBinary ? rec[j].run[m] : uint16_t{0};
        steps.push_back({kind, m, m, run, j});
        j -= kind == kBinary ? run : kind == kPair ? 2 : 1;
    }

    out->reserve(out->size() + static_cast<std::size_t>(bits));
    Writer wr(*out);
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const Step& st = *it;
        const unsigned width = static_cast<unsigned>(kWidth[st.mode]);
        switch (st.kind) {
            case kLatchStep: {
                const LatchSequence& q = t.sequence[st.from][st.mode];
                for (unsigned k = 0; k < q.count; ++k) wr.put(q.code[k], q.width[k]);
                break;
            }
            case kDirect: wr.put(t.code[s[st.end - 1]][st.mode], width); break;
            case kPunctShift:
                wr.put(0, width);
                wr.put(t.code[s[st.end - 1]][kPunct], 5);
                break;
            case kUpperShift:
                wr.put(st.mode == kDigit ? 15u : 28u, width);
                wr.put(t.code[s[st.end - 1]][kUpper], 5);
                break;
            case kPair:
                if (st.mode != kPunct) wr.put(0, width);
                wr.put(pairCode(s[st.end - 2], s[st.end - 1]), 5);
                break;
            case kFlg: {
                const int32_t marker = controlChars[static_cast<std::size_t>(st.end - 1)];
                if (st.mode != kPunct) wr.put(0, width);  // P/S
                wr.put(0, 5);                             // FLG(n)
                const int32_t digits = markerDigits(marker);
                wr.put(static_cast<uint32_t>(digits), 3);
                if (marker == MARK_ECI_ZERO) {
                    wr.put(2, 4);
                } else if (digits > 0) {
                    unsigned d[6];
                    int k = 0;
                    for (int32_t v = marker; v > 0; v /= 10) d[k++] = static_cast<unsigned>(v % 10);
                    while (k > 0) wr.put(d[--k] + 2, 4);  // the Digit code of d is d + 2
                }
                break;
            }
            case kBinary: {
                wr.put(31, 5);  // B/S
                if (st.run <= kShortRun) {
                    wr.put(st.run, 5);
                } else {
                    wr.put(0, 5);
                    wr.put(static_cast<uint32_t>(st.run - kShortRun), 11);
                }
                for (int32_t k = st.end - st.run; k < st.end; ++k) wr.put(s[k], 8);
                break;
            }
            default: break;
        }
    }
    wr.flush();
    return bits;
}

// Markers lie before the returned position; an invalid one is reported by
// the greedy encoder, so that both give the same error.
int32_t checkedMarkedEnd(std::string_view text, bool useControlChars, const ControlChars& controlChars) {
    if (!useControlChars) return 0;
    auto end = static_cast<int32_t>(std::min(controlChars.size(), text.size()));
    while (end > 0 && controlChars[static_cast<std::size_t>(end - 1)] == MARK_NONE) --end;
    for (int32_t i = 0; i < end; ++i) {
        if (!validMarker(controlChars[static_cast<std::size_t>(i)])) {
            Bitstring scratch;
            appendEncodedText(scratch, text, SET_UPPER, true, controlChars);
        }
    }
    return end;
}

void checkLength(std::string_view text) {
    if (text.size() > 32767) {
        throwError(ErrorKind::Overflow,
                   "overflow: a text of " + std::to_string(text.size()) + " characters (at most 32767)");
    }
}

}  // namespace

int16_t appendOptimalText(Bitstring& out, std::string_view text, bool useControlChars,
                          const ControlChars& controlChars) {
    checkLength(text);
    const int32_t marked = checkedMarkedEnd(text, useControlChars, controlChars);
    int16_t mode = SET_UPPER;
    search(text, marked, controlChars, &out, &mode);
    return mode;
}

std::size_t optimalTextBits(std::string_view text, bool useControlChars, const ControlChars& controlChars) {
    checkLength(text);
    const int32_t marked = checkedMarkedEnd(text, useControlChars, controlChars);
    return static_cast<std::size_t>(search(text, marked, controlChars, nullptr, nullptr));
}

}  // namespace kestrin
