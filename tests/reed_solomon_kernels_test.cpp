// The Reed-Solomon division kernels: the portable one and the AVX2 one give
// the check words of the reference routine, for 8- and 16-bit words and
// every way of splitting a feedback word.
#include "../encoder/reed_solomon_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "kestrin/encoder/reed_solomon.h"

namespace kestrin {
namespace {

struct Case {
    int16_t gf, pp;
    rs::Split split;
    std::size_t nd, nc;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "GF(" << c.gf << "), " << c.nd << " data words, " << c.nc << " check words";
}

// Product tables as reed_solomon_kernels.h lays them out, made with mult.
template <class Word>
std::vector<Word> productTables(const Case& c) {
    const LogTables t = buildLogTables(c.gf, c.pp);
    const std::vector<int16_t> g = generatorPolynomial(static_cast<int16_t>(c.nc), c.gf, c.pp);
    const std::size_t rowLength = rs::rowLengthOf<Word>(c.nc);
    std::vector<Word> table(rs::tableSizeOf<Word>(c.nc, c.split), 0);
    for (std::size_t row = 0; row < rs::rowsOf(c.split); ++row) {
        const std::size_t group = row >> c.split.bits;
        const std::size_t x = (row & ((std::size_t{1} << c.split.bits) - 1)) << (c.split.bits * group);
        if (x >= static_cast<std::size_t>(c.gf)) continue;
        for (std::size_t j = 0; j < c.nc; ++j)
            table[rs::kBlock<Word> + row * rowLength + j] =
                static_cast<Word>(mult(g[c.nc - 1 - j], static_cast<int16_t>(x), t.log, t.alog, c.gf));
    }
    // The heads: words 0..quarter of each, then words quarter..half; a head
    // is an element's product row, or one row of the table.
    const std::size_t quarter = rs::kBlock<Word> / 4;
    const std::size_t heads = rs::headsOf(c.split);
    const std::size_t start = rs::kBlock<Word> + rs::rowsOf(c.split) * rowLength;
    for (std::size_t e = 0; e < heads; ++e) {
        for (std::size_t j = 0; j < 2 * quarter && j < c.nc; ++j)
            table[start + (j / quarter * heads + e) * quarter + j % quarter] =
                rs::elementHeads(c.split)
                    ? static_cast<Word>(mult(g[c.nc - 1 - j], static_cast<int16_t>(e), t.log, t.alog, c.gf))
                    : table[rs::kBlock<Word> + e * rowLength + j];
    }
    return table;
}

template <class Word>
using Kernel = void (*)(Word*, std::size_t, std::size_t, const Word*, rs::Split);

template <class Word>
std::vector<Kernel<Word>> kernels() {
    std::vector<Kernel<Word>> k{&rs::divideScalar, &rs::divide};
    if (rs::avx2Available()) k.push_back(&rs::divideAvx2);
    return k;
}

// Every kernel on random data (with some zero words, whose rows are all 0)
// gives the reference routine's check words and leaves the stride's tail 0.
template <class Word>
void expectReferenceCheckWords(const Case& c) {
    const std::vector<Word> table = productTables<Word>(c);
    std::mt19937 rng(static_cast<unsigned>(c.gf + c.nc + c.nd));
    std::vector<int16_t> wd(c.nd + c.nc + 1, 0);
    for (std::size_t i = 0; i < c.nd; ++i)
        wd[i] = static_cast<int16_t>(i % 7 == 3 ? 0 : rng() % static_cast<unsigned>(c.gf));
    const std::vector<Word> data(wd.begin(), wd.begin() + static_cast<std::ptrdiff_t>(c.nd));
    ReedSolomon(wd, static_cast<int16_t>(c.nd), static_cast<int16_t>(c.nc), c.gf, c.pp);
    const std::vector<Word> expected(wd.begin() + static_cast<std::ptrdiff_t>(c.nd), wd.end() - 1);
    const std::size_t stride = rs::strideOf<Word>(c.nc);
    for (Kernel<Word> kernel : kernels<Word>()) {
        std::vector<Word> work = data;
        work.resize(c.nd + stride, 0);
        kernel(work.data(), c.nd, c.nc, table.data(), c.split);
        const auto checkStart = work.begin() + static_cast<std::ptrdiff_t>(c.nd);
        EXPECT_EQ(std::vector<Word>(checkStart, checkStart + static_cast<std::ptrdiff_t>(c.nc)), expected);
        EXPECT_EQ(std::count(checkStart + static_cast<std::ptrdiff_t>(c.nc), work.end(), 0),
                  static_cast<std::ptrdiff_t>(stride - c.nc));  // the padding stays 0
    }
}

class ByteKernels : public ::testing::TestWithParam<Case> {};
class WordKernels : public ::testing::TestWithParam<Case> {};

TEST_P(ByteKernels, EqualTheReferenceRoutine) { expectReferenceCheckWords<uint8_t>(GetParam()); }
TEST_P(WordKernels, EqualTheReferenceRoutine) { expectReferenceCheckWords<uint16_t>(GetParam()); }

std::string caseName(const ::testing::TestParamInfo<Case>& i) {
    return "GF" + std::to_string(i.param.gf) + "_split" + std::to_string(i.param.split.groups) + "x" +
           std::to_string(i.param.split.bits) + "_nd" + std::to_string(i.param.nd) + "_nc" +
           std::to_string(i.param.nc);
}

// A block is 32 bytes and its window 16: counts on either side of both, a
// single data word, registers of one or several blocks, the longest ones.
INSTANTIATE_TEST_SUITE_P(Fields, ByteKernels,
                         ::testing::Values(Case{16, 19, {1, 4}, 4, 6}, Case{16, 19, {1, 4}, 1, 15},
                                           Case{64, 67, {1, 6}, 9, 8}, Case{64, 67, {1, 6}, 30, 33},
                                           Case{64, 67, {1, 6}, 16, 63}, Case{256, 301, {1, 8}, 56, 32},
                                           Case{256, 301, {1, 8}, 64, 1}, Case{256, 301, {1, 8}, 31, 17},
                                           Case{256, 301, {1, 8}, 17, 16}, Case{256, 301, {1, 8}, 156, 74},
                                           Case{256, 301, {1, 8}, 7, 200}, Case{256, 301, {1, 8}, 65, 255},
                                           Case{256, 301, {1, 8}, 15, 90}),
                         caseName);

// A block is 16 words and its window 8.  Registers of one to seven blocks
// and longer ones take every way of adding four, two and one block.
INSTANTIATE_TEST_SUITE_P(Fields, WordKernels,
                         ::testing::Values(Case{1024, 1033, {2, 5}, 147, 83}, Case{1024, 1033, {2, 5}, 662, 258},
                                           Case{1024, 1033, {2, 5}, 17, 16}, Case{1024, 1033, {2, 5}, 8, 17},
                                           Case{1024, 1033, {2, 5}, 1, 3}, Case{1024, 1033, {2, 5}, 33, 64},
                                           Case{4096, 4201, {2, 6}, 1278, 386}, Case{4096, 4201, {2, 6}, 100, 1563},
                                           Case{4096, 4201, {2, 6}, 32, 15}, Case{4096, 4201, {2, 6}, 9, 4095},
                                           Case{1024, 1033, {2, 5}, 7, 100}, Case{4096, 4201, {2, 6}, 15, 40}),
                         caseName);

}  // namespace
}  // namespace kestrin
