// Aztec Runes 0..255 against a peer encoder: the 11x11 core that the zint
// command-line tool prints with `zint -b AZTECRUNE -d N --dump` must match
// our symbol module for module.  Our painted area is 13x13, the core plus a
// light ring around it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "kestrin/kestrin.h"

#ifndef KESTRIN_ZINT
#define KESTRIN_ZINT "zint"
#endif

namespace kestrin {
namespace {

using Rows = std::vector<std::string>;  // '1' dark, '0' light

bool runZint(int value, std::string& out) {
    const std::string command = std::string("'") + KESTRIN_ZINT + "' -b AZTECRUNE -d " + std::to_string(value) +
                                " --dump 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return false;
    char buf[1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return ::pclose(p) == 0;
}

// The dump prints each row as hex digits, most significant bit first, in
// groups separated by spaces; the last digit is padded with zero bits.  The
// symbol is square, so the row count gives the width.
Rows parseDump(const std::string& dump) {
    Rows rows;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        std::string bits;
        for (char c : line) {
            if (c == ' ' || c == '\r') continue;
            const int v = std::stoi(std::string(1, c), nullptr, 16);
            for (int b = 3; b >= 0; --b) bits += ((v >> b) & 1) ? '1' : '0';
        }
        if (!bits.empty()) rows.push_back(bits);
    }
    for (std::string& r : rows) r.resize(rows.size());
    return rows;
}

Rows ours(const Symbol& s, int offset, int width) {
    Rows rows(static_cast<std::size_t>(width), std::string(static_cast<std::size_t>(width), '0'));
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (s.isDark(x + offset, y + offset)) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '1';
    return rows;
}

std::string picture(const Rows& rows) {
    std::string s;
    for (const std::string& r : rows) {
        for (char c : r) s += c == '1' ? "##" : "  ";
        s += "|\n";
    }
    return s;
}

TEST(Rune, MatchesThePeerEncoderForEveryValue) {
    int matched = 0;
    for (int v = 0; v < 256; ++v) {
        std::string dump;
        ASSERT_TRUE(runZint(v, dump)) << "the zint command-line tool (" << KESTRIN_ZINT
                                      << ") is needed for this test and failed: " << dump
                                      << " (scripts/install-deps.sh installs it)";
        const Rows theirs = parseDump(dump);
        ASSERT_EQ(theirs.size(), 11u) << "unexpected dump for Rune " << v << ":\n" << dump;

        EncodeOptions o;
        o.rune = static_cast<int16_t>(v);
        const Symbol s = encode("", o);
        ASSERT_TRUE(s.isRune());
        ASSERT_EQ(s.size(), 13);

        // The ring around the core is light.
        bool ringLight = true;
        for (int i = 0; i < 13; ++i)
            ringLight = ringLight && !s.isDark(i, 0) && !s.isDark(i, 12) && !s.isDark(0, i) && !s.isDark(12, i);
        EXPECT_TRUE(ringLight) << "Rune " << v << ": the outer ring of the 13x13 area is not light";

        const Rows core = ours(s, 1, 11);
        EXPECT_EQ(core, theirs) << "Rune " << v << ", ours:\n" << picture(core) << "zint:\n" << picture(theirs);
        matched += core == theirs && ringLight;
    }
    std::cout << "[ rune ] " << matched << "/256 Runes match the peer encoder module for module\n";
}

}  // namespace
}  // namespace kestrin
