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
#include "kestrin/encoder/charsets.h"
#include "kestrin/encoder/text_encoder.h"
#include "bit_writer.h"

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
    uint8_t group;         // bytes with the same costs and pair role (fewer than kGroups)
    bool pairFirst;        // CR, '.', ',' or ':' (may open a Punct pair)
    bool pairSecond;       // LF or the space (may close one)
};

constexpr int kGroups = 16;

struct Tables {
    std::array<ByteCost, 256> cost{};
    std::array<std::array<int32_t, kModes>, kGroups> groupAdd{};  // the costs of each group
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
    // Costs per byte, and groups of bytes with equal costs and pair roles.
    std::vector<std::array<int32_t, kModes + 2>> groups;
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
        std::array<int32_t, kModes> key;
        for (int m = 0; m < kModes; ++m) key[static_cast<std::size_t>(m)] = b.add[static_cast<std::size_t>(m)];
        std::array<int32_t, kModes + 2> groupKey;
        for (int m = 0; m < kModes; ++m) groupKey[static_cast<std::size_t>(m)] = key[static_cast<std::size_t>(m)];
        groupKey[kModes] = b.pairFirst;
        groupKey[kModes + 1] = b.pairSecond;
        std::size_t g = 0;
        while (g < groups.size() && groups[g] != groupKey) ++g;
        if (g == groups.size()) groups.push_back(groupKey);
        if (g >= kGroups) throw std::logic_error("optimal encoder: more byte groups than the automaton has room for");
        b.group = static_cast<uint8_t>(g);
        t.groupAdd[g] = key;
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
    uint8_t kind;   // an Arrival, kLatchStep or kStretch
    uint8_t mode;   // the mode the step is written in (for a latch: the target)
    uint8_t from;   // a latch's source mode; a stretch's kind of arrival
    int32_t run;    // a run's length; a stretch's number of bytes
    int32_t end;    // position after the step
};
constexpr uint8_t kLatchStep = 255;
constexpr uint8_t kStretch = 254;  // bytes that all arrive the same way in one mode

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
    const auto workspace = std::make_unique<ReferenceWorkspace>();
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
// The same shortest path, organised for speed:
//  - a byte's own arrivals (in the mode, P/S, U/S) come from one row of
//    costs per byte, so a position starts with five additions;
//  - the best Binary Shift run ending at a position, per count range and
//    origin, is carried forward as one value and its start (a run one byte
//    longer costs 8 more, a fresh one 18 or 277 more than the cost at its
//    start), the three origins side by side in one vector; only when a start
//    falls out of its count range is the range scanned again;
//  - the forward pass keeps the five costs of each position and, where a
//    pair or a run arrived, which and how long; the way back works out the
//    latches and the byte's own arrivals again, on the one path it follows;
//  - away from pairs, markers and winning runs, a position is the latch
//    closure of the byte's own costs, looked up in an automaton of costs
//    relative to Upper (tryRegion); the runs are left alone where no origin
//    grows by more than 8 a byte and caught up where the region ends;
//  - a stretch of bytes of one group where every mode's cost grows by the
//    same amount per byte repeats its decisions: its positions only add the
//    growth, and the way back crosses it in one step.

using Lanes = int32_t __attribute__((vector_size(16)));  // Upper, Lower, Mixed origins (and a spare lane)

Lanes select(Lanes mask, Lanes a, Lanes b) { return (mask & a) | (~mask & b); }

// Bit o set where lane o (of the three origins) of a comparison holds.
unsigned originMask(Lanes v) {
#if defined(__SSE2__)
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(v)))) & 7u;
#else
    return static_cast<unsigned>((v[0] & 1) | (v[1] & 2) | (v[2] & 4));
#endif
}

struct alignas(32) Costs {
    int32_t v[8];  // the five modes, then unused lanes
};

struct FastRecord {
    uint8_t pairMask;    // modes reached by a Punct pair
    uint8_t binaryMask;  // origins reached by a Binary Shift run
    uint16_t run[kOrigins];  // its length
};
static_assert(sizeof(FastRecord) == 8);

struct FastWorkspace {
    std::vector<FastRecord> records;
    std::vector<Costs> costs;
    std::vector<Step> steps;
    std::vector<std::pair<int32_t, int32_t>> stretches;  // first and last position of each repeated stretch
};

FastWorkspace& fastWorkspace() {
    thread_local FastWorkspace w;
    return w;
}

// The best run of origin o ending at j, by a scan of its starts.
inline void rescan(const Costs* costs, int o, int32_t j, int32_t first, int32_t last, int32_t head, int32_t& value,
                   int32_t& start) {
    value = kInf;
    for (int32_t p = last; p >= first; --p) {
        const int32_t v = costs[p].v[o] + head + 8 * (j - p);
        if (v < value) {
            value = v;
            start = p;
        }
    }
}

// The latch closure at one position, from the shape of the latch table:
// every shortest sequence into Lower, Mixed or Digit that starts elsewhere
// than Upper, Lower or Mixed passes Upper, and every one into Punct ends
// with Mixed's P/L.
inline void closeLatches(const int32_t* pre, int32_t* post) {
    const int32_t u = std::min({pre[kUpper], pre[kLower] + 9, pre[kMixed] + 5, pre[kPunct] + 5, pre[kDigit] + 4});
    const int32_t m = std::min({pre[kMixed], pre[kLower] + 5, u + 5});
    post[kUpper] = u;
    post[kLower] = std::min({pre[kLower], pre[kMixed] + 5, u + 5});
    post[kMixed] = m;
    post[kPunct] = std::min(pre[kPunct], m + 5);
    post[kDigit] = std::min({pre[kDigit], pre[kLower] + 5, u + 5});
}

int32_t runHeader(int32_t run) { return run <= kShortRun ? 10 : 21; }

// One step of the automaton: the state after a byte of a group, how much the
// Upper cost grows, and whether the step keeps every run from gaining (the
// Upper, Lower and Mixed costs grow by at most 8).
struct Transition {
    int32_t state = -1;  // -1: not worked out yet (or no room for it)
    int32_t delta = 0;
    bool quiet = false;
};

// States are the five costs relative to Upper after a position's latches.
// A cache: a search starts by clearing it when it is more than half full, so
// that texts of new kinds still find room (within one search it only grows).
struct Automaton {
    static constexpr std::size_t kMostStates = 4096;
    static constexpr unsigned kSlotBits = 13;  // an open-addressing table of twice the states
    std::vector<Costs> rel;
    std::vector<Transition> next;  // state * kGroups + group
    std::vector<std::pair<uint32_t, int32_t>> slots = std::vector<std::pair<uint32_t, int32_t>>(1u << kSlotBits);

    void makeRoom() {
        if (rel.size() <= kMostStates / 2) return;
        rel.clear();
        next.clear();
        std::fill(slots.begin(), slots.end(), std::pair<uint32_t, int32_t>{0, 0});
    }

    // The state of these costs, or -1 when the automaton is full.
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
        slots[slot] = {key, id};
        return id;
    }

    Transition step(int32_t state, uint8_t group, const Tables& t) {
        const std::size_t at = static_cast<std::size_t>(state) * kGroups + group;
        if (next[at].state >= 0) return next[at];
        int32_t pre[kModes], post[kModes];
        const Costs r = rel[static_cast<std::size_t>(state)];
        for (int m = 0; m < kModes; ++m) pre[m] = r.v[m] + t.groupAdd[group][static_cast<std::size_t>(m)];
        closeLatches(pre, post);
        Transition tr;
        tr.delta = post[0];
        tr.quiet = post[0] - r.v[0] <= 8 && post[1] - r.v[1] <= 8 && post[2] - r.v[2] <= 8;
        // Relative costs of a reachable state stay within a few latches; a
        // byte no mode writes leaves only runs, never quiet.
        const int32_t id = intern(post);
        if (id < 0) return tr;  // not remembered: the automaton is full
        tr.state = id;
        next[at] = tr;
        return tr;
    }
};

Automaton& automaton() {
    thread_local Automaton a;
    return a;
}

template <bool Markers>
int32_t fastSearch(std::string_view text, int32_t marked, const ControlChars& controlChars, Bitstring* out,
                   int16_t* endMode) {
    const Tables& t = tables();
    const auto n = static_cast<int32_t>(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    FastWorkspace& w = fastWorkspace();
    if (w.records.size() < static_cast<std::size_t>(n) + 1) {
        w.records.resize(static_cast<std::size_t>(n) + 1);
        w.costs.resize(static_cast<std::size_t>(n) + 1);
    }
    FastRecord* rec = w.records.data();
    Costs* cost = w.costs.data();
    Automaton& automaton = kestrin::automaton();
    automaton.makeRoom();

    auto isMarker = [&](int32_t i) {
        if constexpr (!Markers) {
            return false;
        } else {
            return i < marked && controlChars[static_cast<std::size_t>(i)] != MARK_NONE;
        }
    };

    int32_t post[kModes];
    for (int m = 0; m < kModes; ++m) post[m] = t.latch[kUpper][static_cast<std::size_t>(m)];
    cost[0] = {{post[0], post[1], post[2], post[3], post[4], 0, 0, 0}};
    rec[0] = {0, 0, {0, 0, 0}};
    // Per origin: the best short (up to 31 bytes) and long run ending at the
    // current position, and where each starts.
    const Lanes inf = {kInf, kInf, kInf, kInf};
    const Lanes shortHead = {18, 18, 18, kInf};
    const Lanes longHead = {21 + 8 * (kShortRun + 1), 21 + 8 * (kShortRun + 1), 21 + 8 * (kShortRun + 1), kInf};
    Lanes shortCost = inf, shortStart = {0, 0, 0, 0}, longCost = inf, longStart = {0, 0, 0, 0};
    int32_t runStart = 0;  // runs start here or later (after the last marker)
    w.stretches.clear();

    auto load = [&](int32_t p) {
        Lanes v;
        std::memcpy(&v, cost[p].v, sizeof v);
        return v;
    };
    // The short runs one position on.
    auto advanceShort = [&](int32_t j) {
        const Lanes fresh = load(j - 1) + shortHead;
        const Lanes more = shortCost + 8;
        const Lanes take = fresh <= more;
        shortCost = select(take, fresh, more);
        shortStart = select(take, Lanes{j - 1, j - 1, j - 1, j - 1}, shortStart);
        const unsigned late = originMask((Lanes{j, j, j, j} - shortStart) > kShortRun);
        if (late != 0) {
            for (int o = 0; o < kOrigins; ++o) {
                if ((late & (1u << o)) == 0) continue;
                int32_t v, p = 0;
                rescan(cost, o, j, std::max(runStart, j - kShortRun), j - 1, 10, v, p);
                shortCost[o] = v;
                shortStart[o] = p;
            }
        }
    };
    auto advanceLong = [&](int32_t j) {
        const int32_t first = j - (kShortRun + 1);
        if (first < runStart) return;
        const Lanes fresh = load(first) + longHead;
        const Lanes more = longCost + 8;
        const Lanes take = fresh <= more;
        longCost = select(take, fresh, more);
        longStart = select(take, Lanes{first, first, first, first}, longStart);
        const unsigned late = originMask((Lanes{j, j, j, j} - longStart) > kLongRun);
        if (late != 0) {
            for (int o = 0; o < kOrigins; ++o) {
                if ((late & (1u << o)) == 0) continue;
                int32_t v, p = 0;
                rescan(cost, o, j, std::max(runStart, j - kLongRun), first, 21, v, p);
                longCost[o] = v;
                longStart[o] = p;
            }
        }
    };

    // Brings the runs from position j, where they are exact, to `end` across
    // quiet positions (every origin's cost grows by at most 8 a byte): from
    // inside the stretch the latest start is the best, from before it the
    // runs carried to j grow by 8 a byte; a start out of range is scanned.
    auto catchUpRuns = [&](int32_t j, int32_t end) {
        const Lanes at = {end, end, end, end};
        const int32_t last = end - (kShortRun + 1);  // the latest start of a long run
        if (last >= runStart) {
            Lanes g = select(longCost < kInf, longCost + 8 * (end - j), inf);
            Lanes gs = longStart;
            // Starts that entered the long range during the region: those
            // before j one by one, those inside it by the latest.
            for (int32_t p = std::max(runStart, j - kShortRun); p <= std::min(last, j - 1); ++p) {
                const Lanes v = load(p) + (21 + 8 * (end - p));
                const Lanes take = v < g;
                g = select(take, v, g);
                gs = select(take, Lanes{p, p, p, p}, gs);
            }
            if (last >= j) {
                const Lanes v = load(last) + longHead;
                const Lanes take = v <= g;
                g = select(take, v, g);
                gs = select(take, Lanes{last, last, last, last}, gs);
            }
            longCost = g;
            longStart = gs;
            const unsigned late = originMask((at - gs) > kLongRun);
            for (int o = 0; o < kOrigins; ++o) {
                if ((late & (1u << o)) == 0) continue;
                int32_t v, p = 0;
                rescan(cost, o, end, std::max(runStart, end - kLongRun), last, 21, v, p);
                longCost[o] = v;
                longStart[o] = p;
            }
        }
        const Lanes inside = load(end - 1) + shortHead;
        const Lanes inRange = shortStart >= end - kShortRun;
        const Lanes carried = shortCost + 8 * (end - j);
        const Lanes keep = inRange & (carried < inside);
        shortCost = select(keep, carried, inside);
        shortStart = select(keep, shortStart, Lanes{end - 1, end - 1, end - 1, end - 1});
        // A start out of range leaves the latest one inside, unless the range
        // reaches back before j.
        const unsigned late = end - kShortRun < j ? originMask(~inRange) : 0u;
        for (int o = 0; o < kOrigins; ++o) {
            if ((late & (1u << o)) == 0) continue;
            int32_t v, p = 0;
            rescan(cost, o, end, std::max(runStart, end - kShortRun), end - 1, 10, v, p);
            shortCost[o] = v;
            shortStart[o] = p;
        }
    };

    // A region from position j on where no pair can end, no marker lies and
    // no Binary Shift run wins: each position is the latch closure of the
    // byte's own costs, which depends only on the costs relative to Upper and
    // on the byte's group, and is looked up in the thread's automaton.  Where
    // every origin grows by at most 8 a byte ("quiet") no run can gain (a run
    // costs at least 8 a byte above the cost where it starts), and the runs
    // are left alone; at a louder byte they are caught up, moved one position
    // on and compared with the looked-up costs, and the region ends where one
    // would win.  Positions where the relative costs and the group repeat
    // make a stretch that the way back crosses in one step.
    auto tryRegion = [&](int32_t& at) {
        const int32_t j = at;
        int32_t state = automaton.intern(post);
        if (state < 0) return false;
        int32_t base = post[kUpper];
        int32_t exact = j;  // the runs are exact at this position
        int32_t q = j;  // positions j + 1 .. q are written
        int32_t lastGroup = -1, stretchFirst = -1;
        while (q < n) {
            const uint8_t c = s[q];
            const ByteCost& b = t.cost[c];
            if (isMarker(q)) break;
            if (b.pairSecond && q >= 1 && pairCode(s[q - 1], c) != 0 && !isMarker(q - 1)) break;
            const Transition tr = automaton.step(state, b.group, t);
            if (tr.state < 0) break;
            if (!tr.quiet) {
                // A byte that raises some origin by more than 8: the runs up
                // to date, one position on, and checked against its costs.
                if (q > exact) catchUpRuns(exact, q);
                const Lanes saved[4] = {shortCost, shortStart, longCost, longStart};
                advanceShort(q + 1);
                advanceLong(q + 1);
                const Costs& r = automaton.rel[static_cast<std::size_t>(tr.state)];
                const Lanes own = Lanes{r.v[0], r.v[1], r.v[2], kInf} + (base + tr.delta);
                if (originMask(select(shortCost <= longCost, shortCost, longCost) < own) != 0) {
                    shortCost = saved[0];
                    shortStart = saved[1];
                    longCost = saved[2];
                    longStart = saved[3];
                    exact = q;
                    break;
                }
                exact = q + 1;
            }
            const bool repeat = tr.state == state && b.group == lastGroup && !b.pairFirst && tr.quiet && tr.delta < 8;
            if (repeat) {
                if (stretchFirst < 0) stretchFirst = q + 1;
            } else if (stretchFirst >= 0) {
                w.stretches.emplace_back(stretchFirst, q);
                stretchFirst = -1;
            }
            lastGroup = b.group;
            state = tr.state;
            base += tr.delta;
            ++q;
            const Costs& rel = automaton.rel[static_cast<std::size_t>(state)];
            for (int m = 0; m < kModes; ++m) cost[q].v[m] = base + rel.v[m];
            rec[q] = {0, 0, {0, 0, 0}};
            if (!repeat) continue;
            // The rest of the group repeats the step: every cost grows by delta.
            int32_t end = q;
            while (end < n && t.cost[s[end]].group == b.group && !isMarker(end)) ++end;
            Lanes low = load(q);  // in registers while the stretch is written
            int32_t digit = cost[q].v[kDigit];
            for (int32_t p = q + 1; p <= end; ++p) {
                low += tr.delta;
                digit += tr.delta;
                std::memcpy(cost[p].v, &low, sizeof low);
                cost[p].v[kDigit] = digit;
                rec[p] = {0, 0, {0, 0, 0}};
            }
            base += tr.delta * (end - q);
            q = end;
        }
        if (stretchFirst >= 0) w.stretches.emplace_back(stretchFirst, q);
        if (q == j) return false;
        if (q > exact) catchUpRuns(exact, q);
        for (int m = 0; m < kModes; ++m) post[m] = cost[q].v[m];
        at = q;
        return true;
    };

    for (int32_t at = 0; at < n;) {
        if (tryRegion(at)) continue;
        const int32_t j = at + 1;
        at = j;
        const uint8_t c = s[j - 1];
        FastRecord& r = rec[j];
        int32_t pre[kModes];
        if (isMarker(j - 1)) {
            const int32_t tail = 5 + 3 + 4 * markerDigits(controlChars[static_cast<std::size_t>(j - 1)]);
            for (int m = 0; m < kModes; ++m) pre[m] = post[m] + tail + (m == kPunct ? 0 : kWidth[m]);
            shortCost = longCost = inf;
            runStart = j;
            r = {0, 0, {0, 0, 0}};
        } else {
            const ByteCost& b = t.cost[c];
            for (int m = 0; m < kModes; ++m) pre[m] = post[m] + b.add[m];
            uint8_t pairs = 0;
            if (b.pairSecond && j >= 2 && pairCode(s[j - 2], c) != 0 && !isMarker(j - 2)) {
                for (int m = 0; m < kModes; ++m) {
                    const int32_t v = cost[j - 2].v[m] + 5 + (m == kPunct ? 0 : kWidth[m]);
                    if (v < pre[m]) {
                        pre[m] = v;
                        pairs |= static_cast<uint8_t>(1u << m);
                    }
                }
            }
            advanceShort(j);
            advanceLong(j);
            const Lanes shorter = shortCost <= longCost;
            const Lanes run = Lanes{j, j, j, j} - select(shorter, shortStart, longStart);
            const Lanes best = select(shorter, shortCost, longCost);
            const Lanes own = {pre[0], pre[1], pre[2], kInf};
            const Lanes win = best < own;
            const auto runs = static_cast<uint8_t>(originMask(win));
            if (runs != 0) {
                for (int o = 0; o < kOrigins; ++o) pre[o] = std::min(pre[o], best[o]);
            }
            r = {pairs, runs, {static_cast<uint16_t>(run[0]), static_cast<uint16_t>(run[1]), static_cast<uint16_t>(run[2])}};
        }
        closeLatches(pre, post);
        cost[j] = {{post[0], post[1], post[2], post[3], post[4], 0, 0, 0}};
    }


    int best = 0;
    for (int m = 1; m < kModes; ++m) {
        if (post[m] < post[best]) best = m;
    }
    const int32_t bits = post[best];
    if (endMode != nullptr) *endMode = kCharSetOf[best];
    if (out == nullptr) return bits;

    // The way back, then the stream forwards.  At each position the arrival
    // costs are worked out again and the mode whose arrival the current cost
    // came from is found; within a repeated stretch the path stays in one
    // mode, and the stretch is one step.
    if (w.steps.size() < 2 * static_cast<std::size_t>(n) + 2) w.steps.resize(2 * static_cast<std::size_t>(n) + 2);
    Step* const steps = w.steps.data();
    std::size_t count = 0;
    auto stretch = static_cast<std::ptrdiff_t>(w.stretches.size()) - 1;
    int32_t j = n;
    auto m = static_cast<uint8_t>(best);
    // The stretch at or before j: [stretchFirst, stretchLast].
    int32_t stretchFirst = -1, stretchLast = -1;
    auto findStretch = [&] {
        while (stretch >= 0 && w.stretches[static_cast<std::size_t>(stretch)].first > j) --stretch;
        stretchFirst = stretch >= 0 ? w.stretches[static_cast<std::size_t>(stretch)].first : -1;
        stretchLast = stretch >= 0 ? w.stretches[static_cast<std::size_t>(stretch)].second : -1;
    };
    findStretch();
    while (j > 0) {
        if (j < stretchFirst) findStretch();
        const bool inStretch = j <= stretchLast;
        const FastRecord& r = rec[j];
        const bool marker = isMarker(j - 1);
        // The usual position: the byte in the mode or through a shift, no latch.
        if (!inStretch && !marker && (r.pairMask | r.binaryMask) == 0) {
            const uint8_t c = s[j - 1];
            if (cost[j - 1].v[m] + t.cost[c].add[m] == cost[j].v[m]) {
                steps[count++] = {t.cost[c].kind[m], m, m, 0, j};
                --j;
                continue;
            }
        }
        // The arrival cost of mode x at j, as the forward pass had it.
        auto arrival = [&](int x) {
            if (marker) {
                return cost[j - 1].v[x] + 5 + 3 + 4 * markerDigits(controlChars[static_cast<std::size_t>(j - 1)]) +
                       (x == kPunct ? 0 : kWidth[x]);
            }
            if (x < kOrigins && (r.binaryMask & (1u << x))) {
                const int32_t run = r.run[x];
                return cost[j - run].v[x] + runHeader(run) + 8 * run;
            }
            if (r.pairMask & (1u << x)) return cost[j - 2].v[x] + 5 + (x == kPunct ? 0 : kWidth[x]);
            return cost[j - 1].v[x] + t.cost[s[j - 1]].add[x];
        };
        const int32_t v = cost[j].v[m];
        if (arrival(m) != v) {
            uint8_t f = m;
            for (int x = 0; x < kModes; ++x) {
                if (x != m && arrival(x) + t.latch[static_cast<std::size_t>(x)][m] == v) {
                    f = static_cast<uint8_t>(x);
                    break;
                }
            }
            steps[count++] = {kLatchStep, m, f, 0, j};
            m = f;
        }
        if (inStretch) {
            const int32_t first = stretchFirst;
            steps[count++] = {kStretch, m, t.cost[s[j - 1]].kind[m], j - first + 1, j};
            j = first - 1;
            --stretch;
            findStretch();
            continue;
        }
        uint8_t kind;
        int32_t run = 0;
        if (marker) {
            kind = kFlg;
        } else if (m < kOrigins && (r.binaryMask & (1u << m))) {
            kind = kBinary;
            run = r.run[m];
        } else if (r.pairMask & (1u << m)) {
            kind = kPair;
        } else {
            kind = t.cost[s[j - 1]].kind[m];
        }
        steps[count++] = {kind, m, m, run, j};
        j -= kind == kBinary ? run : kind == kPair ? 2 : 1;
    }
    // Position 0 is Upper mode, then latches.
    if (m != kUpper) steps[count++] = {kLatchStep, m, kUpper, 0, 0};


    out->reserve(out->size() + static_cast<std::size_t>(bits));
    BitWriter wr(*out);
    for (std::size_t i = count; i-- > 0;) {
        const Step& st = steps[i];
        const unsigned width = static_cast<unsigned>(kWidth[st.mode]);
        switch (st.kind) {
            case kLatchStep: {
                const LatchSequence& q = t.sequence[st.from][st.mode];
                for (unsigned k = 0; k < q.count; ++k) wr.put(q.code[k], q.width[k]);
                break;
            }
            case kDirect: wr.put(t.code[s[st.end - 1]][st.mode], width); break;
            case kStretch: {
                const uint8_t* q = s + st.end - st.run;
                const uint8_t* const e = s + st.end;
                if (st.from == kDirect) {
                    for (; q != e; ++q) wr.put(t.code[*q][st.mode], width);
                } else {  // P/S or U/S before each
                    const uint32_t shift = st.from == kPunctShift ? 0u : st.mode == kDigit ? 15u : 28u;
                    const std::size_t set = st.from == kPunctShift ? kPunct : kUpper;
                    for (; q != e; ++q) wr.put((shift << 5) | t.code[*q][set], width + 5);
                }
                break;
            }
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
                    wr.put(static_cast<uint32_t>(st.run), 5);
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

}  // namespace kestrin
