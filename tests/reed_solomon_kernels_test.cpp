// The Reed-Solomon division kernels: the portable one and the AVX2 one give
// the check words of the reference routine, and stop at the same word.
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
    int groups;
    std::size_t nd, nc;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "GF(" << c.gf << "), " << c.nd << " data words, " << c.nc << " check words";
}

// Product tables as reed_solomon_kernels.h lays them out (rows padded to the
// stride), made with mult.
std::vector<uint16_t> productTables(const Case& c) {
    const LogTables t = buildLogTables(c.gf, c.pp);
    const std::vector<int16_t> g = generatorPolynomial(static_cast<int16_t>(c.nc), c.gf, c.pp);
    const std::size_t stride = rs::strideOf(c.nc);
    std::vector<uint16_t> table(static_cast<std::size_t>(c.groups) * 16 * stride, 0);
    for (int k = 0; k < c.groups; ++k)
        for (int v = 0; v < 16; ++v) {
            const int x = v << (4 * k);
            if (x >= c.gf) continue;
            for (std::size_t j = 0; j < c.nc; ++j)
                table[(static_cast<std::size_t>(k) * 16 + static_cast<std::size_t>(v)) * stride + j] =
                    static_cast<uint16_t>(mult(g[c.nc - 1 - j], static_cast<int16_t>(x), t.log, t.alog, c.gf));
        }
    return table;
}

using Kernel = std::size_t (*)(uint16_t*, std::size_t, std::size_t, const uint16_t*, int, unsigned);

class Kernels : public ::testing::TestWithParam<Case> {
protected:
    std::vector<Kernel> kernels() const {
        std::vector<Kernel> k{&rs::divideScalar, &rs::divide};
        if (rs::avx2Available()) k.push_back(&rs::divideAvx2);
        return k;
    }
};

TEST_P(Kernels, EqualTheReferenceRoutine) {
    const Case c = GetParam();
    const std::vector<uint16_t> table = productTables(c);
    std::mt19937 rng(static_cast<unsigned>(c.gf + c.nc));
    std::vector<int16_t> wd(c.nd + c.nc + 1, 0);
    for (std::size_t i = 0; i < c.nd; ++i) wd[i] = static_cast<int16_t>(i % 7 == 3 ? 0 : rng() % static_cast<unsigned>(c.gf));
    std::vector<uint16_t> data(wd.begin(), wd.begin() + static_cast<std::ptrdiff_t>(c.nd));
    ReedSolomon(wd, static_cast<int16_t>(c.nd), static_cast<int16_t>(c.nc), c.gf, c.pp);
    const std::vector<uint16_t> expected(wd.begin() + static_cast<std::ptrdiff_t>(c.nd), wd.end() - 1);
    const std::size_t stride = rs::strideOf(c.nc);
    for (Kernel kernel : kernels()) {
        std::vector<uint16_t> work = data;
        work.resize(c.nd + stride, 0);
        EXPECT_EQ(kernel(work.data(), c.nd, stride, table.data(), c.groups, static_cast<unsigned>(c.gf)),
                  rs::kAllInField);
        const auto checkStart = work.begin() + static_cast<std::ptrdiff_t>(c.nd);
        EXPECT_EQ(std::vector<uint16_t>(checkStart, checkStart + static_cast<std::ptrdiff_t>(c.nc)), expected);
        EXPECT_EQ(std::count(checkStart + static_cast<std::ptrdiff_t>(c.nc), work.end(), 0),
                  static_cast<std::ptrdiff_t>(stride - c.nc));  // the padding stays 0
    }
}

TEST_P(Kernels, StopAtTheFirstWordOutsideTheField) {
    const Case c = GetParam();
    if (c.nd < 3) GTEST_SKIP();
    const std::vector<uint16_t> table = productTables(c);
    std::vector<std::vector<uint16_t>> results;
    for (Kernel kernel : kernels()) {
        std::vector<uint16_t> work(c.nd + rs::strideOf(c.nc), 0);
        for (std::size_t i = 0; i < c.nd; ++i) work[i] = static_cast<uint16_t>((i * 5 + 1) % static_cast<std::size_t>(c.gf));
        work[c.nd / 2] = static_cast<uint16_t>(c.gf | 1);  // has bits above the field
        EXPECT_EQ(kernel(work.data(), c.nd, rs::strideOf(c.nc), table.data(), c.groups, static_cast<unsigned>(c.gf)),
                  c.nd / 2);
        results.push_back(work);
    }
    for (const auto& r : results) EXPECT_EQ(r, results.front());
}

INSTANTIATE_TEST_SUITE_P(Fields, Kernels,
                         ::testing::Values(Case{16, 19, 1, 4, 6}, Case{64, 67, 2, 9, 8}, Case{64, 67, 2, 30, 33},
                                           Case{256, 301, 2, 156, 74}, Case{1024, 1033, 3, 662, 258},
                                           Case{1024, 1033, 3, 40, 17}, Case{4096, 4201, 3, 1278, 386},
                                           Case{4096, 4201, 3, 100, 1563}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return "GF" + std::to_string(i.param.gf) + "_nd" + std::to_string(i.param.nd) + "_nc" +
                                    std::to_string(i.param.nc);
                         });

}  // namespace
}  // namespace kestrin
