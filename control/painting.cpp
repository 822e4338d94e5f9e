// Painting and sizing: the Paint handler, paintBarcode and setSize.
#include <cstdint>
#include <string>

#include "kestrin/control/rkestrin.h"
#include "kestrin/core/error.h"

namespace kestrin {

namespace {

// The painting arithmetic is 16-bit: a figure outside -32768..32767 is an
// overflow.  The message is built only on failure.
[[noreturn]] void overflow(const char* what, int16_t a, char op, int16_t b, int32_t value) {
    throwError(ErrorKind::Overflow, std::string("overflow: ") + what + " " + std::to_string(a) + " " + op +
                                        " " + std::to_string(b) + " = " + std::to_string(value) +
                                        " is outside the 16-bit range -32768 to 32767");
}

int16_t add16(int16_t a, int16_t b, const char* what) {
    const int32_t value = int32_t{a} + b;
    if (value < INT16_MIN || value > INT16_MAX) overflow(what, a, '+', b, value);
    return static_cast<int16_t>(value);
}

int16_t mul16(int16_t a, int16_t b, const char* what) {
    const int32_t value = int32_t{a} * b;
    if (value < INT16_MIN || value > INT16_MAX) overflow(what, a, '*', b, value);
    return static_cast<int16_t>(value);
}

}  // namespace

void RKestrin::Paint() {
    if (m_firstPaint) m_designMode = !m_site->UserMode();
    paintBarcode();
    m_firstPaint = false;
}

// Before any matrix exists (the host cleared Redraw before the first paint)
// only the background is painted and the painted sizes keep their values.
// A ModuleSize of 0 or less paints no modules (its squares would have no
// pixels); the painted sizes are still computed.
void RKestrin::paintBarcode() {
    if (m_redraw) encodeBitmap();
    Redraw(false);
    runtime::Surface& s = surface();
    s.Cls();
    if (!m_bitmap) return;

    const Bitmap& bitmap = *m_bitmap;
    const int16_t minX = bitmap.MinX();
    const int16_t maxX = bitmap.MaxX();
    if (m_moduleSize > 0) {
        for (int32_t x = minX; x <= maxX; ++x) {
            const int16_t minY = bitmap.MinY();
            const int16_t maxY = bitmap.MaxY();
            // The column's offset fails, if at all, at its first cell.
            const int16_t px = mul16(add16(static_cast<int16_t>(x), maxX, "column offset x + MaxX"),
                                     m_moduleSize, "pixel offset (x + MaxX) * ModuleSize");
            for (int32_t y = minY; y <= maxY; ++y) {
                const int16_t py = mul16(add16(static_cast<int16_t>(y), maxY, "row offset y + MaxY"),
                                         m_moduleSize, "pixel offset (y + MaxY) * ModuleSize");
                if (!Bitmap::isBlack(bitmap.getValueAt(static_cast<int16_t>(x), static_cast<int16_t>(y))))
                    continue;
                const int16_t x1 = add16(m_margin, px, "left edge Margin + px");
                const int16_t y1 = add16(m_margin, py, "top edge Margin + py");
                const int16_t x2 = add16(add16(x1, m_moduleSize, "right edge Margin + px + ModuleSize"), -1,
                                         "right edge Margin + px + ModuleSize - 1");
                const int16_t y2 = add16(add16(y1, m_moduleSize, "bottom edge Margin + py + ModuleSize"), -1,
                                         "bottom edge Margin + py + ModuleSize - 1");
                s.Line(x1, y1, x2, y2, m_barColor);
            }
        }
    }
    const int16_t cells = add16(mul16(2, maxX, "2 * MaxX"), 1, "module count 2 * MaxX + 1");
    const int16_t painted =
        add16(m_margin, mul16(cells, m_moduleSize, "symbol size (2 * MaxX + 1) * ModuleSize"),
              "painted size Margin + (2 * MaxX + 1) * ModuleSize");
    m_paintedWidth = painted;
    m_paintedHeight = painted;
}

void RKestrin::setSize(int16_t w, int16_t h) {
    m_site->Height(static_cast<float>(h));
    m_site->Width(static_cast<float>(w));
}

}  // namespace kestrin
