// Mode message placement: the ring right around the finder, walked
// clockwise from next to the top-left orientation mark (ISO/IEC 24778).
#include <cstddef>

#include "kestrin/layout/bitmap.h"
#include "walks.h"

namespace kestrin {

namespace {

// length / 4 to the nearest integer, halves to the even neighbour.
int32_t cellsPerSide(int32_t length) {
    const int32_t q = length / 4;
    switch (length % 4) {
        case 3: return q + 1;
        case 2: return q + (q & 1);
        default: return q;
    }
}

bool isGrid(int16_t v) { return v == CELL_GRID_LIGHT || v == CELL_GRID_DARK; }

struct Side {
    int32_t x, y, dx, dy;
};

}  // namespace

void walkModeMessage(Bitmap& bm, const Bitstring& bs, bool compact, std::size_t& taken,
                     std::vector<uint32_t>* record) {
    const int32_t length = bs.getLength();
    const int32_t k = cellsPerSide(length);
    const int32_t finder = compact ? 4 : 6;  // finder radius
    const int32_t ring = finder + 1;         // the ring the message goes in
    const Side sides[4] = {
        {-(finder - 1), -ring, 1, 0},  // top, x rising
        {ring, -(finder - 1), 0, 1},   // right, y rising
        {finder - 1, ring, -1, 0},     // bottom, x falling
        {-ring, finder - 1, 0, -1},    // left, y falling
    };

    // Bits are read straight from the packed stream; a bit past its end
    // reads as 1, as a front read of an empty bit string does.
    const std::size_t available = bs.size();
    taken = 0;

    // The walk runs on matrix indices with an inline bounds check; a cell
    // outside the matrix goes through the checked access, which raises the
    // subscript error.  Messages up to 64 bits are read as one word.
    uint64_t word = 0;  // bit `taken` at position 63 - taken
    const bool inWord = available <= 64;
    if (inWord) {
        for (std::size_t pos = 0; pos < available; pos += 32) {
            const unsigned w = available - pos < 32 ? static_cast<unsigned>(available - pos) : 32u;
            word |= uint64_t{bs.peek(pos, w)} << (64 - pos - w);
        }
    }
    std::size_t count = 0;  // bits taken, copied out to `taken` before any throw
    const auto next = [&]() -> bool {
        const std::size_t i = count++;
        taken = count;
        if (i >= available) return true;
        return inWord ? ((word >> (63 - i)) & 1u) != 0 : bs.bit(i);
    };
    // Local copies: the cell writes below could otherwise alias the bounds.
    const auto width = static_cast<uint32_t>(bm.matrixWidth());
    const auto height = static_cast<uint32_t>(bm.matrixHeight());
    const int32_t minX = bm.MinX();
    const int32_t minY = bm.MinY();
    int16_t* const cells = cellsOf(bm);
    const auto cell = [&](int32_t x, int32_t y) -> int16_t& {
        const auto column = static_cast<uint32_t>(x - minX);
        const auto row = static_cast<uint32_t>(y - minY);
        // Outside the matrix: the checked access raises the subscript error.
        if (column >= width || row >= height) (void)bm.getBit(static_cast<int16_t>(x), static_cast<int16_t>(y));
        return cells[static_cast<std::size_t>(row) * width + column];
    };
    for (const Side& side : sides) {
        int32_t x = side.x;
        int32_t y = side.y;
        for (int32_t j = 0; j < k; ++j) {
            if (isGrid(cell(x, y))) {  // step over it; the next one is not examined
                x += side.dx;
                y += side.dy;
            }
            const bool one = next();  // taken even when the cell turns out to be outside
            int16_t& target = cell(x, y);
            target = one ? CELL_DARK : CELL_LIGHT;
            if (record != nullptr) record->push_back(static_cast<uint32_t>(&target - cells));
            x += side.dx;
            y += side.dy;
        }
    }
}

void Bitmap::placeModeMessage(Bitstring& bs, bool compact) {
    // The bits taken are removed in one go at the end, or when a cell access
    // fails, as many as were taken by then.
    const std::size_t available = bs.size();
    std::size_t taken = 0;
    const auto release = [&] { bs.dropFront(taken < available ? taken : available); };
    try {
        walkModeMessage(*this, bs, compact, taken);
    } catch (...) {
        release();
        throw;
    }
    release();
}

}  // namespace kestrin
