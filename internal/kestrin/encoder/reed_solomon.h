// Reed-Solomon check words over GF(2^m).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrin {

// "GF(gf) with polynomial pp", for error texts.
std::string fieldName(int16_t gf, int16_t pp);

// Logarithm tables of a field as ReedSolomon builds them: alog(i) = 2^i for
// i = 0..gf-1 (alog(gf-1) = 1), log(alog(i)) = i for i = 1..gf-1 (so
// log(1) = gf-1), log(0) = 1-gf.
struct LogTables {
    std::vector<int16_t> log;
    std::vector<int16_t> alog;
};
LogTables buildLogTables(int16_t gf, int16_t pp);

// Product of two field elements with the given tables.
int16_t mult(int16_t x, int16_t y, const std::vector<int16_t>& log, const std::vector<int16_t>& alog,
             int16_t gf);

// wd(0..nd-1) are data words; on return wd(nd..nd+nc-1) are the check words,
// highest power first, and wd(nd+nc) is 0.  wd needs nd + nc + 1 elements
// (subscript error otherwise).  The tables are rebuilt on every call.
void ReedSolomon(std::vector<int16_t>& wd, int16_t nd, int16_t nc, int16_t gf, int16_t pp);

// Generator coefficients g(0..nc) of (x + a^1)...(x + a^nc), g(nc) = 1.
std::vector<int16_t> generatorPolynomial(int16_t nc, int16_t gf, int16_t pp);

// The fast form for the pipeline: field tables built once per field and
// cached, generator polynomials cached per check-word count.  Writes the
// nc = check.size() check words of `data` into `check`, in the same order as
// ReedSolomon.
void reedSolomonCheckWords(std::span<const int16_t> data, std::span<int16_t> check, int16_t gf, int16_t pp);

}  // namespace kestrin
