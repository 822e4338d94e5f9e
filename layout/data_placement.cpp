// Data layer placement: dominos of two bits, layer by layer from the inside
// out, taking the stream from its back (ISO/IEC 24778 data layout read in
// reverse).  The reference routine: the walk of walks.h, cell by cell
// through the checked access.
#include <cstddef>

#include "kestrin/layout/bitmap.h"
#include "walks.h"

namespace kestrin {

void Bitmap::placeDominos(Bitstring& bs, bool compact) {
    // Walk cell k takes bit n - 1 - k of the stream; past the start of the
    // stream the cells are light.  A cell outside the matrix fails after its
    // bit was taken, like a write through setBit; the cells written before
    // stay written.
    const std::size_t n = bs.size();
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
