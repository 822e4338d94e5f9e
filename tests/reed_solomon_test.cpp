/*
 * Checks the finite field arithmetic behind Reed-Solomon check words, from the log tables through
 * products and the generator polynomial to two ways of computing the check words. ReedSolomon
 * works in place on one array holding the data, the check words and one spare element;
 * reedSolomonCheckWords reads the data and fills a separate array whose size sets how many check
 * words it makes. Fixed values pin down both, then the reference routine is the yardstick for the
 * fast form. Random data comes from generators with fixed seeds, so each run repeats the same
 * inputs.
 */
#include "kestrin/encoder/reed_solomon.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kestrin/core/error.h"

namespace kestrin {
namespace {

// The two numbers travel together through the table, generator and check word calls. Elements run
// from 0 to gf - 1, so with gf = 16 the word 15 is valid and 16 is not.
struct FieldCase {
    int16_t gf;
    int16_t pp;
};
// The mode message's field and the four data fields.
constexpr FieldCase kFields[] = {{16, 19}, {64, 67}, {256, 301}, {1024, 1033}, {4096, 4201}};

TEST(LogTables, GF16) {
    const LogTables t = buildLogTables(16, 19);
    // Each entry is the one before it doubled, with 19 XORed in once the result reaches 16: 8
    // doubles to 16, and 16 ^ 19 = 3. The last entry closes the cycle by repeating the first.
    EXPECT_EQ(t.alog, (std::vector<int16_t>{1, 2, 4, 8, 3, 6, 12, 11, 5, 10, 7, 14, 15, 13, 9, 1}));
    // The inverse of alog: alog[14] is 9, so log[9] is 14. The element 1 stands at both ends of
    // alog and takes the later index, 15, not 0. Zero is no power of 2 and gets the negative mark
    // -15.
    EXPECT_EQ(t.log, (std::vector<int16_t>{-15, 15, 1, 4, 2, 8, 5, 10, 3, 14, 9, 7, 6, 13, 11, 12}));
}

TEST(LogTables, EveryFieldCyclesThroughAllElements) {
    for (const FieldCase& f : kFields) {
        SCOPED_TRACE("GF(" + std::to_string(f.gf) + ")");
        const LogTables t = buildLogTables(f.gf, f.pp);
        ASSERT_EQ(t.alog.size(), static_cast<std::size_t>(f.gf));
        EXPECT_EQ(t.alog[static_cast<std::size_t>(f.gf - 1)], 1);
        EXPECT_EQ(t.log[1], f.gf - 1);
        EXPECT_EQ(t.log[0], 1 - f.gf);
        // The last entry is left out because it repeats the leading 1. The gf - 1 entries before
        // it must all differ and be nonzero, which makes them every nonzero element once.
        const std::set<int16_t> seen(t.alog.begin(), t.alog.end() - 1);
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(f.gf - 1));
        EXPECT_EQ(seen.count(0), 0u);
    }
}

TEST(Mult, IdentityZeroAndKnownProducts) {
    for (const FieldCase& f : kFields) {
        const LogTables t = buildLogTables(f.gf, f.pp);
        // Fields above 64 elements are sampled in steps of 7, the smaller ones in full. Zero is
        // among the values in either case, so 0 times 0 is covered too.
        for (int16_t x = 0; x < f.gf; x = static_cast<int16_t>(x + (f.gf > 64 ? 7 : 1))) {
            EXPECT_EQ(mult(x, 1, t.log, t.alog, f.gf), x);
            EXPECT_EQ(mult(0, x, t.log, t.alog, f.gf), 0);
            EXPECT_EQ(mult(x, 0, t.log, t.alog, f.gf), 0);
        }
    }
    const LogTables t = buildLogTables(16, 19);
    EXPECT_EQ(mult(8, 2, t.log, t.alog, 16), 3);    // x^4 = x + 1
    EXPECT_EQ(mult(9, 2, t.log, t.alog, 16), 1);    // (x^3 + 1) x = x^4 + x = 1
    // log[15] is 12, so the logs add up to 24; less 15 that is 9, and alog[9] is 10.
    EXPECT_EQ(mult(15, 15, t.log, t.alog, 16), 10);
}

TEST(Mult, ElementOutsideTheTableIsASubscriptError) {
    const LogTables t = buildLogTables(16, 19);
    // The nearest values on either side of the valid range 0 to 15.
    for (int16_t x : {int16_t{16}, int16_t{-1}}) {
        try {
            mult(x, 3, t.log, t.alog, 16);
            ADD_FAILURE() << x << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Subscript);
        }
    }
}

TEST(GeneratorPolynomial, GF16) {
    // Coefficients stand lowest power first, with the leading 1 last. The constant term is the
    // product of the roots: a^(1+2+3+4+5) = a^15 = 1 here, and a^21 = a^6 = 12 for six roots
    // below.
    EXPECT_EQ(generatorPolynomial(5, 16, 19), (std::vector<int16_t>{1, 2, 6, 4, 11, 1}));
    EXPECT_EQ(generatorPolynomial(6, 16, 19), (std::vector<int16_t>{12, 10, 12, 3, 9, 7, 1}));
    EXPECT_EQ(generatorPolynomial(0, 16, 19), (std::vector<int16_t>{1}));
}

TEST(GeneratorPolynomial, RootsAreTheFirstPowers) {
    // g(a^i) = 0 for i = 1..nc, and g(a^(nc+1)) != 0.
    for (const FieldCase& f : kFields) {
        const LogTables t = buildLogTables(f.gf, f.pp);
        const int16_t nc = 10;
        const std::vector<int16_t> g = generatorPolynomial(nc, f.gf, f.pp);
        ASSERT_EQ(g.size(), 11u);
        EXPECT_EQ(g[10], 1);
        // The extra step to nc + 1 shows that there is no root too many. It needs nc of at most 14
        // in GF(16): powers repeat after 15, so with nc = 15 the next one, a^16, would equal the
        // root a^1.
        for (int16_t i = 1; i <= nc + 1; ++i) {
            const int16_t root = t.alog[static_cast<std::size_t>(i)];
            int16_t value = 0;  // Horner, highest power first
            for (int j = nc; j >= 0; --j) {
                // XOR is the field's addition, so each step computes value * root + g[j].
                value = static_cast<int16_t>(mult(value, root, t.log, t.alog, f.gf) ^ g[static_cast<std::size_t>(j)]);
            }
            if (i <= nc) {
                EXPECT_EQ(value, 0) << "GF(" << f.gf << "), a^" << i;
            } else {
                EXPECT_NE(value, 0) << "GF(" << f.gf << "), a^" << i;
            }
        }
    }
}

// The sizes of the two vectors give the counts of data and check words, so a row carries no
// separate numbers that could disagree with them.
struct CheckWordCase {
    int16_t gf, pp;
    std::vector<int16_t> data;
    std::vector<int16_t> check;
};

// In the first row the leading 0 leaves the register at zero, and 9 then multiplies the generator
// {1, 2, 6, 4, 11, 1} from the power below the leading one downwards: 9*11 = 12, 9*4 = 2, 9*6 = 3,
// 9*2 = 1, 9*1 = 9.
const CheckWordCase kCheckWords[] = {
    {16, 19, {0, 9}, {12, 2, 3, 1, 9}},
    {64, 67, {1, 2, 3, 4, 5}, {56, 29, 23}},
    {256, 301, {65, 66}, {226, 178, 64, 48}},
    {1024, 1033, {0, 0, 0}, {0, 0, 0, 0}},  // zero data, zero check words
    {4096, 4201, {}, {0, 0, 0}},           // no data words
};

TEST(ReedSolomon, CheckWords) {
    for (const CheckWordCase& c : kCheckWords) {
        SCOPED_TRACE("GF(" + std::to_string(c.gf) + "), " + std::to_string(c.data.size()) + " data words");
        const auto nd = static_cast<int16_t>(c.data.size());
        const auto nc = static_cast<int16_t>(c.check.size());
        // Reference routine: data, then check words, then the spare 0.
        std::vector<int16_t> wd = c.data;
        // The 77s stand for leftovers in the array: the result may not depend on them, and the
        // spare element must end as 0 too.
        wd.resize(c.data.size() + c.check.size() + 1, 77);
        ReedSolomon(wd, nd, nc, c.gf, c.pp);
        std::vector<int16_t> expected = c.data;
        expected.insert(expected.end(), c.check.begin(), c.check.end());
        expected.push_back(0);
        EXPECT_EQ(wd, expected);
        // Fast form.
        std::vector<int16_t> check(c.check.size(), 55);
        reedSolomonCheckWords(c.data, check, c.gf, c.pp);
        EXPECT_EQ(check, c.check);
    }
}

TEST(ReedSolomon, NoDataWordsLeavesTheRegisterZero) {
    std::vector<int16_t> wd(6, 9);
    ReedSolomon(wd, 0, 5, 16, 19);
    EXPECT_EQ(wd, (std::vector<int16_t>{0, 0, 0, 0, 0, 0}));
}

TEST(ReedSolomon, ArrayWithoutTheSpareElementIsRejectedUntouched) {
    std::vector<int16_t> wd{0, 9, 4, 4, 4, 4, 4};  // 7 elements, 8 needed
    try {
        ReedSolomon(wd, 2, 5, 16, 19);
        ADD_FAILURE() << "a short word array accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Subscript);
        EXPECT_NE(std::string(e.what()).find("7"), std::string::npos) << e.what();
    }
    // The size has to be tested before anything is written, or the 4s would already have been
    // cleared.
    EXPECT_EQ(wd, (std::vector<int16_t>{0, 9, 4, 4, 4, 4, 4}));
    std::vector<int16_t> empty;
    // Even with no data and no check words the spare element is required, so an empty array is too
    // short.
    EXPECT_THROW(ReedSolomon(empty, 0, 0, 16, 19), Error);
}

TEST(ReedSolomon, DataWordOutsideTheFieldIsASubscriptError) {
    std::vector<int16_t> wd{3, 16, 0, 0, 0, 0, 0, 0};
    // After the word 3 the feedback is 3*11 = 14, and 16 ^ 14 = 30. Feedback stays below 16 and so
    // cannot clear the bit that puts the word outside the field.
    EXPECT_THROW(ReedSolomon(wd, 2, 5, 16, 19), Error);
    // Words just outside the field, alone among zeros (so that no other
    // word's bits hide them), on each path: the one-word register (up to 8
    // check words), the two-word one, the general byte and word paths.
    const struct {
        // Fields are picked by their position in kFields, here and in later tests, so reordering
        // that array would change which field a row exercises.
        FieldCase field;
        std::vector<int16_t> data;
        int nc;
    } cases[] = {
        {kFields[0], {3, 16}, 5},
        {kFields[0], {16}, 5},
        {kFields[1], {0, 64, 0}, 8},
        {kFields[1], {64}, 1},
        {kFields[2], {0, 0, 256}, 4},
        {kFields[1], {0, 64}, 12},
        {kFields[2], {256, 0}, 16},
        {kFields[2], {0, 256}, 40},
        {kFields[3], {1024}, 4},
        {kFields[4], {0, 4096}, 8},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> check(static_cast<std::size_t>(c.nc));
        try {
            reedSolomonCheckWords(c.data, check, c.field.gf, c.field.pp);
            ADD_FAILURE() << "a word " << c.field.gf << " accepted in GF(" << c.field.gf << ") with " << c.nc
                          << " check words";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Subscript) << e.what();
        }
    }
}

// A stray word stops the fast form before its step: the error names the
// word XOR the feedback and its index, and the check words hold the register
// as it stood, the remainder of the words before it (reference routine).
TEST(ReedSolomon, FastFormStopsAtTheFirstStrayWordWithTheRegisterSoFar) {
    const struct {
        FieldCase field;
        // The index at must lie below nd; the words before it are valid and form the expected
        // register.
        int nd, nc, at;
        int16_t stray;
    } cases[] = {
        {kFields[0], 6, 5, 0, 16},          // first word, short register
        {kFields[1], 40, 12, 39, -1},       // last word, short register
        {kFields[1], 40, 30, 17, 64},       // general byte path
        {kFields[2], 56, 32, 33, 256},      // url-sized symbol, inside a block
        {kFields[2], 90, 150, 64, 32767},   // at a block's first word
        {kFields[3], 147, 83, 100, 1024},   // 10-bit words, inside a block
        {kFields[3], 20, 300, 7, -32768},   // 10-bit words, a register longer than the data
        {kFields[4], 700, 386, 511, 4096},  // 12-bit words, a block's last word
    };
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        SCOPED_TRACE("GF(" + std::to_string(c.field.gf) + "), nc " + std::to_string(c.nc) + ", word " +
                     std::to_string(c.at));
        std::vector<int16_t> data(static_cast<std::size_t>(c.nd));
        for (auto& w : data) w = static_cast<int16_t>(rng() % static_cast<unsigned>(c.field.gf));
        data[static_cast<std::size_t>(c.at)] = c.stray;
        // The error must still name the index at, not the last word. When the stray word is itself
        // the last, there is no later one to add.
        if (c.at + 1 < c.nd) data.back() = c.stray;  // a later stray word changes nothing
        // The reference routine sees only the words before the stray one, so its check words are
        // the register at the moment the fast form has to stop. With at = 0 it gets no data and
        // the register is all zeros.
        std::vector<int16_t> wd(data.begin(), data.begin() + c.at);
        wd.resize(static_cast<std::size_t>(c.at + c.nc) + 1);
        ReedSolomon(wd, static_cast<int16_t>(c.at), static_cast<int16_t>(c.nc), c.field.gf, c.field.pp);
        const std::vector<int16_t> register_(wd.begin() + c.at, wd.end() - 1);
        // The first register word is the feedback for the next data word. A negative stray stays
        // negative, as the feedback never reaches the sign bit: -1 with feedback 5 gives -6.
        const auto t =
            static_cast<int16_t>(static_cast<uint16_t>(c.stray) ^ static_cast<uint16_t>(register_[0]));
        std::vector<int16_t> check(static_cast<std::size_t>(c.nc), 55);
        try {
            reedSolomonCheckWords(data, check, c.field.gf, c.field.pp);
            ADD_FAILURE() << "a stray word accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Subscript);
            EXPECT_EQ(std::string(e.what()), "subscript out of range: the word " + std::to_string(t) +
                                                 " (data word " + std::to_string(c.at) +
                                                 " plus feedback) is not an element of " +
                                                 fieldName(c.field.gf, c.field.pp));
        }
        // The register is written out even though the call throws, so none of the 55s may remain.
        EXPECT_EQ(check, register_);
    }
}

TEST(ReedSolomon, MoreCheckWordsThanTheFieldHasPowersIsAnError) {
    std::vector<int16_t> check(16);
    const std::vector<int16_t> data{1};
    // GF(16) has 15 distinct nonzero powers, so a generator with 16 roots would have to repeat
    // one. 15 check words are the most this field takes.
    EXPECT_THROW(reedSolomonCheckWords(data, check, 16, 19), Error);
}

// The fast form against the reference routine on random data, for every
// field, with counts that reach the largest symbol of each codeword size.
TEST(ReedSolomon, FastFormEqualsTheReference) {
    const struct {
        // Each maxWords is below the size of its field, so even a split with no data words asks
        // for no more check words than the field allows.
        FieldCase field;
        int maxWords;
    } cases[] = {{kFields[0], 15}, {kFields[1], 48}, {kFields[2], 240}, {kFields[3], 1020}, {kFields[4], 1664}};
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        const int trials = c.maxWords > 500 ? 6 : 40;
        for (int trial = 0; trial < trials; ++trial) {
            const int total = 1 + static_cast<int>(rng() % static_cast<unsigned>(c.maxWords));
            // The range includes 0 and total, so both an empty data part and an empty check part
            // can come up.
            const int nd = static_cast<int>(rng() % static_cast<unsigned>(total + 1));
            const int nc = total - nd;
            std::vector<int16_t> data(static_cast<std::size_t>(nd));
            // Every fifth trial, starting with the first, uses all-zero data and draws nothing
            // from rng for it. One generator runs through all the cases, so adding or moving a
            // case changes the data of those after it.
            for (auto& w : data) w = static_cast<int16_t>(trial % 5 == 0 ? 0 : rng() % static_cast<unsigned>(c.field.gf));
            std::vector<int16_t> wd = data;
            wd.resize(static_cast<std::size_t>(total) + 1);
            ReedSolomon(wd, static_cast<int16_t>(nd), static_cast<int16_t>(nc), c.field.gf, c.field.pp);
            std::vector<int16_t> check(static_cast<std::size_t>(nc));
            reedSolomonCheckWords(data, check, c.field.gf, c.field.pp);
            ASSERT_EQ(check, std::vector<int16_t>(wd.begin() + nd, wd.end() - 1))
                << "GF(" << c.field.gf << "), nd " << nd << ", nc " << nc;
        }
    }
}

// Every register length up to 17 check words in the fields of up to 8 bits,
// across the one-word, two-word and general registers.
TEST(ReedSolomon, FastFormEqualsTheReferenceForShortRegisters) {
    std::mt19937 rng(11);
    for (const FieldCase& f : {kFields[0], kFields[1], kFields[2]}) {
        // GF(16) stops at 15 check words, the limit its powers set; the other two fields reach 17.
        for (int nc = 1; nc <= std::min(17, f.gf - 1); ++nc) {
            // The total may exceed the number of nonzero elements, for example 30 + 15 words in
            // GF(16). Both forms are plain polynomial division, so they must still agree; only the
            // check word count is bounded by the field.
            const int nd = 1 + static_cast<int>(rng() % 30);
            std::vector<int16_t> data(static_cast<std::size_t>(nd));
            for (auto& w : data) w = static_cast<int16_t>(rng() % static_cast<unsigned>(f.gf));
            std::vector<int16_t> wd = data;
            wd.resize(static_cast<std::size_t>(nd + nc) + 1);
            ReedSolomon(wd, static_cast<int16_t>(nd), static_cast<int16_t>(nc), f.gf, f.pp);
            std::vector<int16_t> check(static_cast<std::size_t>(nc));
            reedSolomonCheckWords(data, check, f.gf, f.pp);
            EXPECT_EQ(check, std::vector<int16_t>(wd.begin() + nd, wd.end() - 1)) << "GF(" << f.gf << "), nc " << nc;
        }
    }
}

TEST(ReedSolomon, OtherFieldsTakeTheReferencePath) {
    // GF(32) with x^5 + x^2 + 1 is no field of the symbol, yet works alike.
    const std::vector<int16_t> data{1, 30, 7, 0, 12};
    std::vector<int16_t> wd = data;
    wd.resize(10);
    ReedSolomon(wd, 5, 4, 32, 37);
    std::vector<int16_t> check(4);
    reedSolomonCheckWords(data, check, 32, 37);
    // The range ends at 5 + 4 = 9 and so leaves out the spare tenth element.
    EXPECT_EQ(check, std::vector<int16_t>(wd.begin() + 5, wd.begin() + 9));
}

TEST(ReedSolomon, CachedGeneratorsServeSeveralThreads) {
    std::vector<int16_t> data(200);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>((i * 37) % 1024);
    std::vector<int16_t> wd(data.size() + 300 + 1);
    std::copy(data.begin(), data.end(), wd.begin());
    ReedSolomon(wd, 200, 300, 1024, 1033);
    const std::vector<int16_t> expected(wd.begin() + 200, wd.end() - 1);

    // One result vector for each thread, sized before any thread starts. The threads keep
    // references to these elements, so results must not grow while they run.
    std::vector<std::vector<int16_t>> results(8, std::vector<int16_t>(300));
    std::vector<std::thread> threads;
    for (auto& r : results) {
        // Threads share data for reading only and write to their own r. An exception leaving this
        // lambda would end the whole test program through std::terminate instead of failing one
        // test.
        threads.emplace_back([&data, &r] {
            for (int k = 0; k < 20; ++k) reedSolomonCheckWords(data, r, 1024, 1033);
        });
    }
    // The results may be read only after every thread has finished; comparing earlier would race
    // with the writes.
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace kestrin
