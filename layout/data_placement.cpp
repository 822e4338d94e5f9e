// Data layer placement: dominos of two bits, layer by layer from the inside
// out, taking the stream from its back (ISO/IEC 24778 data layout read in
// reverse).
//
// The walk depends only on the matrix size and the compact flag, so for the
// usual square sizes the matrix indices of the walk are computed once and
// kept; placing a symbol is then a run of direct writes fed by 32-bit reads
// of the packed stream.
#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "bitmap_access.h"
#include "kestrin/core/error.h"
#include "kestrin/layout/bitmap.h"

namespace kestrin {

namespace {

// Calls visit(x, y) for every data cell in placement order: at each
// position the inner cell, then the outer cell.  maxRing is -MinY.
template <typename Visit>
constexpr void walkDataLayers(int32_t maxRing, bool compact, Visit&& visit) {
    const auto nextRing = [](int32_t ring) {
        ++ring;
        if (ring % 16 == 0) ++ring;  // reference grid line
        return ring;
    };
    // Full-range symbols skip the positions on grid lines (0 included).
    const auto skipped = [compact](int32_t pos) { return !compact && pos % 16 == 0; };

    int32_t p = compact ? 5 : 7;
    while (p + 2 <= maxRing) {
        const int32_t a = nextRing(p);
        const int32_t b = nextRing(a);
        for (int32_t x = -(a - 1); x <= b; ++x) {  // top, x rising
            if (skipped(x)) continue;
            visit(x, -a);
            visit(x, -b);
        }
        for (int32_t y = -(a - 1); y <= b; ++y) {  // right, y rising
            if (skipped(y)) continue;
            visit(a, y);
            visit(b, y);
        }
        for (int32_t x = a - 1; x >= -b; --x) {  // bottom, x falling
            if (skipped(x)) continue;
            visit(x, a);
            visit(x, b);
        }
        for (int32_t y = a - 1; y >= -b; --y) {  // left, y falling
            if (skipped(y)) continue;
            visit(-a, y);
            visit(-b, y);
        }
        p = b;
    }
}

// Largest square size whose walk is kept (the largest symbol).
constexpr int32_t kMaxCachedSize = 151;

struct CachedWalk {
    std::once_flag once;
    bool inBounds = false;        // every cell of the walk lies in the matrix
    std::vector<uint32_t> cells;  // matrix indices in placement order
};

// The walk of a square size-by-size matrix (bounds as initBitmap sets
// them), built on first use; nullptr when some cell of the walk falls
// outside the matrix, which the checked path handles.
const std::vector<uint32_t>* cachedWalk(int32_t size, int16_t minX, int16_t minY, bool compact) {
    static std::array<CachedWalk, 2 * (kMaxCachedSize + 1)> cache;
    CachedWalk& entry = cache[static_cast<std::size_t>(size) * 2 + (compact ? 1 : 0)];
    std::call_once(entry.once, [&] {
        bool ok = true;
        std::vector<uint32_t> cells;
        walkDataLayers(-int32_t{minY}, compact, [&](int32_t x, int32_t y) {
            const int32_t column = x - minX;
            const int32_t row = y - minY;
            if (column < 0 || column >= size || row < 0 || row >= size) {
                ok = false;
                return;
            }
            cells.push_back(static_cast<uint32_t>(row * size + column));
        });
        entry.inBounds = ok;
        if (ok) entry.cells = std::move(cells);
    });
    return entry.inBounds ? &entry.cells : nullptr;
}

}  // namespace

void Bitmap::placeDominos(Bitstring& bs, bool compact) {
    const std::size_t n = bs.size();

    const std::vector<uint32_t>* walk = nullptr;
    if (width_ == height_ && width_ <= kMaxCachedSize) walk = cachedWalk(width_, minX_, minY_, compact);

    if (walk != nullptr) {
        // Walk cell k takes bit n - 1 - k of the stream; past the start of
        // the stream the cells are light.
        const std::size_t total = walk->size();
        const std::size_t used = n < total ? n : total;
        const uint32_t* cell = walk->data();
        int16_t* out = cells_.data();
        std::size_t k = 0;
        for (; k + 32 <= used; k += 32) {
            const uint32_t v = bs.peek(n - k - 32, 32);  // LSB is bit n - 1 - k
            for (unsigned j = 0; j < 32; ++j) out[cell[k + j]] = static_cast<int16_t>((v >> j) & 1u);
        }
        if (k < used) {
            const unsigned rest = static_cast<unsigned>(used - k);
            const uint32_t v = bs.peek(n - k - rest, rest);
            for (unsigned j = 0; j < rest; ++j) out[cell[k + j]] = static_cast<int16_t>((v >> j) & 1u);
        }
        for (k = used; k < total; ++k) out[cell[k]] = CELL_LIGHT;
        bs.dropBack(used);
        return;
    }

    // Checked path (other shapes and sizes): the same walk cell by cell.  A
    // cell outside the matrix fails after its bit was taken, like a write
    // through setBit; the cells written before stay written.
    std::size_t k = 0;
    walkDataLayers(-int32_t{minY_}, compact, [&](int32_t x, int32_t y) {
        const bool one = k < n && bs.bit(n - 1 - k);
        ++k;
        std::size_t index = 0;
        try {
            index = indexOf(static_cast<int16_t>(x), static_cast<int16_t>(y));
        } catch (...) {
            bs.dropBack(k < n ? k : n);
            throw;
        }
        cells_[index] = one ? CELL_DARK : CELL_LIGHT;
    });
    bs.dropBack(k < n ? k : n);
}

}  // namespace kestrin

namespace kestrin {

namespace {

// Writes the bits of words, read from the back of their stream, into the
// cells of the walk: cell k takes bit k % bits (from the least significant)
// of word count - 1 - k / bits.  Returns the cells written.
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

template <unsigned Bits>
std::size_t placeWordsOf(std::span<const int16_t> words, const uint32_t* cell, std::size_t cells, int16_t* out) {
    std::size_t k = 0;
    std::size_t i = words.size();
    if constexpr (Bits <= 8) {
        static constexpr WordCells<Bits> table{};
        constexpr uint32_t kMask = (1u << Bits) - 1u;
        // The words that fit whole: one counted loop.
        const std::size_t whole = std::min(i, cells / Bits);
        const int16_t* w = words.data() + i;
        const uint32_t* at = cell;
        for (std::size_t q = 0; q < whole; ++q, at += Bits) {
            const std::array<int16_t, Bits>& v = table.of[static_cast<uint16_t>(*--w) & kMask];
            for (unsigned b = 0; b < Bits; ++b) out[at[b]] = v[b];
        }
        i -= whole;
        k = whole * Bits;
    }
    for (; i > 0 && k + Bits <= cells; --i, k += Bits) {
        const auto w = static_cast<uint32_t>(static_cast<uint16_t>(words[i - 1]));
        for (unsigned b = 0; b < Bits; ++b) out[cell[k + b]] = static_cast<int16_t>((w >> b) & 1u);
    }
    if (i > 0) {  // the walk ends inside this word
        const auto w = static_cast<uint32_t>(static_cast<uint16_t>(words[i - 1]));
        for (unsigned b = 0; k < cells; ++b, ++k) out[cell[k]] = static_cast<int16_t>((w >> b) & 1u);
    }
    return k;
}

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

}  // namespace

bool BitmapAccess::writeCodewordsUnrolled(int32_t size, bool compact, std::span<const int16_t> words, unsigned bits,
                                          int16_t* out) {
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

const std::vector<uint32_t>* BitmapAccess::dataWalk(int32_t size, int16_t minX, int16_t minY, bool compact) {
    if (size < 0 || size > kMaxCachedSize) return nullptr;
    return cachedWalk(size, minX, minY, compact);
}

std::size_t BitmapAccess::writeCodewords(std::span<const int16_t> words, unsigned bits, const uint32_t* cell,
                                         std::size_t cells, int16_t* out) {
    return placeWords(words, bits, cell, cells, out);
}

void BitmapAccess::placeCodewords(Bitmap& bm, std::span<const int16_t> words, unsigned bits, bool compact) {
    const std::vector<uint32_t>* walk = nullptr;
    if (bm.width_ == bm.height_ && bm.width_ <= kMaxCachedSize) walk = cachedWalk(bm.width_, bm.minX_, bm.minY_, compact);
    if (walk == nullptr) {
        Bitstring stream;
        stream.reserve(words.size() * bits);
        for (int16_t w : words) stream.append(static_cast<uint16_t>(w), bits);
        bm.placeDominos(stream, compact);
        return;
    }
    const std::size_t used = placeWords(words, bits, walk->data(), walk->size(), bm.cells_.data());
    for (std::size_t k = used; k < walk->size(); ++k) bm.cells_[(*walk)[k]] = CELL_LIGHT;
}

}  // namespace kestrin
