/*
 * Walks the symbol and its quiet zone two module rows at a time and turns each pair into one line
 * of text.
 */
#include "writers/terminal_writer.h"

namespace kestrin::cli {

namespace {

constexpr const char* UPPER = "\u2580";
constexpr const char* LOWER = "\u2584";
constexpr const char* FULL = "\u2588";
// Black ink on a bright white background, so that the symbol reads the
// same on light and dark terminals.
constexpr const char* INK_ON_PAPER = "\x1b[30;107m";
constexpr const char* PAPER_ON_INK = "\x1b[97;40m";
constexpr const char* RESET = "\x1b[0m";

}  // namespace

std::string renderHalfBlocks(const ModuleGrid& grid, const TerminalStyle& style) {
    const int q = style.quietZone < 0 ? 0 : style.quietZone;
    const int side = grid.size + 2 * q;
    // Takes coordinates that count from the quiet zone's corner. Anything outside the grid is
    // light, and the bounds are tested before grid.at is called. invert flips the quiet zone along
    // with the symbol.
    auto dark = [&](int x, int y) {
        x -= q;
        y -= q;
        const bool symbolDark = x >= 0 && y >= 0 && x < grid.size && y < grid.size && grid.at(x, y);
        return symbolDark != style.invert;
    };
    std::string out;
    for (int y = 0; y < side; y += 2) {
        if (style.colour) out += style.invert ? PAPER_ON_INK : INK_ON_PAPER;
        for (int x = 0; x < side; ++x) {
            const bool top = dark(x, y);
            // An odd side leaves the last line without a lower row; that half stays blank, even
            // with invert.
            const bool bottom = y + 1 < side && dark(x, y + 1);
            out += top ? (bottom ? FULL : UPPER) : (bottom ? LOWER : " ");
        }
        if (style.colour) out += RESET;
        out += '\n';
    }
    return out;
}

}  // namespace kestrin::cli
