#include "kestrin/encoder/reed_solomon.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "kestrin/core/error.h"
#include "rs_division.h"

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

// Bytes of product tables kept in the cache at most, over all fields; the
// tables of further check-word counts are built per call instead.
constexpr std::size_t kCacheBudget = std::size_t{32} << 20;
std::atomic<std::size_t> cachedBytes{0};

// One field: its tables, an antilog table doubled so that a sum of two
// logarithms needs no reduction, and the product tables (rs_division.h) of
// the generators made so far, one slot per check-word count.
class Field {
public:
    Field(int16_t gf, int16_t pp)
        : gf_(gf), pp_(pp), tables_(buildLogTables(gf, pp)), slots_(static_cast<std::size_t>(gf)) {
        const std::size_t period = gf > 1 ? static_cast<std::size_t>(gf - 1) : 1;
        alog2_.resize(2 * period + 1);
        for (std::size_t k = 0; k < alog2_.size(); ++k) alog2_[k] = tables_.alog[k % period];
        int bits = 0;
        while ((1 << bits) < gf) ++bits;
        groups_ = (bits + 3) / 4;
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    int16_t gf() const { return gf_; }
    int16_t pp() const { return pp_; }

    // Check words of `data` into `check` (nc = check.size() >= 1, nc < gf).
    void checkWords(std::span<const int16_t> data, std::span<int16_t> check) const {
        const std::size_t nc = check.size();
        const std::size_t nd = data.size();
        if (nc <= kShortRegister && gf_ <= 256 && shortCheckWords(data, check)) return;
        thread_local std::vector<uint16_t> scratch;
        thread_local std::vector<uint16_t> uncached;
        const uint16_t* table = cachedTable(nc);
        if (table == nullptr) {
            fillTable(nc, uncached);
            table = uncached.data();
        }
        const std::size_t stride = rs::strideOf(nc);
        if (scratch.size() < nd + stride) scratch.resize(nd + stride);
        uint16_t* work = scratch.data();
        for (std::size_t i = 0; i < nd; ++i) work[i] = static_cast<uint16_t>(data[i]);
        std::fill(work + nd, work + nd + stride, uint16_t{0});

        const std::size_t stop = rs::divide(work, nd, stride, table, groups_, static_cast<unsigned>(gf_));
        if (stop == rs::kAllInField) {
            for (std::size_t j = 0; j < nc; ++j) check[j] = static_cast<int16_t>(work[nd + j]);
            return;
        }
        // The register as it stood before the failing step: the remainder so
        // far, without the data words that had not been fed in yet.
        for (std::size_t k = 0; k < nc; ++k) {
            const std::size_t at = stop + k;
            check[k] = static_cast<int16_t>(at < nd ? work[at] ^ static_cast<uint16_t>(data[at]) : work[at]);
        }
        const int32_t t = static_cast<int16_t>(work[stop]);  // data word XOR feedback
        throwError(ErrorKind::Subscript, "subscript out of range: the word " + std::to_string(t) + " (data word " +
                                             std::to_string(stop) + " plus feedback) is not an element of " +
                                             fieldName(gf_, pp_));
    }

private:
    // Short registers (up to 16 check words of up to 8 bits, the usual small
    // symbols) are held as 16 bytes in two 64-bit words, register word j in
    // byte j; one division step is a shift by a byte and the XOR of one
    // precomputed row of products (feedback times every coefficient).
    static constexpr std::size_t kShortRegister = 16;

    // False, with check untouched, when a data word is no field element
    // (the general path then reports it).  gf is a power of two, so the
    // feedback word is in the field exactly when the data word is.
    bool shortCheckWords(std::span<const int16_t> data, std::span<int16_t> check) const {
        const uint64_t* rows = shortTable(check.size());
        const uint64_t inField = static_cast<uint64_t>(gf_ - 1);  // keeps a stray word's row inside the table
        uint64_t lo = 0;
        uint64_t hi = 0;
        uint32_t all = 0;  // OR of the data words
        if (check.size() <= 8) {  // the whole register in one word
            for (const int16_t d : data) {
                const auto word = static_cast<uint16_t>(d);
                all |= word;
                lo = (lo >> 8) ^ rows[2 * ((word ^ lo) & inField)];
            }
            if (all >= static_cast<uint32_t>(gf_)) return false;
            for (int16_t& c : check) {
                c = static_cast<int16_t>(lo & 0xFFu);
                lo >>= 8;
            }
            return true;
        }
        for (const int16_t d : data) {
            const auto word = static_cast<uint16_t>(d);
            all |= word;
            const uint64_t feedback = (word ^ lo) & inField;
            const uint64_t* row = rows + 2 * feedback;
            lo = ((lo >> 8) | (hi << 56)) ^ row[0];
            hi = (hi >> 8) ^ row[1];
        }
        if (all >= static_cast<uint32_t>(gf_)) return false;
        for (int16_t& c : check) {
            c = static_cast<int16_t>(lo & 0xFFu);
            lo = (lo >> 8) | (hi << 56);
            hi >>= 8;
        }
        return true;
    }

    // Row t (two words): the bytes t * c(j), j = 0..nc-1, made on first use
    // per check-word count and kept.
    const uint64_t* shortTable(std::size_t nc) const {
        std::atomic<const uint64_t*>& slot = shortSlots_[nc];
        if (const uint64_t* t = slot.load(std::memory_order_acquire)) return t;
        std::lock_guard<std::mutex> lock(mutex_);
        if (const uint64_t* t = slot.load(std::memory_order_acquire)) return t;
        const std::vector<int16_t> c = coefficients(nc);
        auto made = std::make_unique<std::vector<uint64_t>>(2 * static_cast<std::size_t>(gf_), 0);
        for (int32_t t = 1; t < gf_; ++t) {
            const int32_t lt = tables_.log[static_cast<std::size_t>(t)];
            for (std::size_t j = 0; j < nc; ++j) {
                if (c[j] == 0) continue;
                const auto product = static_cast<uint64_t>(
                    alog2_[static_cast<std::size_t>(tables_.log[static_cast<std::size_t>(c[j])] + lt)]);
                (*made)[2 * static_cast<std::size_t>(t) + j / 8] |= product << (8 * (j % 8));
            }
        }
        const uint64_t* t = made->data();
        ownedShort_.push_back(std::move(made));
        slot.store(t, std::memory_order_release);
        return t;
    }

    // Generator coefficients c(j) = g(nc-1-j) for 0 <= nc < gf, by the
    // construction of generatorFrom with plain table lookups (in this range
    // no lookup can leave its table).
    std::vector<int16_t> coefficients(std::size_t nc) const {
        std::vector<int16_t> g(nc + 1, 0);
        g[0] = 1;
        const auto times = [this](int16_t x, std::size_t logY) -> int16_t {
            return x == 0 ? int16_t{0} : alog2_[static_cast<std::size_t>(tables_.log[static_cast<std::size_t>(x)]) + logY];
        };
        for (std::size_t i = 1; i <= nc; ++i) {
            const std::size_t li = i % static_cast<std::size_t>(gf_ - 1);  // log of a^i
            g[i] = g[i - 1];
            for (std::size_t j = i - 1; j >= 1; --j) g[j] = static_cast<int16_t>(g[j - 1] ^ times(g[j], li));
            g[0] = times(g[0], li);
        }
        std::vector<int16_t> c(nc);
        for (std::size_t j = 0; j < nc; ++j) c[j] = g[nc - 1 - j];
        return c;
    }

    std::size_t tableSize(std::size_t nc) const { return static_cast<std::size_t>(groups_) * 16 * rs::strideOf(nc); }

    void fillTable(std::size_t nc, std::vector<uint16_t>& out) const {
        const std::vector<int16_t> c = coefficients(nc);
        std::vector<int32_t> logc(nc);
        for (std::size_t j = 0; j < nc; ++j) logc[j] = c[j] == 0 ? -1 : tables_.log[static_cast<std::size_t>(c[j])];
        out.assign(tableSize(nc), 0);
        for (int k = 0; k < groups_; ++k) {
            for (int v = 1; v < 16; ++v) {
                const int32_t x = v << (4 * k);
                if (x >= gf_) continue;
                const int32_t lx = tables_.log[static_cast<std::size_t>(x)];
                uint16_t* row =
                    out.data() + (static_cast<std::size_t>(k) * 16 + static_cast<std::size_t>(v)) * rs::strideOf(nc);
                for (std::size_t j = 0; j < nc; ++j) {
                    if (logc[j] >= 0) row[j] = static_cast<uint16_t>(alog2_[static_cast<std::size_t>(logc[j] + lx)]);
                }
            }
        }
    }

    // The product tables of nc check words, made on first use and kept
    // while the cache budget lasts (nullptr beyond it).  Safe to call from
    // several threads; a kept table is read without a lock.
    const uint16_t* cachedTable(std::size_t nc) const {
        std::atomic<const uint16_t*>& slot = slots_[nc];
        if (const uint16_t* t = slot.load(std::memory_order_acquire)) return t;
        std::lock_guard<std::mutex> lock(mutex_);
        if (const uint16_t* t = slot.load(std::memory_order_acquire)) return t;
        const std::size_t bytes = tableSize(nc) * sizeof(uint16_t);
        if (cachedBytes.fetch_add(bytes) + bytes > kCacheBudget) {
            cachedBytes.fetch_sub(bytes);
            return nullptr;
        }
        auto made = std::make_unique<std::vector<uint16_t>>();
        fillTable(nc, *made);
        const uint16_t* t = made->data();
        owned_.push_back(std::move(made));
        slot.store(t, std::memory_order_release);
        return t;
    }

    int16_t gf_;
    int16_t pp_;
    LogTables tables_;
    std::vector<int16_t> alog2_;
    int groups_ = 1;
    mutable std::mutex mutex_;
    mutable std::vector<std::atomic<const uint16_t*>> slots_;
    mutable std::vector<std::unique_ptr<std::vector<uint16_t>>> owned_;
    mutable std::array<std::atomic<const uint64_t*>, kShortRegister + 1> shortSlots_{};
    mutable std::vector<std::unique_ptr<std::vector<uint64_t>>> ownedShort_;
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

// ---- division kernels ------------------------------------------------------

template <int Groups>
__attribute__((always_inline)) inline std::size_t divideGroups(uint16_t* work, std::size_t nd, std::size_t stride,
                                                               const uint16_t* table, unsigned gf) {
    constexpr std::size_t B = rs::kStrideStep;
    // Rows of group k start at table + 16k * stride.
    const auto row = [table, stride](unsigned group, unsigned t) {
        return table + (16u * group + ((t >> (4 * group)) & 15u)) * stride;
    };
    for (std::size_t i = 0; i < nd; ++i) {
        const unsigned t = work[i];
        if (t == 0) continue;
        if (t >= gf) return i;
        uint16_t* __restrict out = work + i + 1;
        const uint16_t* __restrict a = row(0, t);
        if constexpr (Groups == 1) {
            for (std::size_t j = 0; j < stride; j += B)
                for (std::size_t q = 0; q < B; ++q) out[j + q] ^= a[j + q];
        } else if constexpr (Groups == 2) {
            const uint16_t* __restrict b = row(1, t);
            for (std::size_t j = 0; j < stride; j += B)
                for (std::size_t q = 0; q < B; ++q) out[j + q] ^= static_cast<uint16_t>(a[j + q] ^ b[j + q]);
        } else {
            const uint16_t* __restrict b = row(1, t);
            const uint16_t* __restrict c = row(2, t);
            for (std::size_t j = 0; j < stride; j += B)
                for (std::size_t q = 0; q < B; ++q)
                    out[j + q] ^= static_cast<uint16_t>(a[j + q] ^ b[j + q] ^ c[j + q]);
        }
    }
    return rs::kAllInField;
}

__attribute__((always_inline)) inline std::size_t divideAny(uint16_t* work, std::size_t nd, std::size_t stride,
                                                            const uint16_t* table, int groups, unsigned gf) {
    switch (groups) {
        case 1: return divideGroups<1>(work, nd, stride, table, gf);
        case 2: return divideGroups<2>(work, nd, stride, table, gf);
        default: return divideGroups<3>(work, nd, stride, table, gf);
    }
}

}  // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRIN_RS_AVX2 1
#endif

namespace rs {

std::size_t divideScalar(uint16_t* work, std::size_t nd, std::size_t stride, const uint16_t* table, int groups,
                         unsigned gf) {
    return divideAny(work, nd, stride, table, groups, gf);
}

#ifdef KESTRIN_RS_AVX2
__attribute__((target("avx2"))) std::size_t divideAvx2(uint16_t* work, std::size_t nd, std::size_t stride,
                                                       const uint16_t* table, int groups, unsigned gf) {
    return divideAny(work, nd, stride, table, groups, gf);
}

bool avx2Available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}
#else
std::size_t divideAvx2(uint16_t* work, std::size_t nd, std::size_t stride, const uint16_t* table, int groups,
                       unsigned gf) {
    return divideAny(work, nd, stride, table, groups, gf);
}

bool avx2Available() { return false; }
#endif

std::size_t divide(uint16_t* work, std::size_t nd, std::size_t stride, const uint16_t* table, int groups,
                   unsigned gf) {
    // Short registers gain nothing from the wide kernel.
    if (stride > rs::kStrideStep && avx2Available()) return divideAvx2(work, nd, stride, table, groups, gf);
    return divideScalar(work, nd, stride, table, groups, gf);
}

}  // namespace rs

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
        if (nc == 0) return;
        if (nc >= gf) {
            (void)generatorFrom(buildLogTables(gf, pp), nc, gf);  // raises the reference routine's error
        }
        field->checkWords(data, check);
        return;
    }
    // Any other field: the reference routine, with its own tables.
    std::vector<int16_t> wd(data.begin(), data.end());
    wd.resize(data.size() + check.size() + 1, 0);
    ReedSolomon(wd, static_cast<int16_t>(data.size()), nc, gf, pp);
    std::copy(wd.begin() + static_cast<std::ptrdiff_t>(data.size()), wd.end() - 1, check.begin());
}

}  // namespace kestrin
