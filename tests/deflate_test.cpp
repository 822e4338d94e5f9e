// The WebAssembly package's zlib stream (js/native/deflate.h) read back by
// zlib itself, and its CRC-32 against zlib's, for inputs that take each of
// its paths: empty and tiny (one block of fixed codes), repeats (long
// matches, the window's edge), text and noise (own codes, several blocks),
// and the rows of a symbol's picture; and its size beside zlib's fastest
// level, which the command line's PNG writer uses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <ostream>
#include <random>
#include <string>

#include "deflate.h"

namespace {

std::string inflated(const std::string& stream, std::size_t size) {
    std::string out(size + 1, '\0');
    uLongf length = out.size();
    const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                                  reinterpret_cast<const Bytef*>(stream.data()), stream.size());
    EXPECT_EQ(status, Z_OK);
    out.resize(length);
    return out;
}

std::size_t zlibFastestSize(const std::string& data) {
    uLongf length = compressBound(data.size());
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
              data.size(), 1);
    return length;
}

std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

// Rows of 1-bit pixels as a PNG holds them: each row of `modules` random
// modules repeated `scale` times, behind its filter byte.
std::string pictureRows(int modules, int scale, unsigned seed) {
    const std::string pattern = noise(static_cast<std::size_t>(modules), seed);
    const std::size_t rowBytes = 1 + (static_cast<std::size_t>(modules * scale) + 7) / 8;
    std::string rows;
    for (int y = 0; y < modules; ++y) {
        std::string row(rowBytes, '\0');
        for (int x = 0; x < modules * scale; ++x) {
            if (pattern[static_cast<std::size_t>((x / scale + y * 7) % modules)] & 1) {
                row[1 + static_cast<std::size_t>(x) / 8] |= static_cast<char>(0x80 >> (x % 8));
            }
        }
        for (int k = 0; k < scale; ++k) rows += row;
    }
    return rows;
}

struct Case {
    const char* name;
    std::string data;
    bool sizeLikeZlib;  // within a tenth of zlib's fastest level
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " (" << c.data.size() << " bytes)"; }

class DeflateRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(DeflateRoundTrip, ZlibReadsItBackAndTheChecksumsAgree) {
    const Case& c = GetParam();
    const std::string stream = kestrin::wasm::zlibCompress(c.data);
    EXPECT_EQ(inflated(stream, c.data.size()), c.data);
    EXPECT_EQ(kestrin::wasm::crc32(0, c.data), ::crc32(0, reinterpret_cast<const Bytef*>(c.data.data()),
                                                      static_cast<uInt>(c.data.size())));
    if (c.sizeLikeZlib) {
        EXPECT_LE(stream.size(), zlibFastestSize(c.data) * 11 / 10) << "zlib: " << zlibFastestSize(c.data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DeflateRoundTrip,
    ::testing::Values(Case{"Empty", "", true}, Case{"OneByte", "a", true},
                      Case{"ShortRepeat", std::string(40, 'z') + "abcabcabcabc", true},
                      Case{"LongRepeat", std::string(100000, '\x55'), true},
                      // A match at exactly the window's distance and beyond it.
                      Case{"WindowEdge", noise(32768, 3) + noise(32768, 3) + noise(40000, 3), false},
                      Case{"Text", [] {
                               std::string t;
                               std::mt19937 r(5);
                               for (int i = 0; i < 200000; ++i) t.push_back("etaoin shrdlu,.\n"[r() % 16]);
                               return t;
                           }(), true},
                      Case{"Noise", noise(70000, 7), false},
                      Case{"SymbolRows", pictureRows(27, 4, 11), true},
                      Case{"LargeSymbolRows", pictureRows(151, 10, 13), true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
