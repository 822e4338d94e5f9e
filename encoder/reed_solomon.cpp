#include "kestrin/encoder/reed_solomon.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "kestrin/core/error.h"

namespace kestrin {

namespace {

std::string fieldName(int16_t gf, int16_t pp) {
    return "GF(" + std::to_string(gf) + ") with polynomial " + std::to_string(pp);
}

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
    for (int32_t i = 1; i <= nc; ++i) {
        const int16_t ai = at(t.alog, i, "the antilog table");
        g[static_cast<std::size_t>(i)] = g[static_cast<std::size_t>(i - 1)];
        for (int32_t j = i - 1; j >= 1; --j) {
            const auto uj = static_cast<std::size_t>(j);
            g[uj] = static_cast<int16_t>(g[uj - 1] ^ mult(g[uj], ai, t.log, t.alog, gf));
        }
        g[0] = mult(g[0], ai, t.log, t.alog, gf);
    }
    return g;
}

// ---- the fast form: tables and generators built once --------------------

// The generator of one check-word count in the form the division loop wants:
// glog[j] = log of g(nc-1-j), or -1 where that coefficient is 0.
struct Generator {
    std::vector<int32_t> glog;
    std::size_t terms = 0;  // coefficients that are not 0
};

// One field: its tables, an antilog table doubled so that a sum of two
// logarithms needs no reduction, and the generators made so far.
class Field {
public:
    Field(int16_t gf, int16_t pp) : gf_(gf), pp_(pp), tables_(buildLogTables(gf, pp)) {
        const std::size_t period = gf > 1 ? static_cast<std::size_t>(gf - 1) : 1;
        alog2_.resize(2 * period + 1);
        for (std::size_t k = 0; k < alog2_.size(); ++k) alog2_[k] = tables_.alog[k % period];
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    int16_t gf() const { return gf_; }
    int16_t pp() const { return pp_; }

    // Generator of nc check words; made on first use and kept.  Safe to call
    // from several threads.
    const Generator& generator(int16_t nc) const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (nc >= 0 && static_cast<std::size_t>(nc) < generators_.size() && generators_[static_cast<std::size_t>(nc)])
            return *generators_[static_cast<std::size_t>(nc)];
        auto made = std::make_unique<Generator>(make(nc));
        if (generators_.size() <= static_cast<std::size_t>(nc)) generators_.resize(static_cast<std::size_t>(nc) + 1);
        generators_[static_cast<std::size_t>(nc)] = std::move(made);
        return *generators_[static_cast<std::size_t>(nc)];
    }

    // Check words of `data` with generator `gen` into `check`: the same
    // shift register as the reference division, with the feedback's
    // logarithm taken once and a zero feedback skipped.
    void divide(std::span<const int16_t> data, std::span<int16_t> check, const Generator& gen) const {
        const std::size_t nc = check.size();
        std::fill(check.begin(), check.end(), int16_t{0});
        if (nc == 0) return;
        const int32_t* glog = gen.glog.data();
        const int16_t* alog2 = alog2_.data();
        int16_t* reg = check.data();
        for (std::size_t i = 0; i < data.size(); ++i) {
            const int32_t t = data[i] ^ reg[0];
            if (t == 0) {
                std::copy(reg + 1, reg + nc, reg);
                reg[nc - 1] = 0;
                continue;
            }
            if (t < 0 || t >= gf_) {
                if (gen.terms == 0) {  // every product is 0, as mult has it
                    std::copy(reg + 1, reg + nc, reg);
                    reg[nc - 1] = 0;
                    continue;
                }
                throwError(ErrorKind::Subscript,
                           "subscript out of range: the word " + std::to_string(t) + " (data word " +
                               std::to_string(i) + " plus feedback) is not an element of " + fieldName(gf_, pp_));
            }
            const int16_t* row = alog2 + tables_.log[static_cast<std::size_t>(t)];
            if (gen.terms == nc) {
                for (std::size_t j = 0; j + 1 < nc; ++j) reg[j] = static_cast<int16_t>(reg[j + 1] ^ row[glog[j]]);
                reg[nc - 1] = row[glog[nc - 1]];
            } else {
                for (std::size_t j = 0; j < nc; ++j) {
                    const int16_t next = j + 1 < nc ? reg[j + 1] : int16_t{0};
                    reg[j] = static_cast<int16_t>(glog[j] >= 0 ? next ^ row[glog[j]] : next);
                }
            }
        }
    }

private:
    // Generator in log form, made with the reference construction (which
    // also checks nc against the field).
    Generator make(int16_t nc) const {
        const std::vector<int16_t> g = generatorFrom(tables_, nc, gf_);  // validates nc
        Generator gen;
        gen.glog.resize(static_cast<std::size_t>(nc));
        for (int32_t j = 0; j < nc; ++j) {
            const int16_t c = g[static_cast<std::size_t>(nc - 1 - j)];
            gen.glog[static_cast<std::size_t>(j)] = c == 0 ? -1 : tables_.log[static_cast<std::size_t>(c)];
            if (c != 0) ++gen.terms;
        }
        return gen;
    }

    int16_t gf_;
    int16_t pp_;
    LogTables tables_;
    std::vector<int16_t> alog2_;
    mutable std::mutex mutex_;
    mutable std::vector<std::unique_ptr<const Generator>> generators_;
};

// The fields of the Aztec symbol: the mode message's GF(16) and the four
// data fields.  Built together on first use.
const Field* knownField(int16_t gf, int16_t pp) {
    static const std::array<Field, 5> fields{{{16, 19}, {64, 67}, {256, 301}, {1024, 1033}, {4096, 4201}}};
    for (const Field& f : fields) {
        if (f.gf() == gf && f.pp() == pp) return &f;
    }
    return nullptr;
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
    for (int32_t i = 1; i < gf; ++i) {
        int32_t a = 2 * t.alog[static_cast<std::size_t>(i - 1)];
        if (a > 32767) {
            throwError(ErrorKind::Overflow, "overflow: 2 x " + std::to_string(a / 2) + " in the antilog table of " +
                                                fieldName(gf, pp));
        }
        if (a >= gf) a ^= pp;
        t.alog[static_cast<std::size_t>(i)] = static_cast<int16_t>(a);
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
    if (x == 0 || y == 0) return 0;
    const int32_t sum = at(log, x, "the logarithm table") + at(log, y, "the logarithm table");
    if (sum > 32767 || sum < -32768) {
        throwError(ErrorKind::Overflow, "overflow: the logarithms of " + std::to_string(x) + " and " +
                                            std::to_string(y) + " add up to " + std::to_string(sum));
    }
    if (gf == 1) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: mult in a field of 1 element divides by 0");
    }
    return at(alog, sum % (gf - 1), "the antilog table");
}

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
        const auto tw = static_cast<int16_t>(wd[base] ^ wd[i]);
        for (std::size_t j = 0; j < unc; ++j) {
            wd[base + j] = static_cast<int16_t>(wd[base + j + 1] ^ mult(tw, g[unc - j - 1], t.log, t.alog, gf));
        }
    }
}

std::vector<int16_t> generatorPolynomial(int16_t nc, int16_t gf, int16_t pp) {
    return generatorFrom(buildLogTables(gf, pp), nc, gf);
}

void reedSolomonCheckWords(std::span<const int16_t> data, std::span<int16_t> check, int16_t gf, int16_t pp) {
    if (data.size() + check.size() > 32767) {
        throwError(ErrorKind::Overflow, "overflow: " + std::to_string(data.size()) + " data words and " +
                                            std::to_string(check.size()) + " check words make more than 32767 words");
    }
    const auto nc = static_cast<int16_t>(check.size());
    if (const Field* field = knownField(gf, pp)) {
        field->divide(data, check, field->generator(nc));
        return;
    }
    // Any other field: the reference routine, with its own tables.
    std::vector<int16_t> wd(data.begin(), data.end());
    wd.resize(data.size() + check.size() + 1, 0);
    ReedSolomon(wd, static_cast<int16_t>(data.size()), nc, gf, pp);
    std::copy(wd.begin() + static_cast<std::ptrdiff_t>(data.size()), wd.end() - 1, check.begin());
}

}  // namespace kestrin
