/*
 * Compresses a byte string into a zlib stream and, separately, computes CRC-32 checksums.
 * zlibCompress first turns the whole input into literal and match tokens, then cuts the tokens
 * into blocks. For each block it counts symbol frequencies, derives Huffman code lengths from
 * them, and writes the block with either those codes or the fixed ones. All the blocks go through
 * one BitWriter, because a block may end in the middle of a byte and the next continues there. The
 * writer is flushed only once, before the Adler-32 of the uncompressed input is appended. The
 * constant tables map lengths and distances to their codes at compile time.
 */
#include "deflate.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace kestrin::wasm {

namespace {

// Must stay a power of two: matchTokens masks positions with window - 1 to find their slots in the
// chain table.
constexpr int WINDOW = 32768;
// Also the number of bytes hashAt reads, so a match this short is found through its hash chain.
constexpr int MIN_MATCH = 3;
constexpr int MAX_MATCH = 258;
constexpr int MAX_CHAIN = 16;         // candidates tried for each position
constexpr int MOST_HASH_BITS = 15;
// Each block has its own frequency counts, so smaller blocks follow changes in the data more
// closely but pay for more headers.
constexpr std::size_t BLOCK_TOKENS = 1 << 15;

constexpr int LIT_CODES = 286;   // 0..255 bytes, 256 end of block, 257..285 lengths
constexpr int DIST_CODES = 30;
constexpr int LEN_CODES = 19;    // the code lengths' own alphabet

// Lengths 3..258 and distances 1..32768: the first value of each code and
// its extra bits (RFC 1951, 3.2.5).
constexpr std::array<uint16_t, 29> LEN_BASE = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> LEN_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> DIST_BASE = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                                33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                                1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr std::array<uint8_t, 30> DIST_EXTRA = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code lengths' code lengths are written.
constexpr std::array<uint8_t, LEN_CODES> LEN_ORDER = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The code of each length (index into LEN_BASE), and of each distance: up
// to 256 directly, beyond by its 128ths (every code past 256 spans a
// multiple of 128).
constexpr std::array<uint8_t, MAX_MATCH + 1> LENGTH_CODES = [] {
    // Entries 0 to 2 stay 0 and are not looked up, since matchTokens emits no match shorter than
    // MIN_MATCH.
    std::array<uint8_t, MAX_MATCH + 1> t{};
    // The code c carries over from one length to the next, as lengths rise and codes never fall.
    // Length 20 stops at c = 12, whose base is 19, and is later written as symbol 269 with the
    // extra value 1 in 2 bits.
    for (int l = MIN_MATCH, c = 0; l <= MAX_MATCH; ++l) {
        while (c + 1 < static_cast<int>(LEN_BASE.size()) && LEN_BASE[static_cast<std::size_t>(c + 1)] <= l) ++c;
        t[static_cast<std::size_t>(l)] = static_cast<uint8_t>(c);
    }
    return t;
}();
// The last code whose base does not exceed the distance. It runs only while the two tables below
// are built.
constexpr int distanceCodeSlow(int distance) {
    int c = 0;
    while (c + 1 < static_cast<int>(DIST_BASE.size()) && DIST_BASE[static_cast<std::size_t>(c + 1)] <= distance) ++c;
    return c;
}
constexpr std::array<uint8_t, 256> NEAR_CODES = [] {
    std::array<uint8_t, 256> t{};
    for (int d = 1; d <= 256; ++d) t[static_cast<std::size_t>(d - 1)] = static_cast<uint8_t>(distanceCodeSlow(d));
    return t;
}();
// Slot k stands for the distances k * 128 + 1 to k * 128 + 128, and its first distance gives the
// code for them all. Slots 0 and 1 stay unused because distances up to 256 go to NEAR_CODES.
constexpr std::array<uint8_t, 256> FAR_CODES = [] {
    std::array<uint8_t, 256> t{};
    for (int k = 2; k < 256; ++k) t[static_cast<std::size_t>(k)] = static_cast<uint8_t>(distanceCodeSlow(k * 128 + 1));
    return t;
}();

int lengthCode(int length) { return LENGTH_CODES[static_cast<std::size_t>(length)]; }
// Distance must be 1 to 32768. For 300, (300 - 1) >> 7 is 2, and slot 2 was filled from distance
// 257, giving code 16; the remaining 43 goes out as 7 extra bits.
int distanceCode(int distance) {
    return distance <= 256 ? NEAR_CODES[static_cast<std::size_t>(distance - 1)]
                           : FAR_CODES[static_cast<std::size_t>((distance - 1) >> 7)];
}

// A literal byte (distance 0) or a match.
struct Token {
    uint16_t length;  // the byte for a literal
    uint16_t distance;
};

// Packs bit fields into bytes, the first bit written landing in the lowest bit of a byte. It
// appends straight to the caller's string, which must outlive it and must not be appended to by
// others until flush has run.
class BitWriter {
public:
    explicit BitWriter(std::string& out) : out_(out) {}
    // `count` bits of `value`, least significant first.
    void put(uint32_t value, int count) {
        // Fewer than 8 bits are pending here, so a field always fits the 64-bit accumulator. The
        // value must have no bits set above `count`, or they would be mixed into the next field.
        acc_ |= uint64_t{value} << bits_;
        bits_ += count;
        while (bits_ >= 8) {
            out_.push_back(static_cast<char>(acc_ & 0xFF));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    // Pads the last partial byte with zero bits. Calling it between blocks would insert padding
    // that a reader takes for the next block's header.
    void flush() {
        if (bits_ > 0) out_.push_back(static_cast<char>(acc_ & 0xFF));
        acc_ = 0;
        bits_ = 0;
    }

private:
    std::string& out_;
    uint64_t acc_ = 0;
    int bits_ = 0;
};

// Huffman code lengths for `freq`, none above `limit`; symbols of frequency 0
// get length 0.  The leaves are sorted by weight and merged with the
// internal nodes, which come out in order of weight (two queues, no heap).
// A code that would run too deep is rebuilt from flattened frequencies,
// which keeps each length within its limit.
std::vector<uint8_t> codeLengths(std::vector<uint32_t> freq, int limit) {
    const std::size_t n = freq.size();
    std::vector<uint8_t> lengths(n, 0);
    std::vector<uint16_t> leaves;
    for (std::size_t s = 0; s < n; ++s) {
        if (freq[s] != 0) leaves.push_back(static_cast<uint16_t>(s));
    }
    const std::size_t m = leaves.size();
    // A lone symbol would sit at the root with depth 0, which means "unused", so it gets length 1
    // instead.
    if (m == 1) lengths[leaves[0]] = 1;
    if (m <= 1) return lengths;
    // Slots 0 to m - 1 are the sorted leaves and slots from m on the merged nodes; m leaves need m
    // - 1 merges, so 2 * m slots suffice.
    std::vector<uint64_t> weight(2 * m);
    std::vector<uint32_t> parent(2 * m), depth(2 * m);
    for (;;) {
        // Ties are broken by symbol number, so equal input gives equal output whatever order
        // std::sort leaves equal elements in.
        std::sort(leaves.begin(), leaves.end(), [&](uint16_t a, uint16_t b) {
            return freq[a] != freq[b] ? freq[a] < freq[b] : a < b;
        });
        for (std::size_t i = 0; i < m; ++i) weight[i] = freq[leaves[i]];
        std::size_t leaf = 0, inner = m, next = m;
        auto lightest = [&]() {
            // Takes the lighter front of the two queues. On a tie the leaf goes first, which
            // favours shallower trees; inner >= next means no merged node is waiting.
            if (leaf < m && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
            return inner++;
        };
        for (std::size_t k = 0; k + 1 < m; ++k) {
            const std::size_t a = lightest();
            const std::size_t b = lightest();
            weight[next] = weight[a] + weight[b];
            parent[a] = parent[b] = static_cast<uint32_t>(next);
            ++next;
        }
        // Parents come after their children: depths from the root down.
        depth[next - 1] = 0;
        int deepest = 0;
        for (std::size_t i = next - 1; i-- > 0;) {
            depth[i] = depth[parent[i]] + 1;
            if (i < m) deepest = std::max(deepest, static_cast<int>(depth[i]));
        }
        if (deepest <= limit) {
            for (std::size_t i = 0; i < m; ++i) lengths[leaves[i]] = static_cast<uint8_t>(depth[i]);
            return lengths;
        }
        // Halving rounds up, so a used symbol never falls to 0 and loses its code. Repeated passes
        // bring all weights to 1, where the tree is balanced: at most 9 deep for 286 symbols and 5
        // for 19, within the limits of 15 and 7, so the loop ends.
        for (uint32_t& f : freq) {
            if (f) f = (f + 1) / 2;
        }
    }
}

// Canonical codes of the lengths, bit-reversed for writing least significant
// bit first.
std::vector<uint16_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
    std::array<uint16_t, 16> count{};
    for (uint8_t l : lengths) {
        if (l) ++count[l];
    }
    std::array<uint16_t, 16> next{};
    uint16_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = static_cast<uint16_t>((code + count[static_cast<std::size_t>(bits - 1)]) << 1);
        next[static_cast<std::size_t>(bits)] = code;
    }
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const int l = lengths[s];
        if (l == 0) continue;
        uint16_t c = next[static_cast<std::size_t>(l)]++;
        uint16_t reversed = 0;
        for (int i = 0; i < l; ++i) {
            // Readers take a Huffman code from its top bit, while BitWriter sends the lowest bit
            // first, so 110 is stored as 011. Extra bits are plain numbers and are not reversed.
            reversed = static_cast<uint16_t>((reversed << 1) | (c & 1));
            c = static_cast<uint16_t>(c >> 1);
        }
        codes[s] = reversed;
    }
    return codes;
}

// One entry of the run-length coded code lengths: a length 0..15, or 16
// (repeat the last 3..6 times), 17 (3..10 zeros), 18 (11..138 zeros) with
// its extra value.
struct LengthRun {
    uint8_t symbol;
    uint8_t extra;
};

// A run of 140 zeros becomes symbol 18 with extra 127 (138 zeros) and two single zeros. A run of
// eight 5s becomes one 5, symbol 16 with extra 3 (six repeats) and one more 5.
std::vector<LengthRun> runLengths(const std::vector<uint8_t>& lengths) {
    std::vector<LengthRun> out;
    for (std::size_t i = 0; i < lengths.size();) {
        const uint8_t l = lengths[i];
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == l) ++run;
        i += run;
        if (l == 0) {
            while (run >= 11) {
                const std::size_t take = std::min<std::size_t>(run, 138);
                out.push_back({18, static_cast<uint8_t>(take - 11)});
                run -= take;
            }
            if (run >= 3) {
                out.push_back({17, static_cast<uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            // The length itself must come first, because symbol 16 repeats whatever length came
            // before it.
            out.push_back({l, 0});
            --run;
            while (run >= 3) {
                const std::size_t take = std::min<std::size_t>(run, 6);
                out.push_back({16, static_cast<uint8_t>(take - 3)});
                run -= take;
            }
        }
        for (; run > 0; --run) out.push_back({l, 0});
    }
    return out;
}

constexpr std::array<uint8_t, 3> RUN_EXTRA_BITS = {2, 3, 7};  // of 16, 17, 18

struct Codes {
    std::vector<uint8_t> litLengths, distLengths;
    std::vector<uint16_t> lit, dist;
};

Codes fixedCodes() {
    Codes c;
    // All 288 symbols are counted although 286 and 287 are never written: without them the 9-bit
    // codes would start at 396 instead of 400.
    c.litLengths.assign(288, 8);
    std::fill(c.litLengths.begin() + 144, c.litLengths.begin() + 256, 9);
    std::fill(c.litLengths.begin() + 256, c.litLengths.begin() + 280, 7);
    c.distLengths.assign(30, 5);
    c.lit = canonicalCodes(c.litLengths);
    c.dist = canonicalCodes(c.distLengths);
    return c;
}

// The bits of the tokens (and the end of block) under the given lengths.
uint64_t dataBits(const std::vector<uint32_t>& litFreq, const std::vector<uint32_t>& distFreq,
                  const std::vector<uint8_t>& litLengths, const std::vector<uint8_t>& distLengths) {
    uint64_t bits = 0;
    for (int s = 0; s < LIT_CODES; ++s) {
        bits += uint64_t{litFreq[static_cast<std::size_t>(s)]} *
                (litLengths[static_cast<std::size_t>(s)] + (s > 256 ? LEN_EXTRA[static_cast<std::size_t>(s - 257)] : 0));
    }
    for (int s = 0; s < DIST_CODES; ++s) {
        bits += uint64_t{distFreq[static_cast<std::size_t>(s)]} *
                (distLengths[static_cast<std::size_t>(s)] + DIST_EXTRA[static_cast<std::size_t>(s)]);
    }
    return bits;
}

// A match is written as length code, length extra bits, distance code, distance extra bits, in
// that order. Symbol 256 closes the block. Each symbol used must have a nonzero length in `c`.
void writeTokens(BitWriter& w, const Token* tokens, std::size_t count, const Codes& c) {
    for (std::size_t i = 0; i < count; ++i) {
        const Token t = tokens[i];
        if (t.distance == 0) {
            w.put(c.lit[t.length], c.litLengths[t.length]);
            continue;
        }
        const auto lc = static_cast<std::size_t>(lengthCode(t.length));
        w.put(c.lit[257 + lc], c.litLengths[257 + lc]);
        if (LEN_EXTRA[lc]) w.put(static_cast<uint32_t>(t.length - LEN_BASE[lc]), LEN_EXTRA[lc]);
        const auto dc = static_cast<std::size_t>(distanceCode(t.distance));
        w.put(c.dist[dc], c.distLengths[dc]);
        if (DIST_EXTRA[dc]) w.put(static_cast<uint32_t>(t.distance - DIST_BASE[dc]), DIST_EXTRA[dc]);
    }
    w.put(c.lit[256], c.litLengths[256]);
}

// One block of tokens, in its own codes or the fixed ones, whichever is shorter.
void writeBlock(BitWriter& w, const Token* tokens, std::size_t count, bool last) {
    std::vector<uint32_t> litFreq(LIT_CODES, 0), distFreq(DIST_CODES, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const Token t = tokens[i];
        if (t.distance == 0) {
            ++litFreq[t.length];
        } else {
            ++litFreq[static_cast<std::size_t>(257 + lengthCode(t.length))];
            ++distFreq[static_cast<std::size_t>(distanceCode(t.distance))];
        }
    }
    // Each block ends with exactly one of these, so symbol 256 always has a code.
    litFreq[256] = 1;
    // Every code complete (two symbols at least), as every reader accepts.
    for (std::vector<uint32_t>* f : {&litFreq, &distFreq}) {
        int used = static_cast<int>(std::count_if(f->begin(), f->end(), [](uint32_t v) { return v != 0; }));
        // Unused symbols are added from the lowest up: a block without matches gets distance codes
        // 0 and 1, and an empty block gets literal 0. They receive codes but are never written as
        // tokens.
        for (std::size_t s = 0; used < 2; ++s) {
            if ((*f)[s] == 0) {
                (*f)[s] = 1;
                ++used;
            }
        }
    }

    Codes own;
    own.litLengths = codeLengths(litFreq, 15);
    own.distLengths = codeLengths(distFreq, 15);
    std::size_t hlit = LIT_CODES, hdist = DIST_CODES;
    while (hlit > 257 && own.litLengths[hlit - 1] == 0) --hlit;
    while (hdist > 1 && own.distLengths[hdist - 1] == 0) --hdist;
    // Literal and distance lengths are run-length coded as one sequence, so a run may cross from
    // one to the other.
    std::vector<uint8_t> all(own.litLengths.begin(), own.litLengths.begin() + static_cast<std::ptrdiff_t>(hlit));
    all.insert(all.end(), own.distLengths.begin(), own.distLengths.begin() + static_cast<std::ptrdiff_t>(hdist));
    const std::vector<LengthRun> runs = runLengths(all);
    std::vector<uint32_t> runFreq(LEN_CODES, 0);
    for (const LengthRun& r : runs) ++runFreq[r.symbol];
    const std::vector<uint8_t> runLengthsOf = codeLengths(runFreq, 7);
    std::size_t hclen = LEN_CODES;
    while (hclen > 4 && runLengthsOf[LEN_ORDER[hclen - 1]] == 0) --hclen;

    // The 5, 5 and 4 are the header's count fields, followed by 3 bits for each code length sent.
    // The 3 bits of last flag and block type are left out, as both forms have them.
    uint64_t ownBits = 5 + 5 + 4 + 3 * hclen + dataBits(litFreq, distFreq, own.litLengths, own.distLengths);
    for (const LengthRun& r : runs) {
        ownBits += runLengthsOf[r.symbol] + (r.symbol >= 16 ? RUN_EXTRA_BITS[r.symbol - 16u] : 0);
    }
    static const Codes fixed = fixedCodes();
    const uint64_t fixedBits = dataBits(litFreq, distFreq, fixed.litLengths, fixed.distLengths);

    // On a tie the fixed codes win, which spares the reader building tables.
    if (fixedBits <= ownBits) {
        w.put(last ? 1 : 0, 1);
        w.put(1, 2);
        writeTokens(w, tokens, count, fixed);
        return;
    }
    own.lit = canonicalCodes(own.litLengths);
    own.dist = canonicalCodes(own.distLengths);
    const std::vector<uint16_t> runCodes = canonicalCodes(runLengthsOf);
    w.put(last ? 1 : 0, 1);
    w.put(2, 2);
    // The counts are stored less their minimum of 257, 1 and 4, which is why the trimming above
    // stops at those values.
    w.put(static_cast<uint32_t>(hlit - 257), 5);
    w.put(static_cast<uint32_t>(hdist - 1), 5);
    w.put(static_cast<uint32_t>(hclen - 4), 4);
    for (std::size_t i = 0; i < hclen; ++i) w.put(runLengthsOf[LEN_ORDER[i]], 3);
    for (const LengthRun& r : runs) {
        w.put(runCodes[r.symbol], runLengthsOf[r.symbol]);
        if (r.symbol >= 16) w.put(r.extra, RUN_EXTRA_BITS[r.symbol - 16u]);
    }
    writeTokens(w, tokens, count, own);
}

// Greedy LZ77 over a 32 KB window with hash chains of three-byte prefixes.
std::vector<Token> matchTokens(std::string_view text) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::vector<Token> tokens;
    tokens.reserve(n / 8 + 16);
    // The tables grow with the input up to their full size: a symbol's
    // picture is often a few kilobytes, and clearing 256 KB for it would
    // cost more than the matching.
    int hashBits = 8;
    while (hashBits < MOST_HASH_BITS && (std::size_t{1} << hashBits) < n) ++hashBits;
    // Up to 32768 bytes the window is at least as long as the input, so every earlier position
    // stays in reach. It is always a power of two, as the masks below require.
    const std::size_t window = std::min<std::size_t>(WINDOW, std::size_t{1} << hashBits);
    // Positions are kept plus one, so that the zeroed tables mean "none".
    const auto head = std::make_unique<uint32_t[]>(std::size_t{1} << hashBits);
    const auto prev = std::make_unique<uint32_t[]>(window);
    auto hashAt = [&](std::size_t i) {
        const uint32_t v = uint32_t{data[i]} | uint32_t{data[i + 1]} << 8 | uint32_t{data[i + 2]} << 16;
        // Keeps the top hashBits bits of the product. Different triples can share a hash, so
        // candidates are still compared byte by byte.
        return (v * 2654435761u) >> (32 - hashBits);
    };
    auto insert = [&](std::size_t i) {
        // The last two positions have no three bytes to hash; hashing them would read past the
        // end.
        if (i + MIN_MATCH > n) return;
        const uint32_t h = hashAt(i);
        // The old head becomes this position's link, so each chain runs from the newest position
        // to the oldest. The slot is shared with the position one window earlier, whose link is
        // lost.
        prev[i & (window - 1)] = head[h];
        head[h] = static_cast<uint32_t>(i + 1);
    };
    std::size_t i = 0;
    while (i < n) {
        int bestLength = 0;
        std::size_t bestDistance = 0;
        if (i + MIN_MATCH <= n) {
            const std::size_t most = std::min<std::size_t>(MAX_MATCH, n - i);
            uint32_t candidate = head[hashAt(i)];
            for (int chain = MAX_CHAIN; candidate > 0 && chain > 0; --chain) {
                const std::size_t c = candidate - 1;
                // Farther candidates are older still, and their links may already be overwritten,
                // so the walk ends here.
                if (i - c >= window) break;
                // A longer match must also agree at index bestLength, so this one byte rules out
                // most candidates cheaply. The index stays inside the text because reaching `most`
                // ends the search.
                if (data[c + static_cast<std::size_t>(bestLength)] == data[i + static_cast<std::size_t>(bestLength)] ||
                    bestLength == 0) {
                    std::size_t l = 0;
                    while (l < most && data[c + l] == data[i + l]) ++l;
                    // Strictly longer only, so among equal lengths the nearest candidate wins;
                    // smaller distances need no more extra bits.
                    if (static_cast<int>(l) > bestLength) {
                        bestLength = static_cast<int>(l);
                        bestDistance = i - c;
                        if (l == most) break;
                    }
                }
                const uint32_t next = prev[c & (window - 1)];
                // Links must lead strictly backwards, which guarantees that the walk cannot
                // circle.
                if (next >= candidate) break;
                candidate = next;
            }
        }
        if (bestLength >= MIN_MATCH) {
            tokens.push_back({static_cast<uint16_t>(bestLength), static_cast<uint16_t>(bestDistance)});
            // Every position covered by the match is entered, not just its start, so later matches
            // can begin inside it.
            for (std::size_t k = 0; k < static_cast<std::size_t>(bestLength); ++k) insert(i + k);
            i += static_cast<std::size_t>(bestLength);
        } else {
            tokens.push_back({data[i], 0});
            insert(i);
            ++i;
        }
    }
    return tokens;
}

// Sums are reduced modulo 65521. Empty data gives 1, and the single byte 97 gives a = 98, b = 98,
// so 0x00620062.
uint32_t adler32(std::string_view data) noexcept {
    uint32_t a = 1, b = 0;
    std::size_t i = 0;
    while (i < data.size()) {
        // 5552 bytes keep the sums below 2^32 before the reduction.
        const std::size_t end = std::min(data.size(), i + 5552);
        for (; i < end; ++i) {
            a += static_cast<unsigned char>(data[i]);
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return b << 16 | a;
}

}  // namespace

// Start with 0 and pass the previous result to continue: crc32(crc32(0, x), y) equals the checksum
// of x followed by y, since the inversion at the end is undone at the start of the next call.
// Empty data returns `crc` unchanged.
uint32_t crc32(uint32_t crc, std::string_view data) noexcept {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (const char ch : data) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string zlibCompress(std::string_view data) {
    std::string out;
    out.reserve(data.size() / 4 + 64);
    out.push_back(static_cast<char>(0x78));  // deflate, 32 KB window
    out.push_back(static_cast<char>(0x01));  // fastest-level flag; (0x78 << 8 | 0x01) % 31 == 0
    const std::vector<Token> tokens = matchTokens(data);
    BitWriter w(out);
    std::size_t at = 0;
    // Runs once even without tokens, because a stream needs a block marked last. Empty input gives
    // eight bytes: 78 01, the fixed block 03 00, and the checksum 00 00 00 01.
    do {
        const std::size_t count = std::min(BLOCK_TOKENS, tokens.size() - at);
        writeBlock(w, tokens.data() + at, count, at + count == tokens.size());
        at += count;
    } while (at < tokens.size());
    // The checksum must start on a whole byte, after the pending bits have been written out.
    w.flush();
    const uint32_t check = adler32(data);
    // Highest byte first, unlike the bit order of the blocks.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((check >> shift) & 0xFF));
    return out;
}

}  // namespace kestrin::wasm
