// zlib's settings for the direct PNG path, compared on barcodes: the size of
// the PNG and the time to make it, for labels and for large symbols.  Not a
// test; run by hand (build/bench/png_strategy) and noted in the README.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "kestrin/kestrin.h"
#include "writers/png_writer.h"

namespace {

// Holds its own copy of the grid, so the symbol is no longer needed and encoding it stays outside
// the timed part.
struct Picture {
    const char* name;
    kestrin::cli::ModuleGrid grid;
    kestrin::cli::PngStyle style;
};

kestrin::cli::ModuleGrid gridOf(const kestrin::Symbol& s) {
    kestrin::cli::ModuleGrid g;
    g.size = s.size();
    // Stores the modules row by row, top row first, so module (x, y) is at index y * size + x.
    for (int y = 0; y < s.size(); ++y)
        for (int x = 0; x < s.size(); ++x) g.dark.push_back(s.isDark(x, y) ? 1 : 0);
    return g;
}

}  // namespace

int main() {
    const std::string label = "LABEL 000042 IEQH524YNG5BY1A2ROGUBBB8AYN1B7O259OWOO3SB09GLSHV616MTS56Z";
    const kestrin::Symbol small = kestrin::encode(label);
    const kestrin::Symbol large = kestrin::encode(std::string(1500, 'K') + std::string(1500, '7'));
    // The captions are fixed text, not computed from the grids; a change to a message or style
    // needs its caption changed too.
    const std::vector<Picture> pictures{
        {"label 62x62 px (2-px modules)", gridOf(small), {2, 0}},
        {"label, 8-px modules, margin 16", gridOf(small), {8, 16}},
        {"151x151, 1-px modules", gridOf(large), {1, 0}},
        {"151x151, 6-px modules, colours", gridOf(large), {6, 12, 0x663300, 0xEEFFFF}},
    };
    struct Setting {
        const char* name;
        kestrin::cli::PngCompression c;
    };
    // Each triple is level, strategy and memLevel. Z_RLE limits matches to distance one and
    // Z_HUFFMAN_ONLY does no matching at all, which trades size for speed.
    const std::vector<Setting> settings{
        {"level 1, default", {1, Z_DEFAULT_STRATEGY, 8}},
        {"level 1, memLevel 4", {1, Z_DEFAULT_STRATEGY, 4}},
        {"level 6, default", {6, Z_DEFAULT_STRATEGY, 8}},
        {"level 9, default", {9, Z_DEFAULT_STRATEGY, 8}},
        {"level 6, filtered", {6, Z_FILTERED, 8}},
        {"level 6, RLE", {6, Z_RLE, 8}},
        {"level 1, RLE", {1, Z_RLE, 8}},
        {"Huffman only", {6, Z_HUFFMAN_ONLY, 8}},
        {"stored (level 0)", {0, Z_DEFAULT_STRATEGY, 8}},
    };
    std::printf("%-32s %-22s %10s %12s\n", "picture", "zlib", "bytes", "us/picture");
    for (const Picture& p : pictures) {
        for (const Setting& s : settings) {
            // One call before the clock starts, so first-use costs stay out of the rounds.
            std::string png = kestrin::cli::encodeSymbolPng(p.grid, p.style, s.c);
            // Repeat for about 0.2 s, best of three rounds.
            double best = 1e9;
            for (int round = 0; round < 3; ++round) {
                int n = 0;
                const auto start = std::chrono::steady_clock::now();
                double seconds = 0;
                // The body runs at least once, so n is never zero in the division below. The clock
                // is read after each picture, and that small cost is included.
                do {
                    png = kestrin::cli::encodeSymbolPng(p.grid, p.style, s.c);
                    ++n;
                    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                } while (seconds < 0.07);
                // Interruptions only add time, so the smallest average is the steadiest figure.
                // 700 pictures in 0.07 s give 100 microseconds each.
                best = std::min(best, seconds * 1e6 / n);
            }
            std::printf("%-32s %-22s %10zu %12.2f\n", p.name, s.name, png.size(), best);
        }
    }
}
