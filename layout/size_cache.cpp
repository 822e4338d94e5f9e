#include "size_cache.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "kestrin/core/bitstring.h"
#include "kestrin/core/error.h"
#include "kestrin/core/symbol_side.h"
#include "walks.h"

namespace kestrin {

namespace {

std::unique_ptr<SizeTables> build(int32_t size, bool compact) {
    auto t = std::make_unique<SizeTables>();
    try {
        t->blank.initBitmap(size, size, compact);
        // The ring's cells, recorded while a message of the usual length is
        // walked over a copy.
        Bitmap copy = t->blank;
        Bitstring zeros;
        zeros.append(0, 20);
        zeros.append(0, compact ? 8 : 20);
        std::size_t taken = 0;
        walkModeMessage(copy, zeros, compact, taken, &t->ring);
    } catch (const Error&) {
        return nullptr;  // too small for the patterns or the ring
    }
    bool inside = true;
    const int32_t minX = t->blank.MinX();
    const int32_t minY = t->blank.MinY();
    walkDataLayers(-minY, compact, [&](int32_t x, int32_t y) {
        const int32_t column = x - minX;
        const int32_t row = y - minY;
        if (column < 0 || column >= size || row < 0 || row >= size) {
            inside = false;
            return;
        }
        t->walk.push_back(static_cast<uint32_t>(row * size + column));
    });
    if (!inside) return nullptr;

    int16_t* cells = cellsOf(t->blank);
    for (const uint32_t c : t->ring) cells[c] = CELL_LIGHT;
    // The blank stands for the matrix placement starts from only when every
    // data cell is still free: no pattern, ring cell or earlier data cell
    // holds it.
    for (const uint32_t c : t->walk) {
        if (cells[c] != CELL_FREE) return nullptr;
        cells[c] = CELL_LIGHT;
    }
    return t;
}

struct Slot {
    std::atomic<bool> made{false};  // `tables` is final
    const SizeTables* tables = nullptr;
    std::unique_ptr<SizeTables> owned;
};

}  // namespace

const SizeTables* sizeTables(int32_t size, bool compact) {
    if (size < 0 || size > kLargestSymbolSide) return nullptr;
    static std::array<Slot, 2 * (kLargestSymbolSide + 1)> slots;
    Slot& slot = slots[static_cast<std::size_t>(size) * 2 + (compact ? 1 : 0)];
    // A plain acquire load on the path taken every time (std::call_once
    // costs a good share of a small symbol).
    if (!slot.made.load(std::memory_order_acquire)) {
        static std::mutex building;
        std::lock_guard<std::mutex> lock(building);
        if (!slot.made.load(std::memory_order_relaxed)) {
            slot.owned = build(size, compact);
            slot.tables = slot.owned.get();
            slot.made.store(true, std::memory_order_release);
        }
    }
    return slot.tables;
}

}  // namespace kestrin
