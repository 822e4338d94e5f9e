// The fast path of the layout: a copy of the size's blank matrix, the mode
// message into the ring's cells, the codewords into the data walk's cells.
#include "place_symbol.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "size_cache.h"
#include "walks.h"

namespace kestrin {

namespace {

// ---- the mode message --------------------------------------------------------

// The cell values of a 4-bit group, first bit highest.
struct NibbleCells {
    std::array<std::array<int16_t, 4>, 16> of{};
    constexpr NibbleCells() {
        for (std::size_t v = 0; v < 16; ++v)
            for (std::size_t b = 0; b < 4; ++b) of[v][b] = static_cast<int16_t>((v >> (3 - b)) & 1u);
    }
};

// Ring cell i takes bit N-1-i of word (the mode message, first bit highest).
template <std::size_t N>
void placeRing(const uint32_t* ring, uint64_t word, int16_t* cells) {
    static constexpr NibbleCells table{};
    static_assert(N % 4 == 0);
    for (std::size_t i = 0; i < N; i += 4) {
        const std::array<int16_t, 4>& v = table.of[(word >> (N - 4 - i)) & 15u];
        for (std::size_t b = 0; b < 4; ++b) cells[ring[i + b]] = v[b];
    }
}

// The 28 or 40 bits of the mode message into the ring's cells.
void writeModeMessage(const std::vector<uint32_t>& ring, const Bitstring& mode, int16_t* cells) {
    const std::size_t n = ring.size();
    if (n == 28) {
        placeRing<28>(ring.data(), mode.peek(0, 28), cells);
    } else {
        placeRing<40>(ring.data(), (uint64_t{mode.peek(0, 32)} << 8) | mode.peek(32, 8), cells);
    }
}

// ---- the codewords -------------------------------------------------------------

// The cell values of every codeword of Bits bits, least significant bit
// first, for the small codeword sizes: a bit is then one load and one store.
template <unsigned Bits>
struct WordCells {
    std::array<std::array<int16_t, Bits>, std::size_t{1} << Bits> of{};
    constexpr WordCells() {
        for (std::size_t w = 0; w < of.size(); ++w)
            for (unsigned b = 0; b < Bits; ++b) of[w][b] = static_cast<int16_t>((w >> b) & 1u);
    }
};

// Writes the bits of words, read from the back of their stream, into the
// cells of the walk: cell k takes bit k % Bits (from the least significant)
// of word count - 1 - k / Bits.  Returns the cells written.
template <unsigned Bits>
std::size_t placeWordsOf(std::span<const int16_t> words, const uint32_t* cell, std::size_t cells, int16_t* out) {
    std::size_t k = 0;
    std::size_t i = words.size();
    // The words that fit whole, in one counted loop: then either none is
    // left or the walk ends inside the next one.
    if constexpr (Bits <= 8) {
        static constexpr WordCells<Bits> table{};
        constexpr uint32_t kMask = (1u << Bits) - 1u;
        const std::size_t whole = std::min(i, cells / Bits);
        const int16_t* w = words.data() + i;
        const uint32_t* at = cell;
        for (std::size_t q = 0; q < whole; ++q, at += Bits) {
            const std::array<int16_t, Bits>& v = table.of[static_cast<uint16_t>(*--w) & kMask];
            for (unsigned b = 0; b < Bits; ++b) out[at[b]] = v[b];
        }
        i -= whole;
        k = whole * Bits;
    } else {
        // Wider codewords: the same counted loop, each bit shifted out.
        const std::size_t whole = std::min(i, cells / Bits);
        const int16_t* w = words.data() + i;
        const uint32_t* at = cell;
        for (std::size_t q = 0; q < whole; ++q, at += Bits) {
            const auto v = static_cast<uint32_t>(static_cast<uint16_t>(*--w));
            for (unsigned b = 0; b < Bits; ++b) out[at[b]] = static_cast<int16_t>((v >> b) & 1u);
        }
        i -= whole;
        k = whole * Bits;
    }
    if (i > 0) {  // the walk ends inside this word
        const auto w = static_cast<uint32_t>(static_cast<uint16_t>(words[i - 1]));
        for (unsigned b = 0; k < cells; ++b, ++k) out[cell[k]] = static_cast<int16_t>((w >> b) & 1u);
    }
    return k;
}

// placeWordsOf for any codeword size `bits`.
std::size_t placeWords(std::span<const int16_t> words, unsigned bits, const uint32_t* cell, std::size_t cells,
                       int16_t* out) {
    switch (bits) {
        case 6: return placeWordsOf<6>(words, cell, cells, out);
        case 8: return placeWordsOf<8>(words, cell, cells, out);
        case 10: return placeWordsOf<10>(words, cell, cells, out);
        case 12: return placeWordsOf<12>(words, cell, cells, out);
        default: break;
    }
    std::size_t k = 0;
    for (std::size_t i = words.size(); i > 0 && k < cells; --i) {
        const auto w = static_cast<uint32_t>(static_cast<uint16_t>(words[i - 1]));
        for (unsigned b = 0; b < bits && k < cells; ++b, ++k) out[cell[k]] = static_cast<int16_t>((w >> b) & 1u);
    }
    return k;
}

// ---- unrolled placement for the smallest symbols ----------------------------
//
// For the matrices of 15 x 15 and 19 x 19 the walk is computed at compile
// time, so that placing a codeword is a table load and a store per bit with
// the cell index a constant of the code.

template <int32_t Size, bool Compact>
constexpr std::size_t walkLength() {
    std::size_t n = 0;
    walkDataLayers((Size - 1) / 2, Compact, [&](int32_t, int32_t) { ++n; });
    return n;
}

template <int32_t Size, bool Compact>
constexpr std::array<uint16_t, walkLength<Size, Compact>()> fixedWalk() {
    std::array<uint16_t, walkLength<Size, Compact>()> cells{};
    constexpr int32_t kMin = -(Size - 1) / 2;  // MinX and MinY of an odd size
    std::size_t k = 0;
    walkDataLayers(-kMin, Compact, [&](int32_t x, int32_t y) {
        cells[k++] = static_cast<uint16_t>((y - kMin) * Size + (x - kMin));
    });
    return cells;
}

template <int32_t Size, bool Compact, unsigned Bits>
struct FixedPlacement {
    static constexpr auto kWalk = fixedWalk<Size, Compact>();
    static constexpr std::size_t kWords = kWalk.size() / Bits;  // the rest of the walk stays as it is
    static constexpr WordCells<Bits> kTable{};

    // words holds exactly kWords codewords.
    static void place(const int16_t* words, int16_t* out) {
        [&]<std::size_t... Q>(std::index_sequence<Q...>) { (placeWord<Q>(words, out), ...); }
        (std::make_index_sequence<kWords>{});
    }

    template <std::size_t Q>
    static void placeWord(const int16_t* words, int16_t* out) {
        const std::array<int16_t, Bits>& v = kTable.of[static_cast<uint16_t>(words[kWords - 1 - Q]) & ((1u << Bits) - 1u)];
        [&]<std::size_t... B>(std::index_sequence<B...>) { ((out[kWalk[Q * Bits + B]] = v[B]), ...); }
        (std::make_index_sequence<Bits>{});
    }
};

// The unrolled placement where it covers the symbol (the smallest sizes,
// with `words` filling the walk; its last cells, fewer than a codeword, stay
// as they are); false, with nothing written, elsewhere.
bool placeWordsUnrolled(int32_t size, bool compact, std::span<const int16_t> words, unsigned bits, int16_t* out) {
    const auto fits = [&](std::size_t count) { return words.size() == count; };
    if (bits != 6) return false;
    if (size == 15 && compact && fits(FixedPlacement<15, true, 6>::kWords)) {
        FixedPlacement<15, true, 6>::place(words.data(), out);
        return true;
    }
    if (size == 19 && compact && fits(FixedPlacement<19, true, 6>::kWords)) {
        FixedPlacement<19, true, 6>::place(words.data(), out);
        return true;
    }
    if (size == 19 && !compact && fits(FixedPlacement<19, false, 6>::kWords)) {
        FixedPlacement<19, false, 6>::place(words.data(), out);
        return true;
    }
    return false;
}

// ---- shapes the tables do not cover -----------------------------------------

void placeByReference(Bitmap& bitmap, const SymbolPlan& plan) {
    bitmap.initBitmap(plan.size, plan.size, plan.compact);
    Bitstring mode = plan.modeMessage;
    bitmap.placeModeMessage(mode, plan.compact);
    Bitstring stream;
    stream.reserve(plan.codewords.size() * plan.codewordBits);
    for (const int16_t w : plan.codewords) stream.append(static_cast<uint16_t>(w), plan.codewordBits);
    bitmap.placeDominos(stream, plan.compact);
}

}  // namespace

void placeSymbol(Bitmap& bitmap, const SymbolPlan& plan) {
    const SizeTables* t = sizeTables(plan.size, plan.compact);
    if (t == nullptr || t->ring.size() != plan.modeMessage.size() || plan.codewordBits > 16) {
        placeByReference(bitmap, plan);
        return;
    }
    bitmap = t->blank;
    int16_t* cells = cellsOf(bitmap);
    writeModeMessage(t->ring, plan.modeMessage, cells);
    // Cells past the end of the stream stay light.
    if (!placeWordsUnrolled(plan.size, plan.compact, plan.codewords, plan.codewordBits, cells)) {
        placeWords(plan.codewords, plan.codewordBits, t->walk.data(), t->walk.size(), cells);
    }
}

}  // namespace kestrin
