#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../layout/place_symbol.h"
#include "kestrin/core/error.h"
#include "kestrin/layout/bitmap.h"

namespace kestrin {
namespace {

// The 36 configurations in table order, from the layer rules.
struct Config {
    int index;
    int layers;
    bool compact;
    int size;
    int capacity;   // cells of the data layers
    int totalBits;  // whole codewords only
};

void PrintTo(const Config& c, std::ostream* os) {
    *os << "row " << c.index << ", " << c.size << "x" << c.size << (c.compact ? " compact" : "");
}

std::vector<Config> configurations() {
    std::vector<Config> rows;
    for (int index = 0; index < 36; ++index) {
        const bool compact = index == 0 || index == 2 || index == 4 || index == 6;
        const int layers = index < 8 ? index / 2 + 1 : index - 3;
        const int size = compact ? 11 + 4 * layers : 15 + 4 * layers + 2 * ((2 * layers + 6) / 15);
        const int capacity = ((compact ? 88 : 112) + 16 * layers) * layers;
        const int cw = layers <= 2 ? 6 : layers <= 8 ? 8 : layers <= 22 ? 10 : 12;
        rows.push_back({index, layers, compact, size, capacity, capacity / cw * cw});
    }
    return rows;
}

Bitstring randomBits(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text(n, '0');
    for (char& c : text) c = (rng() & 1u) ? '1' : '0';
    return Bitstring(text);
}

// A symbol with its fixed patterns and a mode message, ready for the data.
Bitmap core(int size, bool compact) {
    Bitmap bm;
    bm.initBitmap(size, size, compact);
    Bitstring mode = randomBits(compact ? 28 : 40, 7);
    bm.placeModeMessage(mode, compact);
    return bm;
}

// The placement cell by cell through the public members, as the layout
// rules state it; the library's placement must match it exactly.
void referencePlaceDominos(Bitmap& bm, Bitstring& bs, bool compact) {
    int p = compact ? 5 : 7;
    while (p + 2 <= -bm.MinY()) {
        int a = p + 1;
        if (a % 16 == 0) ++a;
        int b = a + 1;
        if (b % 16 == 0) ++b;
        const auto domino = [&](int pos, int ix, int iy, int ox, int oy) {
            if (!compact && pos % 16 == 0) return;
            bm.setBit(static_cast<int16_t>(ix), static_cast<int16_t>(iy), bs.getAndRemoveBitsFILO(1));
            bm.setBit(static_cast<int16_t>(ox), static_cast<int16_t>(oy), bs.getAndRemoveBitsFILO(1));
        };
        for (int x = -(a - 1); x <= b; ++x) domino(x, x, -a, x, -b);
        for (int y = -(a - 1); y <= b; ++y) domino(y, a, y, b, y);
        for (int x = a - 1; x >= -b; --x) domino(x, x, a, x, b);
        for (int y = a - 1; y >= -b; --y) domino(y, -a, y, -b, y);
        p = b;
    }
}

int16_t at(const Bitmap& bm, int x, int y) { return bm.getBit(static_cast<int16_t>(x), static_cast<int16_t>(y)); }

// Cells still free in `bm`, as (x, y) pairs.
std::vector<std::pair<int, int>> freeCells(const Bitmap& bm) {
    std::vector<std::pair<int, int>> cells;
    for (int y = bm.MinY(); y <= bm.MaxY(); ++y)
        for (int x = bm.MinX(); x <= bm.MaxX(); ++x)
            if (at(bm, x, y) == CELL_FREE) cells.push_back({x, y});
    return cells;
}

struct Landing {
    int bit;
    int x, y;
};

// Each listed bit, sent alone as a one among zeros, is the only dark data
// cell and lies where the table says.
void expectLandings(int size, bool compact, int streamBits, const std::vector<Landing>& landings) {
    const Bitmap base = core(size, compact);
    const auto data = freeCells(base);
    for (const Landing& l : landings) {
        Bitmap bm = base;
        std::string text(static_cast<std::size_t>(streamBits), '0');
        text[static_cast<std::size_t>(l.bit)] = '1';
        Bitstring bs(text);
        bm.placeDominos(bs, compact);
        int dark = 0;
        for (auto [x, y] : data) dark += at(bm, x, y) == CELL_DARK;
        EXPECT_EQ(dark, 1) << "bit " << l.bit;
        EXPECT_EQ(at(bm, l.x, l.y), CELL_DARK) << "bit " << l.bit << " expected at (" << l.x << ", " << l.y << ")";
    }
}

TEST(DataPlacement, Compact15WorkedExample) {
    expectLandings(15, true, 102,
                   {
                       // top side: the first three dominos, then the last
                       {101, -5, -6}, {100, -5, -7}, {99, -4, -6}, {98, -4, -7}, {97, -3, -6}, {96, -3, -7},
                       {77, 7, -6}, {76, 7, -7},
                       // right side
                       {75, 6, -5}, {74, 7, -5}, {51, 6, 7}, {50, 7, 7},
                       // bottom side
                       {49, 5, 6}, {48, 5, 7}, {25, -7, 6}, {24, -7, 7},
                       // left side
                       {23, -6, 5}, {22, -7, 5}, {1, -6, -6}, {0, -7, -6},
                   });
}

TEST(DataPlacement, StreamShorterThanTheLayersEndsWithLightCells) {
    Bitmap bm = core(15, true);
    Bitstring bs(std::string(102, '1'));
    bm.placeDominos(bs, true);
    EXPECT_TRUE(bs.empty());
    EXPECT_EQ(at(bm, -6, -6), CELL_DARK);
    EXPECT_EQ(at(bm, -7, -6), CELL_DARK);
    EXPECT_EQ(at(bm, -6, -7), CELL_LIGHT);
    EXPECT_EQ(at(bm, -7, -7), CELL_LIGHT);
}

TEST(DataPlacement, Full37WorkedExamplePassesOverGridLines) {
    expectLandings(37, false, 960,
                   {
                       {959, -7, -8}, {958, -7, -9},                   // layer 1, rings 8 and 9
                       {955, -5, -8},                                  // (-6) then x = -5
                       {255, -15, -17}, {254, -15, -18},               // layer 5, rings 17 and 18
                       {191, 17, -15},                                 // its right side
                   });
    // x = 0 and ring 16 are grid and keep their codes.
    Bitmap bm = core(37, false);
    Bitstring bs = randomBits(960, 3);
    bm.placeDominos(bs, false);
    EXPECT_EQ(at(bm, 0, -8), CELL_GRID_DARK);
    EXPECT_EQ(at(bm, 0, -9), CELL_GRID_LIGHT);
    EXPECT_EQ(at(bm, 5, -16), CELL_GRID_LIGHT);
    EXPECT_EQ(at(bm, 16, 16), CELL_GRID_DARK);
}

class AllConfigurations : public ::testing::TestWithParam<Config> {};

TEST_P(AllConfigurations, FillsEveryFreeCellExactlyOnce) {
    const Config c = GetParam();
    const Bitmap before = core(c.size, c.compact);
    const auto data = freeCells(before);
    ASSERT_EQ(static_cast<int>(data.size()), c.capacity);

    // One bit more than the layers hold: exactly `capacity` bits are taken,
    // one per write, and the free cells are exactly as many, so every write
    // went to its own free cell.
    Bitmap bm = before;
    Bitstring bs = randomBits(static_cast<std::size_t>(c.capacity) + 1, 11);
    const bool first = bs.bit(0);
    bm.placeDominos(bs, c.compact);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_EQ(bs.bit(0), first);
    EXPECT_TRUE(freeCells(bm).empty());
    for (int y = bm.MinY(); y <= bm.MaxY(); ++y) {
        for (int x = bm.MinX(); x <= bm.MaxX(); ++x) {
            if (at(before, x, y) != CELL_FREE) {
                ASSERT_EQ(at(bm, x, y), at(before, x, y)) << x << "," << y;
            }
            if (!c.compact && (x % 16 == 0 || y % 16 == 0)) {
                const int16_t v = at(bm, x, y);
                ASSERT_TRUE(v == CELL_GRID_LIGHT || v == CELL_GRID_DARK) << x << "," << y;
            }
        }
    }

    // Without that first bit the cells come out the same.
    Bitmap shorter = before;
    Bitstring rest = randomBits(static_cast<std::size_t>(c.capacity) + 1, 11);
    rest.dropFront(1);
    shorter.placeDominos(rest, c.compact);
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(shorter, bm);
}

TEST_P(AllConfigurations, RowTotalBitsLeaveNoCellFree) {
    const Config c = GetParam();
    Bitmap bm = core(c.size, c.compact);
    Bitstring bs(std::string(static_cast<std::size_t>(c.totalBits), '1'));
    bm.placeDominos(bs, c.compact);
    EXPECT_TRUE(bs.empty());
    EXPECT_TRUE(freeCells(bm).empty());
    // The cells past the start of the stream end the walk at the corner
    // (-b, -b) of the outermost layer and are light.
    const int half = c.size / 2;
    if (c.totalBits < c.capacity) {
        EXPECT_EQ(at(bm, -half, -half), CELL_LIGHT);
    }
    int light = 0;
    for (auto [x, y] : freeCells(core(c.size, c.compact))) light += at(bm, x, y) == CELL_LIGHT;
    EXPECT_EQ(light, c.capacity - c.totalBits);
}

TEST_P(AllConfigurations, EmptyStreamWritesLightEverywhere) {
    const Config c = GetParam();
    const Bitmap before = core(c.size, c.compact);
    Bitmap bm = before;
    Bitstring bs;
    bm.placeDominos(bs, c.compact);
    for (auto [x, y] : freeCells(before)) ASSERT_EQ(at(bm, x, y), CELL_LIGHT) << x << "," << y;
}

TEST_P(AllConfigurations, MatchesThePlainCellByCellPlacement) {
    const Config c = GetParam();
    const Bitmap before = core(c.size, c.compact);
    for (int extra : {-37, 0, 5}) {
        const std::size_t n = static_cast<std::size_t>(c.totalBits + extra);
        Bitmap fast = before;
        Bitmap plain = before;
        Bitstring a = randomBits(n, static_cast<unsigned>(c.index));
        Bitstring b = a;
        fast.placeDominos(a, c.compact);
        referencePlaceDominos(plain, b, c.compact);
        EXPECT_EQ(fast, plain) << "stream of " << n << " bits";
        EXPECT_EQ(a, b) << "stream of " << n << " bits";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, AllConfigurations, ::testing::ValuesIn(configurations()),
                         [](const auto& info) {
                             const Config& c = info.param;
                             return "Row" + std::to_string(c.index) + "_" + std::to_string(c.size) +
                                    (c.compact ? "Compact" : "Full");
                         });

// ---- the fast path against the reference routines ------------------------

// The 36 rows, then the Rune (14 x 14, compact, no data layers).
std::vector<Config> symbolShapes() {
    std::vector<Config> shapes = configurations();
    shapes.push_back({-1, 0, true, 14, 0, 0});
    return shapes;
}

unsigned codewordBitsOf(const Config& c) {
    return c.layers <= 2 ? 6u : c.layers <= 8 ? 8u : c.layers <= 22 ? 10u : 12u;
}

// A symbol's mode message and its codewords filling the row (random words).
struct Stages {
    Bitstring mode;
    std::vector<int16_t> words;
};

Stages stagesOf(const Config& c, unsigned seed) {
    const unsigned cw = codewordBitsOf(c);
    std::mt19937 rng(seed);
    Stages s{randomBits(c.compact ? 28 : 40, seed), std::vector<int16_t>(static_cast<std::size_t>(c.totalBits) / cw)};
    for (int16_t& w : s.words) w = static_cast<int16_t>(rng() & ((1u << cw) - 1u));
    return s;
}

// What the public members make of the same stages; the data placed by
// placeDominos, or by another placement of the same signature.
using DataPlacement = void (*)(Bitmap&, Bitstring&, bool);

void memberPlaceDominos(Bitmap& bm, Bitstring& bs, bool compact) { bm.placeDominos(bs, compact); }

Bitmap placedByTheMembers(const Config& c, const Stages& s, DataPlacement placeData = memberPlaceDominos) {
    Bitmap plain;
    plain.initBitmap(c.size, c.size, c.compact);
    Bitstring ring = s.mode;
    plain.placeModeMessage(ring, c.compact);
    Bitstring stream;
    for (int16_t w : s.words) stream.append(static_cast<uint16_t>(w), codewordBitsOf(c));
    placeData(plain, stream, c.compact);
    return plain;
}

Bitmap placedByTheFastPath(const Config& c, const Stages& s) {
    Bitmap placed;
    placeSymbol(placed, SymbolPlan{.size = c.size,
                                   .compact = c.compact,
                                   .modeMessage = s.mode,
                                   .codewords = s.words,
                                   .codewordBits = codewordBitsOf(c)});
    return placed;
}

class EverySymbolShape : public ::testing::TestWithParam<Config> {};

// The one fast path (kept blank matrix, ring table, codewords from the walk
// table or, for the smallest sizes, unrolled) gives the matrix of the public
// members, which the plain cell-by-cell placement above holds to the rules.
TEST_P(EverySymbolShape, PlaceSymbolMatchesThePublicMembers) {
    const Config c = GetParam();
    const Stages s = stagesOf(c, static_cast<unsigned>(c.index) + 100);
    Bitmap plain = placedByTheMembers(c, s);
    EXPECT_EQ(placedByTheFastPath(c, s), plain);

    // And the placement of the data is the one of the layout rules.
    if (c.index >= 0) {
        EXPECT_EQ(placedByTheMembers(c, s, referencePlaceDominos), plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EverySymbolShape, ::testing::ValuesIn(symbolShapes()),
                         [](const auto& info) {
                             const Config& c = info.param;
                             if (c.index < 0) return std::string("Rune");
                             return "Row" + std::to_string(c.index) + "_" + std::to_string(c.size) +
                                    (c.compact ? "Compact" : "Full");
                         });

// The per-size tables are made on first use by whichever thread comes
// first; every thread gets the matrix of the public members.
TEST(PlaceSymbol, ConcurrentFirstUseGivesTheSameMatrices) {
    const std::vector<Config> shapes = symbolShapes();
    std::vector<Stages> stages;
    std::vector<Bitmap> expected;
    for (const Config& c : shapes) {
        stages.push_back(stagesOf(c, static_cast<unsigned>(c.index) + 7));
        expected.push_back(placedByTheMembers(c, stages.back()));
    }
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < shapes.size(); ++k) {
                const std::size_t i = (k + t * 5) % shapes.size();  // threads start at different sizes
                if (!(placedByTheFastPath(shapes[i], stages[i]) == expected[i])) ++mismatches[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

// A stream shorter or longer than the walk, and a plan the tables do not
// cover, come out as the public members make them.
TEST(PlaceSymbol, ShortLongAndUncoveredPlansMatchThePublicMembers) {
    const Config row7 = configurations()[7];    // 31 x 31, 8-bit words
    const Config row0 = configurations()[0];    // 15 x 15, unrolled when full
    const Config row12 = configurations()[12];  // 53 x 53, 10-bit words
    const Config row26 = configurations()[26];  // 12-bit words
    for (const Config& c : {row7, row0, row12, row26}) {
        Stages s = stagesOf(c, 3);
        for (const int change : {-5, -1, 1, 3}) {
            Stages t = s;
            t.words.resize(static_cast<std::size_t>(static_cast<int>(s.words.size()) + change), 0x15);
            EXPECT_EQ(placedByTheFastPath(c, t), placedByTheMembers(c, t)) << c.size << " with " << change;
        }
    }
    // A mode message of another length, and a side beyond the largest symbol.
    Stages odd = stagesOf(row7, 4);
    odd.mode = randomBits(36, 4);
    EXPECT_EQ(placedByTheFastPath(row7, odd), placedByTheMembers(row7, odd));
    Config wide = row7;
    wide.size = 153;
    const Stages s = stagesOf(row7, 5);
    EXPECT_EQ(placedByTheFastPath(wide, s), placedByTheMembers(wide, s));
}

// Shapes outside the usual squares go through the checked path, which must
// agree with the plain placement, errors included.
TEST(DataPlacement, OtherShapesMatchThePlainPlacement) {
    {
        Bitmap fast;
        fast.initBitmap(19, 21, false);
        Bitmap plain = fast;
        Bitstring a = randomBits(200, 5);
        Bitstring b = a;
        fast.placeDominos(a, false);
        referencePlaceDominos(plain, b, false);
        EXPECT_EQ(fast, plain);
        EXPECT_EQ(a, b);
    }
    {
        // Rings 8 and 9 do not fit across a 17-wide matrix: the walk fails
        // at (9, -8) after 31 bits were taken.
        Bitmap fast;
        fast.initBitmap(17, 21, false);
        Bitmap plain = fast;
        Bitstring a = randomBits(200, 6);
        Bitstring b = a;
        try {
            fast.placeDominos(a, false);
            FAIL() << "no error raised";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Subscript);
        }
        EXPECT_THROW(referencePlaceDominos(plain, b, false), Error);
        EXPECT_EQ(fast, plain);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a.size(), 200u - 31u);
    }
}

TEST(DataPlacement, NothingToPlaceInsideTheRuneOrBeforeInit) {
    Bitmap rune;
    rune.initBitmap(14, 14, true);
    const Bitmap before = rune;
    Bitstring bs = randomBits(20, 1);
    rune.placeDominos(bs, true);
    EXPECT_EQ(rune, before);
    EXPECT_EQ(bs.size(), 20u);

    Bitmap empty;
    empty.placeDominos(bs, false);
    EXPECT_EQ(bs.size(), 20u);
}

// Outcome of one placement: the matrix, what is left of the stream, and
// whether it failed (some compact walks over large squares reach a ring
// beyond the edge).
struct Outcome {
    Bitmap bitmap;
    std::size_t left = 0;
    bool failed = false;
    bool operator==(const Outcome&) const = default;
};

template <typename Place>
Outcome placeOnce(int size, Place&& place) {
    Outcome o;
    o.bitmap.initBitmap(size, size, true);
    Bitstring bs = randomBits(static_cast<std::size_t>(size * size), 9);
    try {
        place(o.bitmap, bs);
    } catch (const Error&) {
        o.failed = true;
    }
    o.left = bs.size();
    return o;
}

TEST(DataPlacement, ConcurrentFirstUseGivesTheSameResult) {
    // Compact walks over large squares are not real symbols, so no other
    // test has used them yet.
    std::vector<int> sizes;
    for (int s = 101; s <= 151; s += 2) sizes.push_back(s);
    std::vector<Outcome> expected;
    for (int s : sizes) {
        expected.push_back(placeOnce(s, [](Bitmap& bm, Bitstring& bs) { referencePlaceDominos(bm, bs, true); }));
    }
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                const Outcome o = placeOnce(sizes[i], [](Bitmap& bm, Bitstring& bs) { bm.placeDominos(bs, true); });
                if (!(o == expected[i])) ++mismatches[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
    int failures = 0;
    for (const Outcome& o : expected) failures += o.failed;
    EXPECT_GT(failures, 0);                                // both kinds of walk are exercised
    EXPECT_LT(failures, static_cast<int>(sizes.size()));
}

}  // namespace
}  // namespace kestrin
