// The symbol as a ZPL label for thermal printers: the picture (symbol and
// quiet zone, one printer dot a pixel) as one ^GFA graphic field, ASCII hex
// with the printers' run-length compression, placed with ^FO and wrapped in
// ^XA ... ^XZ with the label's print width (^PW) and length (^LL).  The
// symbol is drawn as a graphic; the printer's own barcode commands are not
// used.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "writers/module_grid.h"

namespace kestrin::cli {

// The resolutions of ZPL printers, in dots per inch; the first is the default.
inline constexpr std::array<int32_t, 3> ZPL_DPIS = {203, 300, 600};

// Where the picture goes on the label, in printer dots.
struct ZplPlacement {
    int32_t x = 0;  // ^FO: from the label's left edge
    int32_t y = 0;  // ^FO: from its top
    // ^PW and ^LL; unset: the picture's right and bottom edges.
    std::optional<int32_t> width;
    std::optional<int32_t> length;
};

struct ZplStyle {
    int32_t module = 1;  // dots per module side, 1 or more
    int32_t margin = 0;  // dots of quiet zone on each side
    int32_t dpi = 0;     // one of ZPL_DPIS; 0 for the first
    ZplPlacement placement;
};

// "X,Y": two lengths, each a whole number of dots or a number with "mm" or
// "in" taken at `dpi` to the nearest dot ("40,20", "5mm,2.5mm"), 0 to
// 32000 dots; nullopt for anything else.
std::optional<std::array<int32_t, 2>> parseZplPair(std::string_view text, int32_t dpi);

// Whether a printer resolution is one of ZPL_DPIS.
bool zplDpiSupported(int32_t dpi) noexcept;

// InvalidArgument error (kestrin::Error) for a resolution outside
// ZPL_DPIS, a module below 1, a negative margin or position, a picture
// over 32000 dots a side, and a label too small for the picture at its
// position.
std::string renderZpl(const ModuleGrid& grid, const ZplStyle& style);

// One row of dots as the compressed hex of a ^GFA field: a run of one hex
// digit as its count in letters (G..Y 1 to 19, g..z 20 to 400) before the
// digit, zeros to the end of the row as ',' and ones as '!'.
std::string compressZplRow(std::span<const uint8_t> bytes);

}  // namespace kestrin::cli
