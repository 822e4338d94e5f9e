#include "rune_check.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kestrin::fuzz {

namespace {

// GF(16) with x^4 + x + 1.
struct Gf16 {
    std::array<int, 30> exp{};
    std::array<int, 16> log{};
    Gf16() {
        int x = 1;
        for (int i = 0; i < 15; ++i) {
            exp[static_cast<std::size_t>(i)] = x;
            log[static_cast<std::size_t>(x)] = i;
            x <<= 1;
            if (x & 16) x ^= 0x13;
        }
        for (int i = 15; i < 30; ++i) exp[static_cast<std::size_t>(i)] = exp[static_cast<std::size_t>(i - 15)];
    }
    int mul(int a, int b) const {
        if (a == 0 || b == 0) return 0;
        return exp[static_cast<std::size_t>(log[static_cast<std::size_t>(a)] + log[static_cast<std::size_t>(b)])];
    }
};

std::string at(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

}  // namespace

std::string checkRune(const Symbol& symbol, int value) {
    static const Gf16 gf;
    const int n = symbol.size();
    if (n < 11 || n % 2 == 0) return "a Rune of " + std::to_string(n) + " modules per side";
    const int c = n / 2;
    auto dark = [&](int x, int y) { return symbol.isDark(c + x, c + y); };

    // Finder: dark where the ring distance from the centre is even, up to 4.
    for (int y = -4; y <= 4; ++y) {
        for (int x = -4; x <= 4; ++x) {
            const int d = std::max(std::abs(x), std::abs(y));
            if (dark(x, y) != (d % 2 == 0)) return "finder module " + at(x, y) + " is wrong";
        }
    }
    // Orientation marks: three dark at the top left, two at the top right,
    // one at the bottom right, none at the bottom left.
    struct Mark { int x, y; bool dark; };
    static const std::array<Mark, 12> marks = {{{-5, -5, true}, {-4, -5, true}, {-5, -4, true},
                                                 {5, -5, true},  {5, -4, true},  {4, -5, false},
                                                 {5, 4, true},   {5, 5, false},  {4, 5, false},
                                                 {-5, 5, false}, {-4, 5, false}, {-5, 4, false}}};
    for (const Mark& m : marks) {
        if (dark(m.x, m.y) != m.dark) return "orientation mark " + at(m.x, m.y) + " is wrong";
    }
    // Nothing outside the 11x11 core.
    for (int y = -c; y <= c; ++y)
        for (int x = -c; x <= c; ++x)
            if (std::max(std::abs(x), std::abs(y)) > 5 && dark(x, y)) return "dark module " + at(x, y) + " outside the core";

    // Mode message ring, clockwise from the top left, seven bits a side.
    std::array<int, 28> bits{};
    std::size_t k = 0;
    for (int x = -3; x <= 3; ++x) bits[k++] = dark(x, -5);
    for (int y = -3; y <= 3; ++y) bits[k++] = dark(5, y);
    for (int x = 3; x >= -3; --x) bits[k++] = dark(x, 5);
    for (int y = 3; y >= -3; --y) bits[k++] = dark(-5, y);
    // A Rune's words are XORed with 1010.
    std::array<int, 7> words{};
    for (std::size_t w = 0; w < 7; ++w) {
        int v = 0;
        for (std::size_t b = 0; b < 4; ++b) v = v * 2 + (bits[w * 4 + b] ^ (b % 2 == 0 ? 1 : 0));
        words[w] = v;
    }
    // Five check words: the word polynomial vanishes at alpha^1..alpha^5.
    for (int j = 1; j <= 5; ++j) {
        int s = 0;
        for (int w : words) s = gf.mul(s, gf.exp[static_cast<std::size_t>(j)]) ^ w;
        if (s != 0) return "mode message check word syndrome " + std::to_string(j) + " is not zero";
    }
    const int got = words[0] * 16 + words[1];
    if (got != value) return "the ring carries the value " + std::to_string(got) + ", not " + std::to_string(value);
    return {};
}

}  // namespace kestrin::fuzz
