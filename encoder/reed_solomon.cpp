/*
 * Computes Reed-Solomon check words by polynomial division over a finite field whose
 * multiplication goes through logarithm and antilogarithm tables. ReedSolomon builds the tables,
 * expands the generator polynomial from them, and then runs the data words through a shift
 * register held in the caller's vector behind the data. The tables and generator are rebuilt on
 * each call, so calls share no state. Sizes, table indices and 16-bit sums that fall out of range
 * end in throwError.
 */
#include "kestrin/encoder/reed_solomon.h"

#include <algorithm>
#include <string>

#include "kestrin/core/error.h"

namespace kestrin {

std::string fieldName(int16_t gf, int16_t pp) {
    return "GF(" + std::to_string(gf) + ") with polynomial " + std::to_string(pp);
}

namespace {

[[noreturn]] void subscript(const std::string& what, int32_t index, std::size_t size) {
    throwError(ErrorKind::Subscript, "subscript out of range: " + what + " " + std::to_string(index) +
                                         " of an array with " + std::to_string(size) + " elements");
}

// Element i of a table, with the bounds check of the table's declared range.
int16_t at(const std::vector<int16_t>& table, int32_t i, const char* name) {
    if (i < 0 || static_cast<std::size_t>(i) >= table.size()) subscript(std::string("index of ") + name, i, table.size());
    return table[static_cast<std::size_t>(i)];
}

// g(0..nc) of (x + a^1)...(x + a^nc), built with mult as the reference
// routine does: each pass multiplies by (x + a^i).
std::vector<int16_t> generatorFrom(const LogTables& t, int16_t nc, int16_t gf) {
    if (nc < 0) {
        throwError(ErrorKind::Subscript,
                   "subscript out of range: a generator of " + std::to_string(nc) + " check words");
    }
    std::vector<int16_t> g(static_cast<std::size_t>(nc) + 1, 0);
    g[0] = 1;
    // With field 8, polynomial 11 and nc = 2, g goes from {1} to {2, 1} to {3, 6, 1}, lowest power
    // first.
    for (int32_t i = 1; i <= nc; ++i) {
        const int16_t ai = at(t.alog, i, "the antilog table");
        g[static_cast<std::size_t>(i)] = g[static_cast<std::size_t>(i - 1)];
        // Runs downward because g[j] needs g[j - 1] from the previous pass; upward, it would read
        // a value already replaced.
        for (int32_t j = i - 1; j >= 1; --j) {
            const auto uj = static_cast<std::size_t>(j);
            g[uj] = static_cast<int16_t>(g[uj - 1] ^ mult(g[uj], ai, t.log, t.alog, gf));
        }
        g[0] = mult(g[0], ai, t.log, t.alog, gf);
    }
    return g;
}

}  // namespace

LogTables buildLogTables(int16_t gf, int16_t pp) {
    if (gf < 1) {
        throwError(ErrorKind::Subscript, "subscript out of range: logarithm tables of a field with " +
                                             std::to_string(gf) + " elements");
    }
    LogTables t;
    t.log.assign(static_cast<std::size_t>(gf), 0);
    t.alog.assign(static_cast<std::size_t>(gf), 0);
    t.log[0] = static_cast<int16_t>(1 - gf);
    t.alog[0] = 1;
    // The last pass can revisit an element: with field 8 and polynomial 11 the powers run 1, 2, 4,
    // 3, 6, 7, 5, 1, so log[1] ends as 7, which mult reduces to 0.
    for (int32_t i = 1; i < gf; ++i) {
        int32_t a = 2 * t.alog[static_cast<std::size_t>(i - 1)];
        if (a > 32767) {
            throwError(ErrorKind::Overflow, "overflow: 2 x " + std::to_string(a / 2) + " in the antilog table of " +
                                                fieldName(gf, pp));
        }
        if (a >= gf) a ^= pp;
        t.alog[static_cast<std::size_t>(i)] = static_cast<int16_t>(a);
        // A polynomial that does not bring the doubled value back below gf ends here, before it
        // can index log.
        if (a < 0 || a >= gf) {
            throwError(ErrorKind::Subscript, "subscript out of range: the power " + std::to_string(a) + " of " +
                                                 fieldName(gf, pp) + " is no index of its " +
                                                 std::to_string(gf) + "-entry logarithm table");
        }
        t.log[static_cast<std::size_t>(a)] = static_cast<int16_t>(i);
    }
    return t;
}

int16_t mult(int16_t x, int16_t y, const std::vector<int16_t>& log, const std::vector<int16_t>& alog, int16_t gf) {
    // Zero is no power of the generator element, so its log entry must not enter the sum.
    if (x == 0 || y == 0) return 0;
    const int32_t sum = at(log, x, "the logarithm table") + at(log, y, "the logarithm table");
    if (sum > 32767 || sum < -32768) {
        throwError(ErrorKind::Overflow, "overflow: the logarithms of " + std::to_string(x) + " and " +
                                            std::to_string(y) + " add up to " + std::to_string(sum));
    }
    if (gf == 1) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: mult in a field of 1 element divides by 0");
    }
    // In field 8 with polynomial 11, 5 times 6 adds logarithms 6 and 4; 10 % 7 = 3, and alog[3] =
    // 3.
    return at(alog, sum % (gf - 1), "the antilog table");
}

// On return the nc check words stand at wd[nd], highest power first; the data words before them
// are unchanged and the spare element after them is 0.
void ReedSolomon(std::vector<int16_t>& wd, int16_t nd, int16_t nc, int16_t gf, int16_t pp) {
    const LogTables t = buildLogTables(gf, pp);
    const std::vector<int16_t> g = generatorFrom(t, nc, gf);

    // The register wd(nd..nd+nc) must lie inside wd before anything is written.
    const int32_t top = int32_t{nd} + nc;
    if (top > 32767) {
        throwError(ErrorKind::Overflow, "overflow: " + std::to_string(nd) + " data words and " + std::to_string(nc) +
                                            " check words make more than 32767 words");
    }
    if (nd < 0) subscript("word", nd, wd.size());
    if (static_cast<std::size_t>(top) >= wd.size()) {
        subscript("word (" + std::to_string(nd) + " data words and " + std::to_string(nc) +
                      " check words need one spare element)",
                  top, wd.size());
    }

    const auto base = static_cast<std::size_t>(nd);
    const auto unc = static_cast<std::size_t>(nc);
    std::fill(wd.begin() + static_cast<std::ptrdiff_t>(base), wd.begin() + static_cast<std::ptrdiff_t>(base + unc + 1),
              int16_t{0});
    for (std::size_t i = 0; i < base; ++i) {
        // The feedback word must be taken before the inner loop overwrites wd[base].
        const auto tw = static_cast<int16_t>(wd[base] ^ wd[i]);
        // Ascending order reads each right-hand neighbour before it changes, and the spare zero
        // feeds the last word. With g = {3, 6, 1}, data 1, 2 takes the register from {0, 0} to {6,
        // 3} to {6, 7}.
        for (std::size_t j = 0; j < unc; ++j) {
            wd[base + j] = static_cast<int16_t>(wd[base + j + 1] ^ mult(tw, g[unc - j - 1], t.log, t.alog, gf));
        }
    }
}

// Returns nc + 1 coefficients, lowest power first, the last being 1.
std::vector<int16_t> generatorPolynomial(int16_t nc, int16_t gf, int16_t pp) {
    return generatorFrom(buildLogTables(gf, pp), nc, gf);
}

}  // namespace kestrin
