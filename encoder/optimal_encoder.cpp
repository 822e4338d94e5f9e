#include "kestrin/encoder/optimal_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kestrin/core/error.h"
#include "kestrin/core/thread_scratch.h"
#include "kestrin/encoder/charsets.h"
#include "kestrin/encoder/text_encoder.h"
#include "bit_writer.h"
#include "min_queue.h"
#include "mode_step_costs.h"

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
// That is the reference search below.  The fast search further down finds
// the same lengths with fewer operations per byte (see its own description)
// and is the one that writes streams; the tests hold the two equal.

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
    kByte,      // B/S and the one byte (the fast search's own arrival)
};

struct LatchSequence {
    uint8_t count = 0;
    uint8_t code[3] = {};
    uint8_t width[3] = {};
    int32_t bits = 0;
};

// What writing a byte costs in each mode, staying in that mode: in the mode
// itself, or through P/S or U/S; kInf where only a latch reaches it.
struct ByteCost {
    int32_t add[kModes];
    uint8_t kind[kModes];  // kDirect, kPunctShift or kUpperShift
    uint8_t group;         // bytes with the same costs, kinds and pair role (fewer than kGroups)
    bool pairFirst;        // CR, '.', ',' or ':' (may open a Punct pair)
    bool pairSecond;       // LF or the space (may close one)
    bool dead;             // no mode has it: only Binary Shift writes it
};

constexpr int kGroups = 16;
constexpr int kPairs = 4;  // CR LF, ". ", ", ", ": " (Punct codes 2 to 5)

struct Tables {
    std::array<ByteCost, 256> cost{};
    std::array<std::array<int32_t, kModes>, kGroups> groupAdd{};  // the costs of each group
    std::array<std::array<uint8_t, kModes>, kGroups> groupKind{};  // and how each mode writes it
    std::array<uint8_t, 256> mask{};                     // bit m: the byte is in mode m
    std::array<std::array<uint8_t, 256>, kModes> code{};  // per mode, the code of each byte there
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
                t.code[static_cast<std::size_t>(m)][static_cast<std::size_t>(c)] = static_cast<uint8_t>(v);
            }
        }
    }
    // Costs per byte, and groups of bytes with equal costs and pair roles.
    std::vector<std::array<int32_t, 2 * kModes + 2>> groups;
    for (int c = 0; c < 256; ++c) {
        ByteCost& b = t.cost[static_cast<std::size_t>(c)];
        const uint8_t mask = t.mask[static_cast<std::size_t>(c)];
        for (int m = 0; m < kModes; ++m) {
            const auto um = static_cast<std::size_t>(m);
            if (mask & (1u << m)) {
                b.add[um] = kWidth[m];
                b.kind[um] = kDirect;
            } else if (m != kPunct && (mask & (1u << kPunct))) {
                b.add[um] = kWidth[m] + 5;
                b.kind[um] = kPunctShift;
            } else if ((m == kLower || m == kDigit) && (mask & (1u << kUpper))) {
                b.add[um] = kWidth[m] + 5;
                b.kind[um] = kUpperShift;
            } else {
                b.add[um] = kInf;
                b.kind[um] = kStart;
            }
        }
        b.pairFirst = c == '\r' || c == '.' || c == ',' || c == ':';
        b.pairSecond = c == '\n' || c == ' ';
        b.dead = mask == 0;
        std::array<int32_t, kModes> key;
        for (int m = 0; m < kModes; ++m) key[static_cast<std::size_t>(m)] = b.add[static_cast<std::size_t>(m)];
        std::array<int32_t, 2 * kModes + 2> groupKey;
        for (int m = 0; m < kModes; ++m) {
            groupKey[static_cast<std::size_t>(m)] = key[static_cast<std::size_t>(m)];
            groupKey[static_cast<std::size_t>(kModes + m)] = b.kind[static_cast<std::size_t>(m)];
        }
        groupKey[2 * kModes] = b.pairFirst;
        groupKey[2 * kModes + 1] = b.pairSecond;
        std::size_t g = 0;
        while (g < groups.size() && groups[g] != groupKey) ++g;
        if (g == groups.size()) groups.push_back(groupKey);
        if (g >= kGroups) throw std::logic_error("optimal encoder: more byte groups than the automaton has room for");
        b.group = static_cast<uint8_t>(g);
        t.groupAdd[g] = key;
        for (int m = 0; m < kModes; ++m) t.groupKind[g][static_cast<std::size_t>(m)] = b.kind[static_cast<std::size_t>(m)];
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

struct ReferenceWorkspace {
    std::vector<Record> records;
    MinQueue<32> shortRuns[kOrigins];
    MinQueue<2048> longRuns[kOrigins];
    std::array<std::array<int32_t, kOrigins>, 64> history{};  // values (cost - 8p) of the last 64 positions
};

// The reference search over text[0..n): the bits of the shortest stream,
// with a monotone queue per count range and origin for the Binary Shift
// runs and the full step at every position.  Markers lie before `marked`.
int32_t referenceSearch(std::string_view text, int32_t marked, const ControlChars& controlChars) {
    const Tables& t = tables();
    const auto n = static_cast<int32_t>(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto workspace = ThreadScratch<ReferenceWorkspace>::lease();  // kept: its queues are large
    ReferenceWorkspace& w = *workspace;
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
    return post[best];
}

// ---- the fast search ---------------------------------------------------------
// The same shortest path, organised for speed.  Every position keeps its five
// costs and a back word: for each mode, the mode its latches start from and
// how that mode was reached (its byte, P/S, U/S, B/S and the byte, a pair,
// FLG(n) or a longer Binary Shift run), so the way back is one lookup a step
// and writes the stream from its end.
//  - A byte's own arrivals and the latch closure depend only on the costs
//    relative to Upper and on the byte's group: they are looked up in the
//    thread's automaton of relative costs, one table load a byte.  A byte
//    that leaves the state as it was repeats the step over the rest of its
//    group (a word, a number) with additions only.
//  - A Punct pair is a step of the automaton too (from the state two bytes
//    back) where its first byte came by a plain step; FLG(n), and a pair
//    after anything else, are worked out in full.
//  - A run of the bytes p..j-1 from origin o costs at least
//    cost(p) + 10 + 8(j - p).  With g(p) = cost(p) - 8p and `least` the
//    smallest g of the starts so far, no run can lower the cost of its origin
//    at j while g(j) <= least + 10, nor another mode's (the costs are closed
//    under the latches).  Only where that bound fails are the runs worked
//    out: the start of `least` gives the best one while it lies in the short
//    count range (and the best long one while in the long range); otherwise
//    the sliding minimum of g over the range's window gives it.  Where every
//    mode ends a run, the bytes no mode has that follow only lengthen them.
//  - Everything but the usual step is out of line (fullStep), so the loop
//    keeps its few values in registers.

// Four lanes: the costs of Upper, Lower, Mixed and Punct, or per origin of a
// Binary Shift run (Upper, Lower, Mixed) a value and a spare lane.
using Lanes = int32_t __attribute__((vector_size(16)));

Lanes select(Lanes mask, Lanes a, Lanes b) { return (mask & a) | (~mask & b); }
Lanes splat(int32_t v) { return Lanes{v, v, v, v}; }

// Bit k set where lane k of a comparison holds.
unsigned laneMask(Lanes v) {
#if defined(__SSE2__)
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(v))));
#else
    return static_cast<unsigned>((v[0] & 1) | (v[1] & 2) | (v[2] & 4) | (v[3] & 8));
#endif
}

// The same for the three origins.
unsigned originMask(Lanes v) { return laneMask(v) & 7u; }

struct alignas(32) Costs {
    int32_t v[8];  // the five modes, then unused lanes
};

// Back words: six bits a mode, the mode the latches start from (3 bits) and
// the Arrival by which that mode was reached.
constexpr uint32_t backEntry(unsigned mode, unsigned from, unsigned kind) {
    return (from | kind << 3) << (6 * mode);
}

// The costs of one position after its latches: Upper, Lower, Mixed and
// Punct side by side, Digit apart, and the back word.  Worked out in
// registers and stored once (a vector load of values just stored one by one
// would stall).
struct Closed {
    Lanes low;
    int32_t digit;
    uint32_t back;
};

// The latch closure of the arrival costs `pre` (reached as `kind` says),
// from the shape of the latch table: every shortest sequence into Lower,
// Mixed or Digit that starts elsewhere than Upper, Lower or Mixed passes
// Upper, and every one into Punct ends with Mixed's P/L.
inline Closed closeLatches(const int32_t* pre, const uint8_t* kind) {
    const auto take = [](int32_t& best, unsigned& from, int32_t v, unsigned f) {
        if (v < best) {
            best = v;
            from = f;
        }
    };
    int32_t u = pre[kUpper];
    unsigned fu = kUpper;
    take(u, fu, pre[kLower] + 9, kLower);
    take(u, fu, pre[kMixed] + 5, kMixed);
    take(u, fu, pre[kPunct] + 5, kPunct);
    take(u, fu, pre[kDigit] + 4, kDigit);
    int32_t l = pre[kLower];
    unsigned fl = kLower;
    take(l, fl, pre[kMixed] + 5, kMixed);
    take(l, fl, u + 5, fu);
    int32_t m = pre[kMixed];
    unsigned fm = kMixed;
    take(m, fm, pre[kLower] + 5, kLower);
    take(m, fm, u + 5, fu);
    int32_t p = pre[kPunct];
    unsigned fp = kPunct;
    take(p, fp, m + 5, fm);
    int32_t d = pre[kDigit];
    unsigned fd = kDigit;
    take(d, fd, pre[kLower] + 5, kLower);
    take(d, fd, u + 5, fu);
    return {Lanes{u, l, m, p}, d,
            backEntry(kUpper, fu, kind[fu]) | backEntry(kLower, fl, kind[fl]) | backEntry(kMixed, fm, kind[fm]) |
                backEntry(kPunct, fp, kind[fp]) | backEntry(kDigit, fd, kind[fd])};
}

// A byte's own arrivals at each mode from the costs before it: in the mode
// or through P/S or U/S, and in Upper, Lower and Mixed also the byte alone
// behind B/S (10 + 8 bits), often cheaper than latching for a byte the mode
// lacks and the only way for a byte no mode has.
inline void ownArrivals(const int32_t* before, const int32_t* add, const uint8_t* kind, int32_t* pre, uint8_t* how) {
    for (int m = 0; m < kModes; ++m) {
        pre[m] = before[m] + add[m];
        how[m] = kind[m];
    }
    for (int o = 0; o < kOrigins; ++o) {
        if (before[o] + 18 < pre[o]) {
            pre[o] = before[o] + 18;
            how[o] = kByte;
        }
    }
}

// The back-word fields of the modes in a 5-bit set.
constexpr std::array<uint32_t, 32> kFieldsOf = [] {
    std::array<uint32_t, 32> f{};
    for (unsigned set = 0; set < 32; ++set) {
        for (unsigned m = 0; m < kModes; ++m) {
            if (set & (1u << m)) f[set] |= 63u << (6 * m);
        }
    }
    return f;
}();

// Takes the costs of `other` where they are lower, with their back entries;
// whether there were any.
inline bool takeLower(Closed& post, const Closed& other) {
    const Lanes lower = other.low < post.low;
    const bool digit = other.digit < post.digit;
    const unsigned set = laneMask(lower) | (digit ? 16u : 0u);
    if (set == 0) return false;
    post.low = select(lower, other.low, post.low);
    if (digit) post.digit = other.digit;
    post.back = (post.back & ~kFieldsOf[set]) | (other.back & kFieldsOf[set]);
    return true;
}

// A Punct pair's arrivals from the costs before its first byte (its code
// in Punct, P/S and the code elsewhere; the mode stays), then the latches.
inline Closed pairArrivals(const int32_t* before) {
    int32_t pre[kModes];
    for (int m = 0; m < kModes; ++m) pre[m] = before[m] + 5 + (m == kPunct ? 0 : kWidth[m]);
    static constexpr uint8_t kinds[kModes] = {kPair, kPair, kPair, kPair, kPair};
    return closeLatches(pre, kinds);
}

// One step of the automaton: the state after a byte of a group, how much the
// Upper cost grows, and the back word of the position.
struct Transition {
    int32_t state = -1;  // -1: not worked out yet (or no room for it)
    int32_t delta = 0;
    uint32_t back = 0;
    uint32_t unused = 0;
};

// States are the five costs relative to Upper after a position's latches
// (within a few latches of each other, so each fits seven bits of the key).
// A cache: a search starts by clearing it when it is more than half full, so
// that texts of new kinds still find room (within one search it only grows).
struct Automaton {
    static constexpr std::size_t kMostStates = 4096;
    static constexpr unsigned kSlotBits = 13;  // an open-addressing table of twice the states
    std::vector<Costs> rel;
    std::vector<Transition> next;  // state * kGroups + group
    std::vector<Transition> pairs;  // state * kPairs + pair: two bytes that form a Punct pair
    std::vector<std::pair<uint32_t, int32_t>> slots = std::vector<std::pair<uint32_t, int32_t>>(1u << kSlotBits);

    void makeRoom() {
        if (rel.size() <= kMostStates / 2) return;
        rel.clear();
        next.clear();
        pairs.clear();
        std::fill(slots.begin(), slots.end(), std::pair<uint32_t, int32_t>{0, 0});
    }

    // The state of these (closed, finite) costs, or -1 when the automaton is full.
    int32_t intern(const int32_t* costs) {
        uint32_t key = 1;  // 0 marks an empty slot
        for (int m = 1; m < kModes; ++m) key = (key << 7) ^ static_cast<uint8_t>(costs[m] - costs[0] + 64);
        unsigned slot = (key * 2654435761u) >> (32 - kSlotBits);
        while (slots[slot].first != 0) {
            if (slots[slot].first == key) return slots[slot].second;
            slot = (slot + 1) & ((1u << kSlotBits) - 1);
        }
        if (rel.size() >= kMostStates) return -1;
        const auto id = static_cast<int32_t>(rel.size());
        Costs r{};
        for (int m = 0; m < kModes; ++m) r.v[m] = costs[m] - costs[0];
        rel.push_back(r);
        next.resize(next.size() + kGroups);
        pairs.resize(pairs.size() + kPairs);
        slots[slot] = {key, id};
        return id;
    }

    const Transition& step(int32_t state, uint8_t group, const Tables& t) {
        const std::size_t at = static_cast<std::size_t>(state) * kGroups + group;
        if (next[at].state >= 0) return next[at];
        return learn(at, state, group, t);
    }

    // Works a transition out (a byte that some mode writes) and remembers it
    // while there is room.
    __attribute__((noinline)) const Transition& learn(std::size_t at, int32_t state, uint8_t group, const Tables& t) {
        int32_t pre[kModes];
        uint8_t how[kModes];
        const Costs r = rel[static_cast<std::size_t>(state)];
        ownArrivals(r.v, t.groupAdd[group].data(), t.groupKind[group].data(), pre, how);
        const Closed c = closeLatches(pre, how);
        const int32_t post[kModes] = {c.low[0], c.low[1], c.low[2], c.low[3], c.digit};
        Transition tr;
        tr.back = c.back;
        tr.delta = post[kUpper];
        tr.state = intern(post);
        if (tr.state < 0) {
            scratch = tr;  // not remembered: the automaton is full
            return scratch;
        }
        next[at] = tr;
        return next[at];
    }

    // Two bytes from `state` that form Punct pair `pair` (its code less 2):
    // the second byte's arrivals after the first's step, or the pair's from
    // before the first; delta counts from the state's own Upper cost.
    __attribute__((noinline)) const Transition& learnPair(int32_t state, unsigned pair, const Tables& t) {
        static constexpr uint8_t kFirst[kPairs] = {'\r', '.', ',', ':'};
        static constexpr uint8_t kSecond[kPairs] = {'\n', ' ', ' ', ' '};
        const Transition first = step(state, t.cost[kFirst[pair]].group, t);
        if (first.state < 0) return scratch = Transition{};
        const Transition second = step(first.state, t.cost[kSecond[pair]].group, t);
        if (second.state < 0) return scratch = Transition{};
        const Costs& after = rel[static_cast<std::size_t>(second.state)];
        Closed own;
        std::memcpy(&own.low, after.v, sizeof own.low);
        own.low += first.delta + second.delta;
        own.digit = after.v[kDigit] + first.delta + second.delta;
        own.back = second.back;
        takeLower(own, pairArrivals(rel[static_cast<std::size_t>(state)].v));
        const int32_t post[kModes] = {own.low[0], own.low[1], own.low[2], own.low[3], own.digit};
        Transition tr;
        tr.back = own.back;
        tr.delta = post[kUpper];
        tr.state = intern(post);
        if (tr.state < 0) return scratch = tr;
        const std::size_t at = static_cast<std::size_t>(state) * kPairs + pair;
        pairs[at] = tr;
        return pairs[at];
    }

    Transition scratch;
};

ThreadScratch<Automaton>::Lease automaton() {
    return ThreadScratch<Automaton>::lease();
}

struct FastWorkspace {
    std::vector<Costs> costs;
    std::vector<uint32_t> back;
    std::vector<std::array<uint16_t, kOrigins>> runs;  // where a run arrives: its length per origin
    std::vector<uint32_t> chunks;                      // the stream from its end, 32 bits a chunk
};

ThreadScratch<FastWorkspace>::Lease fastWorkspace() {
    return ThreadScratch<FastWorkspace>::lease();
}

// The smallest g (cost - 8p) per origin over a window of run starts that
// only moves forward, with the latest start among equals.  The window is
// split in two: a block whose suffix minima were worked out when it was
// made, and the starts after it, whose minimum is carried.  When the window
// has left the block, a new block is made of the whole window, at most once
// per window length, so a position costs a few vector operations however
// the minimum moves.
class SlidingMin {
public:
    explicit SlidingMin(std::size_t length) : value_(length), start_(length) {}

    void reset(int32_t at) {
        blockFirst_ = blockEnd_ = tailEnd_ = at;
        tailValue_ = splat(kInf);
        tailStart_ = splat(at);
    }

    // The minimum over the starts [first, last] (last - first < length; first
    // and last no smaller than at the previous query), g(p) giving the values.
    template <class G>
    void query(int32_t first, int32_t last, const G& g, Lanes& value, Lanes& start) {
        if (first >= blockEnd_ || first < blockFirst_) {
            // A new block of the whole window; the tail starts empty after it.
            Lanes v = splat(kInf), at = splat(last);
            for (int32_t p = last; p >= first; --p) {
                const Lanes x = g(p);
                const Lanes take = x < v;
                v = select(take, x, v);
                at = select(take, splat(p), at);
                value_[static_cast<std::size_t>(p - first)] = v;
                start_[static_cast<std::size_t>(p - first)] = at;
            }
            blockFirst_ = first;
            blockEnd_ = tailEnd_ = last + 1;
            tailValue_ = splat(kInf);
            tailStart_ = splat(last + 1);
        }
        for (; tailEnd_ <= last; ++tailEnd_) {
            const Lanes x = g(tailEnd_);
            const Lanes take = x <= tailValue_;
            tailValue_ = select(take, x, tailValue_);
            tailStart_ = select(take, splat(tailEnd_), tailStart_);
        }
        const auto k = static_cast<std::size_t>(first - blockFirst_);
        const Lanes later = tailValue_ <= value_[k];
        value = select(later, tailValue_, value_[k]);
        start = select(later, tailStart_, start_[k]);
    }

private:
    std::vector<Lanes> value_, start_;  // for p in the block: the minimum over [p, blockEnd_)
    int32_t blockFirst_ = 0, blockEnd_ = 0;
    Lanes tailValue_{}, tailStart_{};  // the minimum over [blockEnd_, tailEnd_)
    int32_t tailEnd_ = 0;
};

struct RunWindows {
    SlidingMin shortRuns{kShortRun};
    SlidingMin longRuns{kLongRun - kShortRun};
};

ThreadScratch<RunWindows>::Lease runWindows() {
    return ThreadScratch<RunWindows>::lease();
}

template <bool Markers>
class FastSearch {
public:
    FastSearch(std::string_view text, int32_t marked, const ControlChars& controlChars)
        : t_(tables()), s_(reinterpret_cast<const uint8_t*>(text.data())), n_(static_cast<int32_t>(text.size())),
          marked_(marked), controlChars_(controlChars), workspaceLease_(fastWorkspace()),
          automatonLease_(automaton()), windowsLease_(runWindows()), w_(*workspaceLease_),
          automaton_(*automatonLease_), windows_(*windowsLease_) {
        if (w_.costs.size() < static_cast<std::size_t>(n_) + 1) {
            w_.costs.resize(static_cast<std::size_t>(n_) + 1);
            w_.back.resize(static_cast<std::size_t>(n_) + 1);
            w_.runs.resize(static_cast<std::size_t>(n_) + 1);
        }
        cost_ = w_.costs.data();
        back_ = w_.back.data();
        automaton_.makeRoom();
    }

    // The forward pass; returns the length of the shortest stream and sets
    // the mode it ends in.
    int32_t forward();
    // The stream itself, after forward().
    void write(Bitstring& out) const;

    int endMode() const { return best_; }

private:
    bool isMarker(int32_t i) const {
        if constexpr (!Markers) {
            return false;
        } else {
            return i < marked_ && controlChars_[static_cast<std::size_t>(i)] != MARK_NONE;
        }
    }
    Lanes g(int32_t p) const {
        Lanes v;
        std::memcpy(&v, cost_[p].v, sizeof v);
        return v - 8 * p;
    }
    int32_t fullStep(int32_t j);
    void store(int32_t j, const Lanes& low, int32_t digit, uint32_t back) {
        std::memcpy(cost_[j].v, &low, sizeof low);
        cost_[j].v[kDigit] = digit;
        back_[j] = back;
    }
    void storeRuns(int32_t j, const Lanes& length) {
        w_.runs[static_cast<std::size_t>(j)] = {static_cast<uint16_t>(length[0]), static_cast<uint16_t>(length[1]),
                                                static_cast<uint16_t>(length[2])};
    }

    const Tables& t_;
    const uint8_t* const s_;
    const int32_t n_;
    const int32_t marked_;
    const ControlChars& controlChars_;
    const ThreadScratch<FastWorkspace>::Lease workspaceLease_;
    const ThreadScratch<Automaton>::Lease automatonLease_;
    const ThreadScratch<RunWindows>::Lease windowsLease_;
    FastWorkspace& w_;
    Automaton& automaton_;
    RunWindows& windows_;
    Costs* cost_;
    uint32_t* back_;
    int best_ = kUpper;
    // Carried between the steps; the forward loop keeps them in registers
    // and hands them over around fullStep.
    int32_t state_ = -1;  // the automaton state of the current position, -1 if none
    int32_t base_ = 0;    // the Upper cost there
    Lanes least_{};       // the smallest g of the starts of runs so far
    Lanes leastAt_{};     // and the latest start that has it
    int32_t runStart_ = 0;  // runs start here or later (after the last marker)
};

// The kinds of arrival in a back word, and all five of them Binary Shift runs.
constexpr uint32_t kKindsOfBack = 07070707070u;
constexpr uint32_t kAllRuns = 06060606060u;
static_assert(kBinary == 6);

// Position j in full: FLG(n), a byte no learned transition covers, a
// possible pair, and runs where the bound lets one win; returns the last
// position written (j, or more where runs go on over bytes no mode has).
template <bool Markers>
__attribute__((noinline)) int32_t FastSearch<Markers>::fullStep(int32_t j) {
    const uint8_t c = s_[j - 1];
    const ByteCost& b = t_.cost[c];
    Closed post;
    int32_t next = -1;  // the automaton state at j, -1 while unknown
    if (isMarker(j - 1)) {
        // FLG(n): in Punct directly, elsewhere after P/S; the mode stays.
        const int32_t tail = 5 + 3 + 4 * markerDigits(controlChars_[static_cast<std::size_t>(j - 1)]);
        int32_t pre[kModes];
        for (int m = 0; m < kModes; ++m) pre[m] = cost_[j - 1].v[m] + tail + (m == kPunct ? 0 : kWidth[m]);
        static constexpr uint8_t kinds[kModes] = {kFlg, kFlg, kFlg, kFlg, kFlg};
        post = closeLatches(pre, kinds);
        // Runs start after the marker.
        runStart_ = j;
        windows_.shortRuns.reset(j);
        windows_.longRuns.reset(j);
        least_ = post.low - 8 * j;
        leastAt_ = splat(j);
    } else {
        const Transition* tr = state_ >= 0 ? &automaton_.step(state_, b.group, t_) : nullptr;
        if (tr != nullptr && tr->state >= 0) {
            const int32_t up = base_ + tr->delta;
            const Costs& rel = automaton_.rel[static_cast<std::size_t>(tr->state)];
            std::memcpy(&post.low, rel.v, sizeof post.low);
            post.low += up;
            post.digit = up + rel.v[kDigit];
            post.back = tr->back;
            next = tr->state;
        } else {
            int32_t pre[kModes];
            uint8_t how[kModes];
            ownArrivals(cost_[j - 1].v, b.add, b.kind, pre, how);
            post = closeLatches(pre, how);
        }
        if (b.pairSecond && j >= 2 && pairCode(s_[j - 2], c) != 0 && !isMarker(j - 2)) {
            if (takeLower(post, pairArrivals(cost_[j - 2].v))) next = -1;
        }
        // Runs, where the bound lets one win.  Where the smallest g lies in the
        // short range it gives the best run; elsewhere the range is scanned,
        // and the smallest g gives the best long run while it is in range.
        if (originMask(post.low - 8 * j > least_ + 10) != 0) {
            const Lanes near = leastAt_ >= j - kShortRun;
            Lanes value = least_ + 10, start = leastAt_;
            if ((originMask(near) ^ 7u) != 0) {
                const auto gOf = [this](int32_t p) { return g(p); };
                Lanes windowValue, windowStart;
                windows_.shortRuns.query(std::max(runStart_, j - kShortRun), j - 1, gOf, windowValue, windowStart);
                value = select(near, value, windowValue + 10);
                start = select(near, start, windowStart);
                const int32_t last = j - (kShortRun + 1);
                if (last >= runStart_) {
                    const Lanes inRange = leastAt_ >= j - kLongRun;
                    Lanes longer = least_ + 21, longStart = leastAt_;
                    if ((originMask(inRange | near) ^ 7u) != 0) {
                        windows_.longRuns.query(std::max(runStart_, j - kLongRun), last, gOf, windowValue,
                                                windowStart);
                        longer = select(inRange, longer, windowValue + 21);
                        longStart = select(inRange, longStart, windowStart);
                    }
                    const Lanes take = ~near & (longer < value);
                    value = select(take, longer, value);
                    start = select(take, longStart, start);
                }
            }
            value += 8 * j;
            const int32_t pre[kModes] = {value[0], value[1], value[2], kInf, kInf};
            static constexpr uint8_t kinds[kModes] = {kBinary, kBinary, kBinary, kBinary, kBinary};
            if (takeLower(post, closeLatches(pre, kinds))) {
                next = -1;
                Lanes length = splat(j) - start;
                storeRuns(j, length);
                // Every mode ends a run here, and no origin's own run is more
                // than 10 above its cost (so no run started later can beat
                // it): over the following bytes that no mode has, each run
                // grows by a byte and every cost by 8 while the runs keep
                // their count range; nothing else changes.
                if ((post.back & kKindsOfBack) == kAllRuns && originMask(value - post.low > 10) == 0) {
                    int32_t k = j;
                    Lanes low = post.low;
                    int32_t digit = post.digit;
                    while (k < n_ && t_.cost[s_[k]].dead && !isMarker(k) &&
                           originMask((length == kShortRun) | (length == kLongRun)) == 0) {
                        ++k;
                        length += 1;
                        low += 8;
                        digit += 8;
                        store(k, low, digit, post.back);
                        storeRuns(k, length);
                    }
                    if (k > j) {
                        store(j, post.low, post.digit, post.back);
                        const Lanes v = post.low - 8 * j;
                        const Lanes take = v <= least_;
                        least_ = select(take, v, least_);
                        // The costs relative to Upper stay; g stays too, so the
                        // latest start of the least is k where it is j.
                        leastAt_ = select(take, splat(k), leastAt_);
                        base_ = low[0];
                        state_ = automaton_.intern(cost_[k].v);
                        return k;
                    }
                }
            }
        }
        const Lanes v = post.low - 8 * j;
        const Lanes take = v <= least_;
        least_ = select(take, v, least_);
        leastAt_ = select(take, splat(j), leastAt_);
    }
    store(j, post.low, post.digit, post.back);
    base_ = post.low[0];  // Upper
    if (next < 0) next = base_ < kInf ? automaton_.intern(cost_[j].v) : -1;
    state_ = next;
    return j;
}

template <bool Markers>
int32_t FastSearch<Markers>::forward() {
    // Position 0: Upper mode, then the latches.
    for (int m = 0; m < kModes; ++m) cost_[0].v[m] = t_.latch[kUpper][static_cast<std::size_t>(m)];
    back_[0] = 0;
    state_ = automaton_.intern(cost_[0].v);
    base_ = 0;
    least_ = g(0);
    leastAt_ = splat(0);
    windows_.shortRuns.reset(0);
    windows_.longRuns.reset(0);

    const ByteCost* const costOf = t_.cost.data();
    const uint8_t* const s = s_;
    Costs* const cost = cost_;
    uint32_t* const back = back_;
    int32_t state = state_, base = base_;
    Lanes least = least_, leastAt = leastAt_;
    const Transition* next = automaton_.next.data();
    const Costs* rel = automaton_.rel.data();
    const int32_t n = n_;
    // The position before the last, where the last came from it by a plain
    // step: a Punct pair ending here is then a step of the automaton too.
    bool lastPlain = false;
    int32_t lastState = -1, lastBase = 0;
    for (int32_t j = 1; j <= n;) {
        const ByteCost& b = costOf[s[j - 1]];
        // The usual position: a learned step of the automaton (of the byte, or
        // of a pair from the position before), and the bound rules out every run.
        const Transition* tr = nullptr;
        int32_t from = base;
        bool paired = false;
        if (state >= 0 && !isMarker(j - 1)) {
            const uint8_t code = b.pairSecond && j >= 2 && costOf[s[j - 2]].pairFirst ? pairCode(s[j - 2], s[j - 1]) : 0;
            if (code == 0) {
                tr = &next[static_cast<std::size_t>(state) * kGroups + b.group];
            } else if (lastPlain) {
                const auto pair = static_cast<unsigned>(code - 2);
                tr = &automaton_.pairs[static_cast<std::size_t>(lastState) * kPairs + pair];
                if (tr->state < 0) {
                    tr = &automaton_.learnPair(lastState, pair, t_);
                    next = automaton_.next.data();
                    rel = automaton_.rel.data();
                }
                from = lastBase;
                paired = true;
            }
        }
        if (tr != nullptr && tr->state >= 0) {
            const int32_t up = from + tr->delta;
            const Costs& r = rel[static_cast<std::size_t>(tr->state)];
            Lanes low, high;
            std::memcpy(&low, r.v, sizeof low);
            std::memcpy(&high, r.v + 4, sizeof high);
            low += up;
            high += up;
            const Lanes gj = low - 8 * j;
            if (originMask(gj > least + 10) == 0) {
                std::memcpy(cost[j].v, &low, sizeof low);
                std::memcpy(cost[j].v + 4, &high, sizeof high);
                back[j] = tr->back;
                const Lanes take = gj <= least;
                least = select(take, gj, least);
                leastAt = select(take, splat(j), leastAt);
                lastPlain = !paired;
                lastState = state;
                lastBase = base;
                base = up;
                // A byte that left the state as it was, followed by more of
                // its group: each repeats the step, every cost grows by the
                // same delta, and while that is at most 8 no run can gain
                // (g does not rise).
                if (!paired && tr->state == state && tr->delta <= 8) {
                    // Locals, which the stores below cannot alias.
                    const int32_t delta = tr->delta;
                    const uint8_t group = b.group;
                    const uint32_t word = tr->back;
                    int32_t k = j;
                    while (k < n && costOf[s[k]].group == group && !isMarker(k)) {
                        ++k;
                        low += delta;
                        high += delta;
                        std::memcpy(cost[k].v, &low, sizeof low);
                        std::memcpy(cost[k].v + 4, &high, sizeof high);
                        back[k] = word;
                    }
                    if (k > j) {
                        lastBase = base + delta * (k - j - 1);
                        base += delta * (k - j);
                        const Lanes gk = low - 8 * k;
                        const Lanes take = gk <= least;
                        least = select(take, gk, least);
                        leastAt = select(take, splat(k), leastAt);
                        j = k;
                    }
                }
                state = tr->state;
                ++j;
                continue;
            }
        }
        state_ = state;
        base_ = base;
        least_ = least;
        leastAt_ = leastAt;
        j = fullStep(j);
        state = state_;
        base = base_;
        least = least_;
        leastAt = leastAt_;
        next = automaton_.next.data();
        rel = automaton_.rel.data();
        lastPlain = false;
        ++j;
    }
    best_ = 0;
    for (int m = 1; m < kModes; ++m) {
        if (cost_[n_].v[m] < cost_[n_].v[best_]) best_ = m;
    }
    return cost_[n_].v[best_];
}

// The way back, from the end: per step the latches into the mode, then the
// step's own codes, written last first.
template <bool Markers>
void FastSearch<Markers>::write(Bitstring& out) const {
    const int32_t bits = cost_[n_].v[best_];
    const std::size_t chunks = static_cast<std::size_t>(bits) / 32 + 1;
    if (w_.chunks.size() < chunks) w_.chunks.resize(chunks);
    BackwardWriter wr(w_.chunks.data(), w_.chunks.data() + chunks);
    const auto latches = [&](unsigned from, unsigned to) {
        const LatchSequence& q = t_.sequence[from][to];
        for (unsigned k = q.count; k-- > 0;) wr.put(q.code[k], q.width[k]);
    };
    const uint8_t* const s = s_;
    int32_t j = n_;
    auto m = static_cast<unsigned>(best_);
    while (j > 0) {
        {
            // The usual steps: bytes written in the mode itself.
            const unsigned shift = 6 * m;
            const uint32_t direct = m | kDirect << 3;
            const uint8_t* const codes = t_.code[m].data();
            const auto width = static_cast<unsigned>(kWidth[m]);
            while (j > 0 && ((back_[j] >> shift) & 63u) == direct) {
                wr.put(codes[s[j - 1]], width);
                --j;
            }
            if (j == 0) break;
        }
        const uint32_t entry = (back_[j] >> (6 * m)) & 63u;
        const unsigned from = entry & 7u;
        if (from != m) latches(from, m);
        const auto width = static_cast<unsigned>(kWidth[from]);
        const uint8_t c = s[j - 1];
        switch (entry >> 3) {
            case kDirect:
                wr.put(t_.code[from][c], width);
                --j;
                break;
            case kPunctShift:
                wr.put(t_.code[kPunct][c], 5);
                wr.put(0, width);
                --j;
                break;
            case kUpperShift:
                wr.put(t_.code[kUpper][c], 5);
                wr.put(from == kDigit ? 15u : 28u, width);
                --j;
                break;
            case kPair:
                wr.put(pairCode(s[j - 2], c), 5);
                if (from != kPunct) wr.put(0, width);
                j -= 2;
                break;
            case kFlg: {
                const int32_t marker = controlChars_[static_cast<std::size_t>(j - 1)];
                const int32_t digits = markerDigits(marker);
                if (marker == MARK_ECI_ZERO) {
                    wr.put(2, 4);
                } else {
                    for (int32_t v = marker, k = 0; k < digits; v /= 10, ++k) {
                        wr.put(static_cast<uint32_t>(v % 10) + 2, 4);  // the Digit code of d is d + 2
                    }
                }
                wr.put(static_cast<uint32_t>(digits), 3);
                wr.put(0, 5);                           // FLG(n)
                if (from != kPunct) wr.put(0, width);   // P/S
                --j;
                break;
            }
            case kByte:
                wr.put(c, 8);
                wr.put(1, 5);
                wr.put(31, 5);  // B/S
                --j;
                break;
            case kBinary: {
                const int32_t run = w_.runs[static_cast<std::size_t>(j)][from];
                for (int32_t k = j - 1; k >= j - run; --k) wr.put(s[k], 8);
                if (run <= kShortRun) {
                    wr.put(static_cast<uint32_t>(run), 5);
                } else {
                    wr.put(static_cast<uint32_t>(run - kShortRun), 11);
                    wr.put(0, 5);
                }
                wr.put(31, 5);  // B/S
                j -= run;
                break;
            }
            default: throw std::logic_error("optimal encoder: a position without a way back");
        }
        m = from;
    }
    if (m != kUpper) latches(kUpper, m);
    const std::size_t before = out.size();
    out.reserve(before + static_cast<std::size_t>(bits));
    wr.appendTo(out);
    if (out.size() - before != static_cast<std::size_t>(bits)) {
        throw std::logic_error("optimal encoder: the way back does not add up to the shortest length");
    }
}

template <bool Markers>
int32_t fastSearch(std::string_view text, int32_t marked, const ControlChars& controlChars, Bitstring* out,
                   int16_t* endMode) {
    FastSearch<Markers> search(text, marked, controlChars);
    const int32_t bits = search.forward();
    if (endMode != nullptr) *endMode = kCharSetOf[search.endMode()];
    if (out != nullptr) search.write(*out);
    return bits;
}

// Markers lie before the returned position; an invalid one is reported by
// the greedy encoder, so that both give the same error.  One pass over the
// markers, and the greedy encoder only when one of them is invalid.
int32_t checkedMarkedEnd(std::string_view text, bool useControlChars, const ControlChars& controlChars) {
    if (!useControlChars) return 0;
    auto end = static_cast<int32_t>(std::min(controlChars.size(), text.size()));
    while (end > 0 && controlChars[static_cast<std::size_t>(end - 1)] == MARK_NONE) --end;
    for (int32_t i = 0; i < end; ++i) {
        const int32_t marker = controlChars[static_cast<std::size_t>(i)];
        if (marker != MARK_NONE && !validMarker(marker)) {
            Bitstring scratch;
            appendEncodedText(scratch, text, SET_UPPER, true, controlChars);
            throw std::logic_error("optimal encoder: the greedy encoder took an invalid marker");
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

// ---- texts of one mode ----------------------------------------------------
// Texts whose shortest stream is one mode's codes, written without the
// search.  Every other stream of them is strictly longer, so the search
// writes this one too (the tests hold the two equal):
//   Upper: A-Z and spaces, at most four spaces in a row.  Other modes cost
//     as much per character or more, plus a latch, except Digit for a space
//     (4 bits): the latch there (5) and the way back (U/L, or U/S per
//     letter, 4) outweigh the bit saved per space of such runs.
//   Lower: the same with a-z after L/L, the first character a letter (a
//     space first could go before the latch at the same cost).
//   Digit: digits and spaces with at least one digit, after D/L: digits are
//     in no other mode, and a space costs least there.
enum SingleMode : uint8_t { kIsUpper = 1, kIsLower = 2, kIsDigit = 4, kIsSpace = 8 };

struct SingleModeClasses {
    std::array<uint8_t, 256> of{};
    constexpr SingleModeClasses() {
        for (int c = 'A'; c <= 'Z'; ++c) of[static_cast<std::size_t>(c)] = kIsUpper;
        for (int c = 'a'; c <= 'z'; ++c) of[static_cast<std::size_t>(c)] = kIsLower;
        for (int c = '0'; c <= '9'; ++c) of[static_cast<std::size_t>(c)] = kIsDigit;
        of[' '] = kIsSpace;
    }
};

// The mode (search order) whose codes alone are the shortest stream of the
// text, or kModes.
int singleModeOf(std::string_view text) {
    static constexpr SingleModeClasses classes{};
    unsigned seen = 0;
    int32_t spaces = 0, longest = 0;
    for (const char ch : text) {
        const uint8_t c = classes.of[static_cast<uint8_t>(ch)];
        if (c == 0) return kModes;
        seen |= c;
        spaces = c == kIsSpace ? spaces + 1 : 0;
        longest = std::max(longest, spaces);
    }
    switch (seen & ~unsigned{kIsSpace}) {
        case kIsUpper: return longest <= 4 ? kUpper : kModes;
        case kIsLower: return longest <= 4 && text.front() != ' ' ? kLower : kModes;
        case kIsDigit: return kDigit;
        default: return kModes;  // mixed kinds, only spaces, or empty
    }
}

}  // namespace

namespace {

// The codes of `text` in one mode of Width-bit codes, gathered into words of
// up to 32 bits.
template <unsigned Width>
void appendCodes(Bitstring& out, const uint8_t* codes, std::string_view text) {
    constexpr std::size_t kPerWord = 32 / Width;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + kPerWord <= n; i += kPerWord) {
        uint32_t word = 0;
        for (std::size_t k = 0; k < kPerWord; ++k) word = word << Width | codes[s[i + k]];
        out.append(word, kPerWord * Width);
    }
    if (i < n) {
        uint32_t word = 0;
        for (std::size_t k = i; k < n; ++k) word = word << Width | codes[s[k]];
        out.append(word, static_cast<unsigned>(n - i) * Width);
    }
}

}  // namespace

bool appendSingleModeText(Bitstring& out, std::string_view text, int16_t& endMode) {
    const int mode = singleModeOf(text);
    if (mode == kModes) return false;
    const Tables& t = tables();
    const LatchSequence& latch = t.sequence[kUpper][static_cast<std::size_t>(mode)];
    const uint8_t* const codes = t.code[static_cast<std::size_t>(mode)].data();
    out.reserve(out.size() + static_cast<std::size_t>(latch.bits) +
                static_cast<std::size_t>(kWidth[mode]) * text.size());
    for (unsigned k = 0; k < latch.count; ++k) out.append(latch.code[k], latch.width[k]);
    if (kWidth[mode] == 4) {
        appendCodes<4>(out, codes, text);
    } else {
        appendCodes<5>(out, codes, text);
    }
    endMode = kCharSetOf[mode];
    return true;
}

int16_t appendOptimalText(Bitstring& out, std::string_view text, bool useControlChars,
                          const ControlChars& controlChars) {
    checkLength(text);
    const int32_t marked = checkedMarkedEnd(text, useControlChars, controlChars);
    int16_t mode = SET_UPPER;
    if (marked == 0 && appendSingleModeText(out, text, mode)) return mode;
    if (marked > 0) {
        fastSearch<true>(text, marked, controlChars, &out, &mode);
    } else {
        fastSearch<false>(text, marked, controlChars, &out, &mode);
    }
    return mode;
}

int16_t appendSearchedOptimalText(Bitstring& out, std::string_view text, bool useControlChars,
                                  const ControlChars& controlChars) {
    checkLength(text);
    const int32_t marked = checkedMarkedEnd(text, useControlChars, controlChars);
    int16_t mode = SET_UPPER;
    if (marked > 0) {
        fastSearch<true>(text, marked, controlChars, &out, &mode);
    } else {
        fastSearch<false>(text, marked, controlChars, &out, &mode);
    }
    return mode;
}

std::size_t optimalTextBits(std::string_view text, bool useControlChars, const ControlChars& controlChars) {
    checkLength(text);
    const int32_t marked = checkedMarkedEnd(text, useControlChars, controlChars);
    return static_cast<std::size_t>(marked > 0 ? fastSearch<true>(text, marked, controlChars, nullptr, nullptr)
                                               : fastSearch<false>(text, marked, controlChars, nullptr, nullptr));
}

std::size_t referenceOptimalTextBits(std::string_view text, bool useControlChars, const ControlChars& controlChars) {
    checkLength(text);
    const int32_t marked = checkedMarkedEnd(text, useControlChars, controlChars);
    return static_cast<std::size_t>(referenceSearch(text, marked, controlChars));
}

const ModeStepCosts& modeStepCosts() {
    static const ModeStepCosts costs = [] {
        const Tables& t = tables();
        ModeStepCosts c{};
        for (int m = 0; m < kModes; ++m) {
            c.width[m] = kWidth[m];
            for (int to = 0; to < kModes; ++to) {
                c.latch[m][to] = t.latch[static_cast<std::size_t>(m)][static_cast<std::size_t>(to)];
            }
        }
        for (std::size_t b = 0; b < 256; ++b) {
            for (int m = 0; m < kModes; ++m) c.byteAdd[b][m] = t.cost[b].add[m];
            c.mask[b] = t.mask[b];
        }
        return c;
    }();
    return costs;
}

uint8_t punctPairCode(uint8_t a, uint8_t b) noexcept {
    return pairCode(a, b);
}

}  // namespace kestrin
