#include "kestrin/encoder/charset_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "kestrin/core/error.h"
#include "kestrin/core/utf8.h"
#include "kestrin/encoder/charset_search_reference.h"
#include "kestrin/encoder/eci_charset_pages.h"
#include "kestrin/encoder/tilde.h"
#include "literal_encode.h"
#include "min_queue.h"
#include "mode_step_costs.h"

// The search is the optimal encoder's shortest path with one more
// dimension, the character set.  Every set the text may use keeps its own
// line of byte positions: the bytes of the characters so far in that set,
// with the fewest bits per mode at each position, its own Binary Shift
// queues and its own Punct pairs, priced exactly as the optimal encoder
// prices them.  A set's line lives while its set holds the characters; a
// character the set lacks ends it.
//
// Between two characters any line may be entered by an ECI: FLG(n) and its
// n digits, after P/S in a mode other than Punct, from the cheapest line in
// each mode, and the latches after it.  The text starts in ISO-8859-1's line
// without an ECI.  The least cost over the lines at the end is the shortest
// stream over every choice of segments and modes.
//
// Each cost carries the last ECI switch on its path (a node of a chain
// that leads back to the start), so the segments come out of the winning
// cost without a second pass; the stream itself is then written by the
// optimal encoder from the segments' code text, and has the same length.
//
// The work per character is one step per byte in each line whose set holds
// it, and one switch test per such line.  Before the search, a set is
// dropped where another set with an ECI of no more digits holds every
// character of the text that it holds, each at no higher cost: bytes of the
// same modes and pair roles, or no more bytes than it has bytes that only
// Binary Shift writes, when its other bytes take part in no pair.  Such a
// set can never be shorter.  Then a set is dropped where another kept set
// serves it strictly better on every character (fewer bytes, none of its
// own able to form a pair in the text): it lies on no shortest path, so the
// search's choice, ties included, is the one it makes with the set.  Only
// the sets that may hold a character are asked for its bytes, and a set
// that holds only the text's ASCII, in ISO-8859-1's bytes, is dropped
// without its table (ISO-8859-1 would drop it first).

namespace kestrin {

namespace {

using C = ModeStepCosts;
constexpr int kModes = C::kModes;
constexpr int kPunct = 3;
constexpr int kOrigins = 3;  // Binary Shift from Upper, Lower and Mixed
constexpr int32_t kInf = C::kInf;
constexpr int32_t kShortRun = 31;
constexpr int32_t kLongRun = 31 + 2047;

// A cost and the switch node of its path.
struct Cost {
    int32_t bits = kInf;
    int32_t node = -1;
};

// A cost and its node in one word: the bits in the high half, the node + 1
// in the low, so that one comparison finds the lower cost (of two equal
// ones, the one of the lower node) and one addition adds bits.  A cost of
// kInf bits or more is no way; the steps keep costs at most kInf, so no sum
// of them overflows.
using Packed = int64_t;
constexpr Packed pack(int32_t bits, int32_t node) {
    return static_cast<Packed>(static_cast<uint64_t>(static_cast<int64_t>(bits)) << 32 |
                               static_cast<uint32_t>(node + 1));
}
constexpr Packed packBits(int32_t bits) { return static_cast<Packed>(static_cast<uint64_t>(static_cast<int64_t>(bits)) << 32); }
constexpr Packed kNoWay = pack(kInf, -1);
inline Cost unpack(Packed v) {
    return {static_cast<int32_t>(v >> 32), static_cast<int32_t>(static_cast<uint32_t>(v)) - 1};
}

constexpr int kUpper = 0, kLower = 1, kMixed = 2, kDigit = 4;

// The mode steps' costs as packed additions.
struct PackedSteps {
    Packed add[256][kModes];      // a byte in each mode, staying in it (kInf: none)
    Packed latch[kModes][kModes];  // 0 from a mode to itself
    Packed pair[kModes];           // a Punct pair's code in each mode
    // Whether the latch table has the shape closeLatches() takes.
    bool shaped = false;
};

// The latches after the arrivals `pre`, each mode's cost the least of
// pre[f] + latch[f][to] over f, and never more than kNoWay.  Where the table
// has its usual shape the minima are taken along it: every shortest latch
// into Lower, Mixed or Digit that starts elsewhere than Upper, Lower or
// Mixed passes Upper, and every one into Punct ends with Mixed's.  The
// longer ways this adds from a mode are dearer than its own latch, so the
// least (and of equal costs the one of the lower node) is the same.
template <class Latch>
[[gnu::always_inline]] inline void closeLatches(const Packed* pre, const Latch& latch, bool shaped, Packed* post) {
    if (shaped) {
        Packed u = std::min({pre[kUpper], pre[kLower] + latch[kLower][kUpper], pre[kMixed] + latch[kMixed][kUpper],
                             pre[kPunct] + latch[kPunct][kUpper], pre[kDigit] + latch[kDigit][kUpper]});
        const Packed m = std::min({pre[kMixed], pre[kLower] + latch[kLower][kMixed], u + latch[kUpper][kMixed]});
        post[kLower] = std::min({kNoWay, pre[kLower], pre[kMixed] + latch[kMixed][kLower], u + latch[kUpper][kLower]});
        post[kPunct] = std::min({kNoWay, pre[kPunct], m + latch[kMixed][kPunct]});
        post[kDigit] = std::min({kNoWay, pre[kDigit], pre[kLower] + latch[kLower][kDigit], u + latch[kUpper][kDigit]});
        post[kMixed] = std::min(kNoWay, m);
        post[kUpper] = std::min(kNoWay, u);
        return;
    }
    for (int to = 0; to < kModes; ++to) {
        Packed best = kNoWay;
        for (int f = 0; f < kModes; ++f) best = std::min(best, pre[f] + latch[f][to]);
        post[to] = best;
    }
}

// Whether the shaped minima give every latch of the table: the closure of
// each mode alone (cost 0 there, no way elsewhere) is that mode's row.
bool latchesShaped(const Packed (&latch)[kModes][kModes]) {
    for (int f = 0; f < kModes; ++f) {
        Packed pre[kModes], shaped[kModes], full[kModes];
        for (int m = 0; m < kModes; ++m) pre[m] = m == f ? 0 : kNoWay;
        closeLatches(pre, latch, true, shaped);
        closeLatches(pre, latch, false, full);
        for (int m = 0; m < kModes; ++m) {
            if (shaped[m] != full[m] || full[m] != std::min(kNoWay, latch[f][m])) return false;
        }
    }
    return true;
}

const PackedSteps& packedSteps() {
    static const PackedSteps steps = [] {
        const C& t = modeStepCosts();
        PackedSteps p{};
        for (int c = 0; c < 256; ++c) {
            for (int m = 0; m < kModes; ++m) p.add[c][m] = packBits(std::min(t.byteAdd[c][m], kInf));
        }
        for (int f = 0; f < kModes; ++f) {
            for (int to = 0; to < kModes; ++to) p.latch[f][to] = f == to ? 0 : packBits(std::min(t.latch[f][to], kInf));
            p.pair[f] = packBits(5 + (f == kPunct ? 0 : t.width[f]));
        }
        p.shaped = latchesShaped(p.latch);
        return p;
    }();
    return steps;
}

// One set's line of byte positions.
struct Line {
    bool alive = false;
    bool pairable = false;  // a byte of this line lies before the position
    bool windowed = false;  // the line may grow past the longest run: its long runs expire
    uint8_t last = 0;       // that byte
    int32_t pos = 0;
    Packed post[kModes];  // at the position, after the latches
    Packed prev[kModes];  // one byte back
    // The short runs' starts, a window that only moves forward: a block of
    // starts [blockFirst, blockEnd) with its suffix minima, made of the
    // whole window when the window has left the last one (at most once per
    // window length), and the least of the starts after it.
    int32_t blockFirst = 0, blockEnd = 0;
    Packed suffix[kOrigins][kShortRun];
    Packed tail[kOrigins];
    // The long runs' starts.  A line no longer than the longest run keeps
    // only their least value (no start ever leaves the window); a longer one
    // has the queues, made on first need.
    Packed longMin[kOrigins];
    std::unique_ptr<MinQueue<2048, Packed>[]> longRuns;
    Packed history[64][kOrigins];  // cost - 8p of the last 64 positions

    Cost cost(int m) const { return unpack(post[m]); }

    // Ready for a text that puts at most `bytes` bytes in this line's set.
    void prepare(int32_t bytes) {
        windowed = bytes > kLongRun;
        if (windowed && !longRuns) longRuns = std::make_unique<MinQueue<2048, Packed>[]>(kOrigins);
    }

    void start(const Packed (&costs)[kModes]) {
        alive = true;
        pairable = false;
        pos = 0;
        for (int m = 0; m < kModes; ++m) {
            post[m] = costs[m];
            prev[m] = kNoWay;
        }
        blockFirst = blockEnd = 0;
        for (auto& v : tail) v = kNoWay;
        if (windowed) {
            for (int o = 0; o < kOrigins; ++o) longRuns[o].clear();
        } else {
            for (auto& c : longMin) c = kNoWay;
        }
    }

    // The position as a start of Binary Shift runs.
    void pushStart() {
        for (int o = 0; o < kOrigins; ++o) {
            const Packed g = post[o] - packBits(8 * pos);
            history[pos & 63][o] = g;
            tail[o] = std::min(tail[o], g);
        }
    }

    // One byte more in this line.  A byte that no mode has (mask 0) arrives
    // only as the end of a Binary Shift run.
    [[gnu::always_inline]] void step(const C& t, const PackedSteps& p, uint8_t c) {
        const int32_t j = pos + 1;
        Packed pre[kModes];
        if (t.mask[c] != 0) {
            for (int m = 0; m < kModes; ++m) pre[m] = post[m] + p.add[c][m];
            // Pairs end in a space or a line feed.
            if (pairable && (c == ' ' || c == '\n') && punctPairCode(last, c) != 0) {
                for (int m = 0; m < kModes; ++m) pre[m] = std::min(pre[m], prev[m] + p.pair[m]);
            }
        } else {
            for (int m = 0; m < kModes; ++m) pre[m] = kNoWay;
        }
        const int32_t first = std::max(j - kShortRun, 0);
        if (first >= blockEnd) {
            for (int o = 0; o < kOrigins; ++o) {
                Packed v = kNoWay;
                for (int32_t q = j - 1; q >= first; --q) {
                    v = std::min(v, history[q & 63][o]);
                    suffix[o][q - first] = v;
                }
                tail[o] = kNoWay;
            }
            blockFirst = first;
            blockEnd = j;
        }
        const int32_t longLast = j - (kShortRun + 1);
        for (int o = 0; o < kOrigins; ++o) {
            const Packed shortBest = std::min(suffix[o][first - blockFirst], tail[o]);
            pre[o] = std::min(pre[o], shortBest + packBits(8 * j + 10));
            Packed longBest = kNoWay;
            if (windowed) {
                auto& lq = longRuns[o];
                if (longLast >= 0) lq.push(longLast, history[longLast & 63][o]);
                lq.expire(j - kLongRun);
                if (!lq.empty()) longBest = lq.front().v;
            } else {
                if (longLast >= 0) longMin[o] = std::min(longMin[o], history[longLast & 63][o]);
                longBest = longMin[o];
            }
            pre[o] = std::min(pre[o], longBest + packBits(8 * j + 21));
        }
        // The costs before a byte that may begin a Punct pair, for the pair.
        if (c == '\r' || c == '.' || c == ',' || c == ':') {
            for (int m = 0; m < kModes; ++m) prev[m] = post[m];
        }
        // After a byte no mode has, only the origins of runs have a cost
        // (Punct and Digit have none: kNoWay).
        closeLatches(pre, p.latch, p.shaped, post);
        last = c;
        pairable = true;
        pos = j;
    }
};

// A switch: the segment that starts at character `at` in set `set`, after
// the segments of node `prev`.  Node 0 is the start; a switch by an ECI
// before character i into set s, its FLG(n) written in mode `from`, is
// node 1 + (i * S + s) * kModes + from, whose `prev` is the node of the
// least cost in that mode before character i: the search keeps those
// nodes per character and makes no node of its own.
struct Node {
    int32_t prev;
    int32_t at;
    int16_t set;
    bool eci;
};

// One character in one set: its bytes, or none.
struct Encoded {
    uint8_t len = 0;
    uint8_t b[4] = {};
};

struct Candidate {
    const EciCharset* set;
    int32_t eciCost[kModes];  // FLG(n), its digits, and P/S where the mode needs it
    int32_t digits;
};

int32_t decimalDigits(int32_t v) {
    int32_t n = 1;
    while (v >= 10) v /= 10, ++n;
    return n;
}

// The code points of valid UTF-8 and where each starts.
void decodeUtf8(std::string_view s, std::vector<char32_t>& cps, std::vector<uint32_t>& starts) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    const auto bad = [&](std::size_t at) {
        throwError(ErrorKind::TypeMismatch, "text: not UTF-8 at byte " + std::to_string(at + 1));
    };
    while (i < n) {
        starts.push_back(static_cast<uint32_t>(i));
        const auto [cp, len] = decodeUtf8At(s, i);
        if (len == 0) bad(i);
        cps.push_back(cp);
        i += len;
    }
}

std::string hexCodePoint(char32_t cp) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (int shift = cp > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) h += digits[(cp >> shift) & 15u];
    return "U+" + h;
}

const EciCharset& latin1() {
    const EciCharset* s = eciCharsetByEci(3);
    if (s == nullptr) throw std::logic_error("charset search: ISO-8859-1 is not among the character sets");
    return *s;
}

}  // namespace

std::span<const int32_t> defaultCharsetEcis() noexcept {
    // ISO-8859-1 to -16 (there is no -12), Windows-1250, -1251, -1252 and
    // -1256, Shift JIS, Big5, GB 2312, EUC-KR, GB 18030, UTF-8, UTF-16BE.
    static constexpr int32_t ecis[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16,
                                       17, 18, 21, 22, 23, 24, 20, 28, 29, 30, 32, 26, 25};
    return ecis;
}

namespace {

// The sets the text may use, ISO-8859-1 first.
std::vector<Candidate> candidates(const TextCharsets& charsets) {
    const C& t = modeStepCosts();
    std::vector<const EciCharset*> sets{&latin1()};
    {
        for (const int32_t eci : charsets.ecis.empty() ? defaultCharsetEcis() : std::span<const int32_t>(charsets.ecis)) {
            const EciCharset* s = eciCharsetByEci(eci);
            if (s == nullptr) {
                throwError(ErrorKind::InvalidArgument,
                           "invalid argument: no character set of ECI " + std::to_string(eci) + " is known");
            }
            if (std::find(sets.begin(), sets.end(), s) == sets.end()) sets.push_back(s);
        }
    }
    std::vector<Candidate> out;
    for (const EciCharset* s : sets) {
        Candidate c{s, {}, decimalDigits(s->eci)};
        for (int m = 0; m < kModes; ++m) c.eciCost[m] = (m == kPunct ? 0 : t.width[m]) + 5 + 3 + 4 * c.digits;
        out.push_back(c);
    }
    return out;
}

// What a byte costs in every mode and the pairs it may take part in: bytes
// of one key are interchangeable in any stream.
uint8_t byteKey(const C& t, uint8_t b) {
    const uint8_t role = b == '\r' ? 1 : (b == '.' || b == ',' || b == ':') ? 2 : b == '\n' ? 3 : b == ' ' ? 4 : 0;
    return static_cast<uint8_t>(t.mask[b] | role << 5);
}

// What a character's bytes in a set cost, in a form compared in one step:
// the keys of its bytes packed, their number, how many of them only Binary
// Shift writes, and whether the others all lack a pair role.
struct Price {
    uint32_t keys = 0;
    uint8_t len = 0;
    uint8_t dead = 0;
    bool unpaired = true;
};

Price priceOf(const C& t, const Encoded& e) {
    Price p;
    p.len = e.len;
    for (int k = 0; k < e.len; ++k) {
        const uint8_t key = byteKey(t, e.b[k]);
        p.keys = p.keys << 8 | key;
        if (t.mask[e.b[k]] == 0) {
            ++p.dead;
        } else {
            p.unpaired = p.unpaired && (key >> 5) == 0;
        }
    }
    return p;
}

// Whether b's bytes for a character cost no more than a's in any stream.
// Either they have the same keys, or there are no more of them than a has
// bytes that only Binary Shift writes, and a's other bytes take part in no
// pair: any stream with a's bytes then takes b's in the Binary Shift slots
// of a's (any byte costs 8 bits there) and drops a's other bytes, each with
// its shift if it has one.  A shorter run, or none, never costs more, and
// the modes around are as they were.
bool noDearer(const Price& a, const Price& b) {
    if (a.len == b.len && a.keys == b.keys) return true;
    return b.len <= a.dead && a.unpaired;
}

// The bytes of a set's characters that may take part in a Punct pair in a
// stream of that set alone: a pair's two bytes are neighbours in one
// character's bytes, or the last byte of a character and the first of the
// next in the text.  `full` holds per distinct character the candidate
// sets' bytes in a row of `width`; `kind` is the text as distinct characters.
void pairsThatMayForm(const std::vector<Encoded>& full, std::size_t width, std::size_t set,
                      std::span<const uint32_t> kind, bool (&pairs)[256]) {
    std::fill(std::begin(pairs), std::end(pairs), false);
    // Pairs end in a space or a line feed, as the search's steps take them.
    const auto pair = [&](uint8_t x, uint8_t y) {
        if ((y == ' ' || y == '\n') && punctPairCode(x, y) != 0) pairs[x] = pairs[y] = true;
    };
    const Encoded* before = nullptr;
    for (const uint32_t k : kind) {
        const Encoded& e = full[k * width + set];
        if (e.len == 0) {
            before = nullptr;
            continue;
        }
        if (before != nullptr) pair(before->b[before->len - 1], e.b[0]);
        for (int j = 0; j + 1 < e.len; ++j) pair(e.b[j], e.b[j + 1]);
        before = &e;
    }
}

// Whether b's bytes for a character cost less than a's in any stream of a
// that writes them with the modes around as they are: there are no more of
// them than a has bytes that only Binary Shift writes, and a's other bytes
// take part in no pair (`pairs`), so b's go into the Binary Shift slots of
// a's (any byte costs 8 bits there) and a's other bytes are dropped, each
// with its shift if it has one; some byte is dropped, or b's ECI has fewer
// digits (then no more is asked than noDearer() asks).
bool strictlyCheaper(const Price& a, const Price& b, const Encoded& ea, const bool (&pairs)[256], bool fewerDigits) {
    if (fewerDigits && noDearer(a, b)) return true;
    if (b.len > a.dead || b.len >= ea.len) return false;
    for (int k = 0; k < ea.len; ++k) {
        if (pairs[ea.b[k]]) return false;
    }
    return true;
}

constexpr char32_t kEmpty = 0xFFFFFFFFu;

// Every character of ASCII in one set, and what its bytes cost.
struct AsciiRow {
    Encoded e[128];
    Price p[128];
    bool likeLatin1 = true;  // every character in the bytes ISO-8859-1 has
};

// Per set of eciCharsets(), in its order: ASCII is most characters of most
// texts, so its bytes are looked up once.
const std::vector<AsciiRow>& asciiRows() {
    static const std::vector<AsciiRow> rows = [] {
        const std::span<const EciCharset> sets = eciCharsets();
        std::vector<AsciiRow> out(sets.size());
        for (std::size_t s = 0; s < sets.size(); ++s) {
            for (char32_t cp = 0; cp < 0x80; ++cp) {
                Encoded& e = out[s].e[cp];
                e.len = static_cast<uint8_t>(encodeCodePoint(sets[s], cp, e.b));
                if (e.len > 0) out[s].p[cp] = priceOf(modeStepCosts(), e);
                out[s].likeLatin1 = out[s].likeLatin1 && e.len == 1 && e.b[0] == cp;
            }
        }
        return out;
    }();
    return rows;
}

// The sets of `charsets`: the default ones made once, others in `scratch`.
const std::vector<Candidate>& charsetsOf(const TextCharsets& charsets, std::vector<Candidate>& scratch) {
    if (charsets.ecis.empty()) {
        static const std::vector<Candidate> defaults = candidates(charsets);
        return defaults;
    }
    scratch = candidates(charsets);
    return scratch;
}

// The search's storage, kept from call to call on each thread.
struct Workspace {
    std::vector<Line> lines;
    std::vector<int32_t> bestNode;  // per character and mode, the node of the least cost before it
    std::vector<char32_t> cps;
    std::vector<uint32_t> starts;
    std::vector<uint32_t> kind;   // per character, its index among the distinct code points
    std::vector<uint32_t> count;  // per distinct code point, how often it comes
    std::vector<char32_t> distinct;
    // The distinct code points beyond ASCII: open addressing, kEmpty where
    // no code point is.
    std::vector<char32_t> slotKey;
    std::vector<uint32_t> slotKind;
    std::vector<Candidate> candidates;
    std::vector<Encoded> full;    // per distinct code point, per candidate set
    std::vector<uint64_t> held;
    std::vector<Price> price;
    std::vector<uint8_t> part;  // per candidate set, whether it takes part
    std::vector<std::size_t> parts;
    std::vector<uint8_t> dropped;
    std::vector<uint8_t> worse;
    std::vector<Candidate> kept;
    std::vector<std::size_t> keptFrom;
    std::vector<Encoded> table;   // per distinct code point, per kept set
};

struct SearchResult {
    int32_t bits = 0;
    std::vector<TextSegment> segments;
};

SearchResult search(std::string_view utf8, const TextCharsets& charsets, bool narrow = true) {
    if (utf8.size() > 32767) {
        throwError(ErrorKind::Overflow,
                   "overflow: a text of " + std::to_string(utf8.size()) + " bytes (at most 32767)");
    }
    const C& t = modeStepCosts();
    const PackedSteps& steps = packedSteps();
    thread_local const auto workspace = std::make_unique<Workspace>();  // kept: its storage is reused
    Workspace& w = *workspace;
    w.cps.clear();
    w.starts.clear();
    decodeUtf8(utf8, w.cps, w.starts);
    const auto n = static_cast<int32_t>(w.cps.size());
    SearchResult result;
    if (n == 0) return result;

    const std::vector<Candidate>& all = charsetsOf(charsets, w.candidates);
    const std::size_t A = all.size();

    // The distinct code points (ASCII by a table, the others by a map), how
    // often each comes, and each in every set.
    std::array<int32_t, 128> asciiKind;
    asciiKind.fill(-1);
    std::size_t slots = 64;
    while (slots < 2 * static_cast<std::size_t>(n)) slots *= 2;
    const int shift = 32 - std::countr_zero(slots);
    w.slotKey.assign(slots, kEmpty);
    w.slotKind.resize(slots);
    w.distinct.clear();
    w.count.clear();
    w.kind.resize(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const char32_t cp = w.cps[static_cast<std::size_t>(i)];
        uint32_t k;
        if (cp < 0x80) {
            if (asciiKind[cp] < 0) {
                asciiKind[cp] = static_cast<int32_t>(w.distinct.size());
                w.distinct.push_back(cp);
                w.count.push_back(0);
            }
            k = static_cast<uint32_t>(asciiKind[cp]);
        } else {
            std::size_t at = (static_cast<uint32_t>(cp) * 0x9E3779B1u) >> shift;
            while (w.slotKey[at] != cp && w.slotKey[at] != kEmpty) at = (at + 1) & (slots - 1);
            if (w.slotKey[at] == kEmpty) {
                w.slotKey[at] = cp;
                w.slotKind[at] = static_cast<uint32_t>(w.distinct.size());
                w.distinct.push_back(cp);
                w.count.push_back(0);
            }
            k = w.slotKind[at];
        }
        w.kind[static_cast<std::size_t>(i)] = k;
        ++w.count[k];
    }
    const std::size_t d = w.distinct.size();
    const std::span<const EciCharset> sets = eciCharsets();
    const std::vector<AsciiRow>& ascii = asciiRows();
    // Each distinct code point in every set that takes part, what its bytes
    // cost there, and per set the code points it holds.  A set takes part
    // where it holds a character beyond ASCII of the text, or its ASCII
    // differs from ISO-8859-1's; any other set holds only ASCII, in the same
    // bytes as ISO-8859-1, which serves it at no higher cost with an ECI of
    // one digit (the test below would drop it against ISO-8859-1 first, and
    // whatever it would drop, ISO-8859-1 drops first too).
    const std::size_t words = (d + 63) / 64;
    std::vector<Encoded>& full = w.full;
    full.resize(d * A);
    std::vector<Price>& price = w.price;
    price.resize(d * A);
    std::vector<uint8_t>& part = w.part;
    part.assign(A, 0);
    part[0] = 1;
    for (std::size_t s = 1; s < A; ++s) part[s] = !ascii[static_cast<std::size_t>(all[s].set - sets.data())].likeLatin1;
    for (std::size_t k = 0; k < d; ++k) {
        const char32_t cp = w.distinct[k];
        if (cp < 0x80) continue;
        // Only the sets that may hold the code point are asked.
        const uint64_t mayHold = eciCharsetsMayHold(cp);
        bool any = false;
        for (std::size_t s = 0; s < A; ++s) {
            Encoded& e = full[k * A + s];
            e.len = 0;
            const auto index = static_cast<std::size_t>(all[s].set - sets.data());
            if ((mayHold >> index & 1) == 0) continue;
            e.len = static_cast<uint8_t>(encodeCodePoint(*all[s].set, cp, e.b));
            if (e.len == 0) continue;
            price[k * A + s] = priceOf(t, e);
            any = true;
            part[s] = 1;
        }
        if (!any) {
            std::size_t at = 0;
            while (w.cps[at] != cp) ++at;
            throwError(ErrorKind::TypeMismatch, "text: the character " + hexCodePoint(cp) + " at byte " +
                                                    std::to_string(w.starts[at] + 1) +
                                                    " is in none of the character sets allowed");
        }
    }
    std::vector<std::size_t>& parts = w.parts;
    parts.clear();
    for (std::size_t s = 0; s < A; ++s) {
        if (part[s]) parts.push_back(s);
    }
    std::vector<uint64_t>& held = w.held;
    held.assign(A * words, 0);
    for (std::size_t k = 0; k < d; ++k) {
        const char32_t cp = w.distinct[k];
        for (const std::size_t s : parts) {
            if (cp < 0x80) {
                const AsciiRow& row = ascii[static_cast<std::size_t>(all[s].set - sets.data())];
                full[k * A + s] = row.e[cp];
                price[k * A + s] = row.p[cp];
            }
            if (full[k * A + s].len != 0) held[s * words + k / 64] |= uint64_t{1} << (k % 64);
        }
    }

    // Drop the sets another set serves at least as well.
    std::vector<uint8_t>& dropped = w.dropped;
    dropped.assign(A, 1);
    for (const std::size_t s : parts) dropped[s] = 0;
    for (const std::size_t a : parts) {
        if (a == 0) continue;
        for (std::size_t pb = 0; pb < parts.size() && !dropped[a]; ++pb) {
            const std::size_t b = parts[pb];
            if (a == b || dropped[b] || all[b].digits > all[a].digits) continue;
            bool covers = true;
            for (std::size_t w64 = 0; w64 < words && covers; ++w64) {
                covers = (held[a * words + w64] & ~held[b * words + w64]) == 0;
            }
            for (std::size_t k = 0; k < d && covers; ++k) {
                if (full[k * A + a].len != 0) covers = noDearer(price[k * A + a], price[k * A + b]);
            }
            dropped[a] = covers;
        }
    }
    // Then the sets that another kept set serves strictly better, on every
    // stretch of any stream: they lie on no shortest path, so without them
    // the search finds the same one.
    std::vector<uint8_t>& worse = w.worse;
    worse.assign(A, 0);
    for (const std::size_t a : parts) {
        if (!narrow || a == 0 || dropped[a]) continue;
        bool pairs[256];  // bytes of a's characters that may take part in a pair
        bool pairsKnown = false;
        for (std::size_t pb = 0; pb < parts.size() && !worse[a]; ++pb) {
            const std::size_t b = parts[pb];
            if (a == b || dropped[b] || all[b].digits > all[a].digits) continue;
            bool covers = true;
            for (std::size_t w64 = 0; w64 < words && covers; ++w64) {
                covers = (held[a * words + w64] & ~held[b * words + w64]) == 0;
            }
            if (!covers) continue;
            if (!pairsKnown) {
                pairsThatMayForm(full, A, a, w.kind, pairs);
                pairsKnown = true;
            }
            const bool fewerDigits = all[b].digits < all[a].digits;
            for (std::size_t k = 0; k < d && covers; ++k) {
                const Encoded& e = full[k * A + a];
                if (e.len == 0) continue;
                covers = strictlyCheaper(price[k * A + a], price[k * A + b], e, pairs, fewerDigits);
            }
            worse[a] = covers;
        }
    }
    for (std::size_t s = 0; s < A; ++s) dropped[s] = dropped[s] || worse[s];
    std::vector<Candidate>& kept = w.kept;
    std::vector<std::size_t>& keptFrom = w.keptFrom;
    kept.clear();
    keptFrom.clear();
    for (std::size_t s = 0; s < A; ++s) {
        if (!dropped[s]) {
            kept.push_back(all[s]);
            keptFrom.push_back(s);
        }
    }
    const std::size_t S = kept.size();
    w.table.resize(d * S);
    for (std::size_t k = 0; k < d; ++k) {
        for (std::size_t s = 0; s < S; ++s) w.table[k * S + s] = full[k * A + keptFrom[s]];
    }

    if (w.lines.size() < S) w.lines.resize(S);
    for (std::size_t s = 0; s < S; ++s) {
        int32_t bytes = 0;
        for (std::size_t k = 0; k < d; ++k) bytes += static_cast<int32_t>(w.count[k]) * w.table[k * S + s].len;
        w.lines[s].prepare(bytes);
        w.lines[s].alive = false;
    }
    w.bestNode.resize(static_cast<std::size_t>(n) * kModes);
    {
        Packed start[kModes];
        for (int m = 0; m < kModes; ++m) start[m] = pack(t.latch[0][m], 0);
        w.lines[0].start(start);
    }

    // The latches after an ECI, with the mode of its FLG(n) in the low three
    // bits of each cost (0 from a mode to itself).
    int64_t latch8[kModes][kModes];
    for (int f = 0; f < kModes; ++f) {
        for (int to = 0; to < kModes; ++to) latch8[f][to] = f == to ? 0 : int64_t{std::min(t.latch[f][to], kInf)} << 3;
    }
    for (int32_t i = 0; i < n; ++i) {
        // The switches before character i (none after the last).
        const Encoded* row = &w.table[w.kind[static_cast<std::size_t>(i)] * S];
        Packed best[kModes] = {kNoWay, kNoWay, kNoWay, kNoWay, kNoWay};
        for (std::size_t s = 0; s < S; ++s) {
            const Line& l = w.lines[s];
            if (!l.alive) continue;
            for (int m = 0; m < kModes; ++m) best[m] = std::min(best[m], l.post[m]);
        }
        int32_t bestBits[kModes];
        int32_t lowest = kInf;
        for (int m = 0; m < kModes; ++m) {
            const Cost c = unpack(best[m]);
            bestBits[m] = c.bits;
            lowest = std::min(lowest, c.bits);
            w.bestNode[static_cast<std::size_t>(i) * kModes + static_cast<std::size_t>(m)] = c.node;
        }
        // What an ECI of d digits gives in each mode after its latches, with
        // the mode its FLG(n) was written in (low three bits): the same for
        // every set of that many digits.
        int64_t closed8[7][kModes];
        bool closedDone[7] = {};
        for (std::size_t s = 0; s < S; ++s) {
            if (row[s].len == 0) continue;
            Line& l = w.lines[s];
            const Candidate& c = kept[s];
            if (l.alive) {
                Packed highest = l.post[0];
                for (int m = 1; m < kModes; ++m) highest = std::max(highest, l.post[m]);
                if (lowest + c.eciCost[kPunct] >= unpack(highest).bits) continue;
            }
            const auto d = static_cast<std::size_t>(c.digits);
            if (!closedDone[d]) {
                closedDone[d] = true;
                int64_t arrive[kModes];
                for (int m = 0; m < kModes; ++m) {
                    const int32_t v = bestBits[m] >= kInf ? kInf : bestBits[m] + c.eciCost[m];
                    arrive[m] = int64_t{v} << 3 | m;
                }
                // These stay far below kNoWay, which closeLatches never
                // passes; the table's shape is the same at any scale.
                closeLatches(arrive, latch8, steps.shaped, closed8[d]);
            }
            const int32_t node = 1 + (i * static_cast<int32_t>(S) + static_cast<int32_t>(s)) * kModes;
            Packed closed[kModes];
            for (int to = 0; to < kModes; ++to) {
                const int64_t v = closed8[d][to];
                const auto bits = static_cast<int32_t>(v >> 3);
                closed[to] = bits >= kInf ? kNoWay : pack(bits, node + static_cast<int32_t>(v & 7));
            }
            if (l.alive) {
                for (int m = 0; m < kModes; ++m) l.post[m] = std::min(l.post[m], closed[m]);
            } else {
                l.start(closed);
            }
        }
        for (std::size_t s = 0; s < S; ++s) {
            Line& l = w.lines[s];
            if (!l.alive) continue;
            if (row[s].len == 0) {
                l.alive = false;
                continue;
            }
            // A switch may have lowered the position's costs: it becomes a
            // start of runs only now.
            l.pushStart();
            for (int k = 0; k < row[s].len; ++k) {
                l.step(t, steps, row[s].b[k]);
                if (k + 1 < row[s].len) l.pushStart();
            }
        }
    }

    Cost best;
    for (std::size_t s = 0; s < S; ++s) {
        const Line& l = w.lines[s];
        if (!l.alive) continue;
        for (int m = 0; m < kModes; ++m) {
            if (l.cost(m).bits < best.bits) best = l.cost(m);
        }
    }
    if (best.bits >= kInf) throw std::logic_error("charset search: no way through the text");
    result.bits = best.bits;

    const auto nodeOf = [&](int32_t k) -> Node {
        if (k == 0) return {-1, 0, 0, false};
        const int32_t r = (k - 1) / kModes, from = (k - 1) % kModes;
        const int32_t at = r / static_cast<int32_t>(S);
        return {w.bestNode[static_cast<std::size_t>(at) * kModes + static_cast<std::size_t>(from)], at,
                static_cast<int16_t>(r % static_cast<int32_t>(S)), true};
    };
    std::vector<Node> chain;
    for (int32_t k = best.node; k >= 0; k = chain.back().prev) chain.push_back(nodeOf(k));
    std::reverse(chain.begin(), chain.end());
    for (std::size_t k = 0; k < chain.size(); ++k) {
        const int32_t from = chain[k].at;
        const int32_t to = k + 1 < chain.size() ? chain[k + 1].at : n;
        if (from == to) continue;
        TextSegment seg;
        const std::size_t s = static_cast<std::size_t>(chain[k].set);
        seg.set = kept[s].set;
        seg.eci = chain[k].eci;
        seg.begin = w.starts[static_cast<std::size_t>(from)];
        seg.end = to < n ? w.starts[static_cast<std::size_t>(to)] : utf8.size();
        for (int32_t i = from; i < to; ++i) {
            const Encoded& e = w.table[w.kind[static_cast<std::size_t>(i)] * S + s];
            seg.bytes.append(reinterpret_cast<const char*>(e.b), e.len);
        }
        result.segments.push_back(std::move(seg));
    }
    return result;
}

// The text whole in ISO-8859-1, when every character is below U+0100.
bool latin1Segment(std::string_view utf8, TextSegment& seg) {
    std::optional<std::string> out = utf8AsLatin1(utf8);
    if (!out) return false;
    seg.set = &latin1();
    seg.eci = false;
    seg.begin = 0;
    seg.end = utf8.size();
    seg.bytes = std::move(*out);
    return true;
}

}  // namespace

std::vector<TextSegment> charsetSegments(std::string_view utf8, const TextCharsets& charsets) {
    TextSegment whole;
    if (utf8.empty()) return {};
    if (latin1Segment(utf8, whole)) return {std::move(whole)};
    if (charsets.oneSegment) {
        std::vector<char32_t> cps;
        std::vector<uint32_t> starts;
        decodeUtf8(utf8, cps, starts);  // refuses text that is not UTF-8
        const EciCharset* utf8Set = eciCharsetByEci(26);
        if (utf8Set == nullptr) throw std::logic_error("charset search: UTF-8 is not among the character sets");
        return {TextSegment{utf8Set, true, 0, utf8.size(), std::string(utf8)}};
    }
    return search(utf8, charsets).segments;
}

std::vector<TextSegment> charsetSegmentsUnnarrowed(std::string_view utf8, const TextCharsets& charsets) {
    TextSegment whole;
    if (utf8.empty()) return {};
    if (latin1Segment(utf8, whole)) return {std::move(whole)};
    return search(utf8, charsets, false).segments;
}

std::size_t charsetSegmentsBits(std::string_view utf8, const TextCharsets& charsets) {
    return static_cast<std::size_t>(search(utf8, charsets).bits);
}

std::string textSegmentsCodeText(std::span<const TextSegment> segments) {
    std::string out;
    for (const TextSegment& s : segments) {
        if (s.eci) out += eciEscape(s.set->eci);
        out += escapeTildes(s.bytes);
    }
    return out;
}

namespace {

// The bytes of text within ISO-8859-1 (characters of one byte, and C2/C3
// with a continuation byte) into `out`, which has room for utf8.size();
// their count, or -1 when a character lies beyond U+00FF or the text is not
// UTF-8 there (as utf8AsLatin1 decides).
std::ptrdiff_t latin1Bytes(std::string_view utf8, char* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t o = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out[o++] = static_cast<char>(b);
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            out[o++] = static_cast<char>(((b & 0x03u) << 6) | (s[++i] & 0x3Fu));
        } else {
            return -1;
        }
    }
    return static_cast<std::ptrdiff_t>(o);
}

void refuseEciInBinary(std::span<const TextSegment> segments, const EncodeOptions& options) {
    const bool needsEci = std::any_of(segments.begin(), segments.end(), [](const TextSegment& s) { return s.eci; });
    if (needsEci && (options.encoding == ENC_BINARY || options.useBinary)) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: the text needs an ECI, which the binary encoder (ENC_BINARY, UseBinary) "
                   "does not write");
    }
}

bool isAscii(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if ((word & 0x8080808080808080u) != 0) return false;
    }
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    }
    return true;
}

}  // namespace

Symbol encodeText(std::string_view utf8, const EncodeOptions& options, const TextCharsets& charsets) {
    // Text within ISO-8859-1 goes as its bytes with tilde processing off:
    // the stream of its one segment's code text, without writing the escapes
    // and reading them again.
    if (!utf8.empty()) {
        if (isAscii(utf8)) return encodeLiteral(utf8, options);
        char small[512];
        std::string large;
        char* out = small;
        if (utf8.size() > sizeof small) {
            large.resize(utf8.size());
            out = large.data();
        }
        const std::ptrdiff_t len = latin1Bytes(utf8, out);
        if (len >= 0) return encodeLiteral(std::string_view(out, static_cast<std::size_t>(len)), options);
    }
    // Other text: the segments' bytes and ECI markers as the tilde reader
    // gives them from the segments' code text, without writing the escapes
    // and reading them again.
    const std::vector<TextSegment> segments = charsetSegments(utf8, charsets);
    refuseEciInBinary(segments, options);
    std::size_t codeLength = 0;
    std::size_t length = 0;
    for (const TextSegment& s : segments) {
        if (s.eci) codeLength += 8, ++length;
        codeLength += s.bytes.size() + static_cast<std::size_t>(std::count(s.bytes.begin(), s.bytes.end(), '~'));
        length += s.bytes.size();
    }
    if (codeLength > 32767) {
        // What the tilde reader says of the code text.
        throwError(ErrorKind::Overflow,
                   "overflow: a text of " + std::to_string(codeLength) + " characters is longer than 32767");
    }
    thread_local std::string processed;
    thread_local ControlChars marks;
    processed.clear();
    marks.assign(length, MARK_NONE);
    for (const TextSegment& s : segments) {
        if (s.eci) {
            marks[processed.size()] = s.set->eci == 0 ? MARK_ECI_ZERO : s.set->eci;
            processed += '0';
        }
        processed += s.bytes;
    }
    return encodeMarked(processed, marks, options);
}

Symbol encodeText(std::string_view utf8, const EncodeOptions& options) {
    static const TextCharsets defaults;
    return encodeText(utf8, options, defaults);
}

Symbol encodeText(std::string_view utf8) {
    static const EncodeOptions options;
    static const TextCharsets defaults;
    return encodeText(utf8, options, defaults);
}

Symbol encodeTextBySegments(std::string_view utf8, const EncodeOptions& options, const TextCharsets& charsets) {
    const std::vector<TextSegment> segments = charsetSegments(utf8, charsets);
    refuseEciInBinary(segments, options);
    EncodeOptions o = options;
    o.processTilde = true;
    return encode(textSegmentsCodeText(segments), o);
}

}  // namespace kestrin
