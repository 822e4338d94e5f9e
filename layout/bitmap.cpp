#include "kestrin/layout/bitmap.h"

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap_access.h"
#include "kestrin/core/error.h"

namespace kestrin {

namespace {

// Nearest integer, halves to the even neighbour, whatever the floating-point
// environment's rounding mode is.
int16_t roundHalfEven(double v) {
    const double down = std::floor(v);
    const double diff = v - down;
    double r = down;
    if (diff > 0.5) {
        r = down + 1.0;
    } else if (diff == 0.5) {
        r = std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
    }
    return static_cast<int16_t>(r);
}

void checkSize(const char* what, int32_t v) {
    if (v < 0 || v > 32767) {
        throwError(ErrorKind::InvalidArgument, std::string("invalid argument: initBitmap ") + what +
                                                   " must be 0..32767, got " + std::to_string(v));
    }
}

// Largest square size whose fixed patterns are kept (the largest symbol).
constexpr int32_t kMaxTemplateSize = 151;

struct Template {
    std::once_flag once;
    bool ok = false;                // the patterns fit the matrix
    std::unique_ptr<Bitmap> made;   // the matrix right after initBitmap
    std::once_flag ringOnce;
    bool ringOk = false;
    std::vector<uint32_t> ring;     // the mode message's cells in `made`
    std::atomic<bool> blankMade{false};  // blankOk and what it guards are final
    bool blankOk = false;
    std::unique_ptr<Bitmap> blank;  // `made` with the ring and the data cells light
    const std::vector<uint32_t>* walk = nullptr;  // the data cells
};

Template& templateOf(int32_t size, bool compact) {
    static std::array<Template, 2 * (kMaxTemplateSize + 1)> cache;
    return cache[static_cast<std::size_t>(size) * 2 + (compact ? 1 : 0)];
}

}  // namespace

void Bitmap::initBitmap(int32_t w, int32_t h, bool compact) {
    checkSize("width", w);
    checkSize("height", h);

    // Square matrices up to the largest symbol: the finished matrix of the
    // size is made once, by the code below, and copied.
    if (w == h && w <= kMaxTemplateSize) {
        Template& t = templateOf(w, compact);
        std::call_once(t.once, [&] {
            try {
                auto made = std::make_unique<Bitmap>();
                made->drawPatterns(w, h, compact);
                t.made = std::move(made);
                t.ok = true;
            } catch (const Error&) {
                // Too small for the patterns: the direct path below raises
                // the error.
            }
        });
        if (t.ok) {
            *this = *t.made;
            return;
        }
    }
    drawPatterns(w, h, compact);
}

const std::vector<uint32_t>* BitmapAccess::modeRing(int32_t size, bool compact) {
    if (size < 0 || size > kMaxTemplateSize) return nullptr;
    // initBitmap of this size has run before on this thread, so the
    // template's once-flag has completed and `ok` may be read.
    Template& t = templateOf(size, compact);
    if (!t.ok) return nullptr;
    std::call_once(t.ringOnce, [&] {
        Bitmap copy = *t.made;
        Bitstring bits;
        bits.append(0, 20);
        bits.append(0, compact ? 8 : 20);
        std::size_t taken = 0;
        try {
            modeMessageWalk(copy, bits, compact, taken, &t.ring);
        } catch (const Error&) {
            return;
        }
        t.ringOk = true;
    });
    return t.ringOk ? &t.ring : nullptr;
}

namespace {

// Ring cell i takes bit N-1-i of word (the mode message, first bit highest).
// The cell values of a 4-bit group, first bit highest.
struct NibbleCells {
    std::array<std::array<int16_t, 4>, 16> of{};
    constexpr NibbleCells() {
        for (std::size_t v = 0; v < 16; ++v)
            for (std::size_t b = 0; b < 4; ++b) of[v][b] = static_cast<int16_t>((v >> (3 - b)) & 1u);
    }
};

template <std::size_t N>
void placeRing(const uint32_t* ring, uint64_t word, int16_t* cells) {
    static constexpr NibbleCells table{};
    static_assert(N % 4 == 0);
    for (std::size_t i = 0; i < N; i += 4) {
        const std::array<int16_t, 4>& v = table.of[(word >> (N - 4 - i)) & 15u];
        for (std::size_t b = 0; b < 4; ++b) cells[ring[i + b]] = v[b];
    }
}

}  // namespace

bool BitmapAccess::paintSymbol(Bitmap& bitmap, int32_t size, bool compact, const Bitstring& mode,
                               std::span<const int16_t> words, unsigned bits) {
    if (size < 0 || size > kMaxTemplateSize || (bits != 6 && bits != 8 && bits != 10 && bits != 12)) return false;
    Template& t = templateOf(size, compact);
    // A plain acquire load on the path taken every time (std::call_once
    // costs a good share of a small symbol).
    if (!t.blankMade.load(std::memory_order_acquire)) {
        static std::mutex building;
        std::lock_guard<std::mutex> lock(building);
        if (!t.blankMade.load(std::memory_order_relaxed)) {
            [&] {
                Bitmap probe;
                try {
                    probe.initBitmap(size, size, compact);  // makes `made`
                } catch (const Error&) {
                    return;
                }
                const std::vector<uint32_t>* ring = modeRing(size, compact);
                const std::vector<uint32_t>* walk = dataWalk(size, t.made->minX_, t.made->minY_, compact);
                if (ring == nullptr || walk == nullptr) return;
                auto blank = std::make_unique<Bitmap>(*t.made);
                for (const uint32_t c : *ring) blank->cells_[c] = CELL_LIGHT;
                // The blank stands for the matrix placement starts from only
                // when no cell belongs to both the mode message and the data.
                for (const uint32_t c : *walk) {
                    if (blank->cells_[c] == CELL_LIGHT) return;
                    blank->cells_[c] = CELL_LIGHT;
                }
                t.blank = std::move(blank);
                t.walk = walk;
                t.blankOk = true;
            }();
            t.blankMade.store(true, std::memory_order_release);
        }
    }
    if (!t.blankOk || t.ring.size() != mode.size()) return false;

    bitmap = *t.blank;
    int16_t* cells = bitmap.cells_.data();
    const std::size_t n = t.ring.size();  // 28 or 40
    const uint64_t word = n > 32
                              ? (uint64_t{mode.peek(0, 32)} << (n - 32)) | mode.peek(32, static_cast<unsigned>(n - 32))
                              : mode.peek(0, static_cast<unsigned>(n));
    if (n == 28) {
        placeRing<28>(t.ring.data(), word, cells);
    } else if (n == 40) {
        placeRing<40>(t.ring.data(), word, cells);
    } else {
        for (std::size_t i = 0; i < n; ++i) cells[t.ring[i]] = static_cast<int16_t>((word >> (n - 1 - i)) & 1u);
    }
    // Cells past the end of the stream stay light.
    if (!writeCodewordsUnrolled(size, compact, words, bits, cells)) {
        writeCodewords(words, bits, t.walk->data(), t.walk->size(), cells);
    }
    return true;
}

void Bitmap::setBounds(int32_t w, int32_t h, bool compact) {
    compact_ = compact;
    width_ = w;
    height_ = h;
    // The cells start as CELL_FREE; this also discards any earlier matrix.
    cells_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), CELL_FREE);

    // -(n - 1) / 2 .. (n - 1) / 2: exact for odd sizes; for even ones the
    // halves go to the even neighbour (14 gives -6 .. 6 in a 14-cell matrix).
    minY_ = roundHalfEven(-(h - 1) / 2.0);
    minX_ = roundHalfEven(-(w - 1) / 2.0);
    maxY_ = roundHalfEven((h - 1) / 2.0);
    maxX_ = roundHalfEven((w - 1) / 2.0);
}

void Bitmap::drawPatterns(int32_t w, int32_t h, bool compact) {
    setBounds(w, h, compact);
    addFinder();
    addOrientationBits();
    if (!compact_) addGrids();
}

std::size_t Bitmap::indexOf(int16_t x, int16_t y) const {
    const int32_t column = int32_t{x} - minX_;
    const int32_t row = int32_t{y} - minY_;
    if (column < 0 || column >= width_ || row < 0 || row >= height_) {
        throwError(ErrorKind::Subscript,
                   "subscript out of range: cell (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") has matrix index (" + std::to_string(column) + ", " + std::to_string(row) +
                       "), outside the " + std::to_string(width_) + " x " + std::to_string(height_) +
                       " matrix");
    }
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(column);
}

void Bitmap::setBit(int16_t x, int16_t y, int16_t value) { cells_[indexOf(x, y)] = value; }

int16_t Bitmap::getBit(int16_t x, int16_t y) const { return cells_[indexOf(x, y)]; }

}  // namespace kestrin
