// The cached field: per field, its tables built once, and per check-word
// count the product tables of its generator, kept within a budget.  This is
// the fast form of the plain routine in reed_solomon.cpp, for the pipeline.
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "kestrin/core/error.h"
#include "kestrin/core/thread_scratch.h"
#include "kestrin/encoder/galois_fields.h"
#include "kestrin/encoder/reed_solomon.h"
#include "reed_solomon_kernels.h"

namespace kestrin {

namespace {

// Bytes of product tables kept in the cache at most, over all fields; the
// tables of further check-word counts are built per call instead.
constexpr std::size_t kCacheBudget = std::size_t{32} << 20;
std::atomic<std::size_t> cachedBytes{0};

// One field: its tables, an antilog table doubled so that a sum of two
// logarithms needs no reduction, and the product tables (reed_solomon_kernels.h) of
// the generators made so far, one slot per check-word count.
class Field {
public:
    Field(int16_t gf, int16_t pp)
        : gf_(gf),
          pp_(pp),
          tables_(buildLogTables(gf, pp)),
          bytes_(gf <= 256 ? static_cast<std::size_t>(gf) : 0),
          words_(gf <= 256 ? 0 : static_cast<std::size_t>(gf)) {
        const std::size_t period = gf > 1 ? static_cast<std::size_t>(gf - 1) : 1;
        alog2_.resize(2 * period + 1);
        for (std::size_t k = 0; k < alog2_.size(); ++k) alog2_[k] = tables_.alog[k % period];
        while ((1 << width_) < gf) ++width_;
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    int16_t gf() const { return gf_; }
    int16_t pp() const { return pp_; }

    // Check words of `data` into `check` (nc = check.size() >= 1, nc < gf).
    void checkWords(std::span<const int16_t> data, std::span<int16_t> check) const {
        if (check.size() <= kShortRegister && gf_ <= 256 && shortCheckWords(data, check)) return;
        if (gf_ <= 256) {
            divideWith(data, check, bytes_);
        } else {
            divideWith(data, check, words_);
        }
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
    // construction of generatorPolynomial with plain table lookups (in this range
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

    // The product tables of one word type (reed_solomon_kernels.h), one slot
    // per check-word count.
    template <class Word>
    struct Tables {
        explicit Tables(std::size_t counts) : slots(counts) {}
        std::vector<std::atomic<const Word*>> slots;
        std::vector<std::unique_ptr<std::vector<Word>>> owned;
    };

    // Fields of up to 8 bits: a row per field element (at most 76 KiB for
    // the longest register, and the feedback word is the row's index).
    // Wider fields: two groups of half the (even) width, whose 64 or 128
    // rows stay near the level-1 cache where a row per element would not.
    template <class Word>
    rs::Split splitOf() const {
        if constexpr (sizeof(Word) == 1) {
            return {1, width_};
        } else {
            return {2, width_ / 2};
        }
    }

    template <class Word>
    std::size_t tableSize(std::size_t nc) const {
        return rs::tableSizeOf<Word>(nc, splitOf<Word>());
    }

    template <class Word>
    void fillTable(std::size_t nc, std::vector<Word>& out) const {
        const std::vector<int16_t> c = coefficients(nc);
        std::vector<int32_t> logc(nc);
        for (std::size_t j = 0; j < nc; ++j) logc[j] = c[j] == 0 ? -1 : tables_.log[static_cast<std::size_t>(c[j])];
        const rs::Split split = splitOf<Word>();
        const std::size_t rowLength = rs::rowLengthOf<Word>(nc);
        out.assign(tableSize<Word>(nc), 0);
        for (int k = 0; k < split.groups; ++k) {
            for (int v = 1; v < (1 << split.bits); ++v) {
                const int32_t x = v << (split.bits * k);
                if (x >= gf_) continue;
                const int32_t lx = tables_.log[static_cast<std::size_t>(x)];
                Word* row = out.data() + rs::kBlock<Word> +
                            ((static_cast<std::size_t>(k) << split.bits) + static_cast<std::size_t>(v)) * rowLength;
                for (std::size_t j = 0; j < nc; ++j) {
                    if (logc[j] >= 0) row[j] = static_cast<Word>(alog2_[static_cast<std::size_t>(logc[j] + lx)]);
                }
            }
        }
        constexpr std::size_t quarter = rs::kBlock<Word> / 4;
        const std::size_t heads = rs::headsOf(split);
        const std::size_t mask = (std::size_t{1} << split.bits) - 1;
        const Word* rows = out.data() + rs::kBlock<Word>;
        Word* head = out.data() + rs::kBlock<Word> + rs::rowsOf(split) * rowLength;
        for (std::size_t e = 0; e < heads; ++e) {
            for (std::size_t j = 0; j < 2 * quarter; ++j) {
                Word w = 0;
                if (rs::elementHeads(split)) {
                    for (int k = 0; k < split.groups; ++k) {
                        const std::size_t r =
                            (static_cast<std::size_t>(k) << split.bits) + ((e >> (split.bits * k)) & mask);
                        w = static_cast<Word>(w ^ rows[r * rowLength + j]);
                    }
                } else {
                    w = rows[e * rowLength + j];
                }
                head[(j / quarter * heads + e) * quarter + j % quarter] = w;
            }
        }
    }

    // The product tables of nc check words, made on first use and kept
    // while the cache budget lasts (nullptr beyond it).  Safe to call from
    // several threads; a kept table is read without a lock.
    template <class Word>
    const Word* cachedTable(std::size_t nc, Tables<Word>& tables) const {
        std::atomic<const Word*>& slot = tables.slots[nc];
        if (const Word* t = slot.load(std::memory_order_acquire)) return t;
        std::lock_guard<std::mutex> lock(mutex_);
        if (const Word* t = slot.load(std::memory_order_acquire)) return t;
        const std::size_t bytes = tableSize<Word>(nc) * sizeof(Word);
        if (cachedBytes.fetch_add(bytes) + bytes > kCacheBudget) {
            cachedBytes.fetch_sub(bytes);
            return nullptr;
        }
        auto made = std::make_unique<std::vector<Word>>();
        fillTable(nc, *made);
        const Word* t = made->data();
        tables.owned.push_back(std::move(made));
        slot.store(t, std::memory_order_release);
        return t;
    }

    // The general path, in bytes for fields of up to 8 bits.  A data word
    // outside the field stops the division before its step: the words before
    // it are divided alone, which leaves their remainder, the register as it
    // stood before the failing step, and the error reports it.
    template <class Word>
    void divideWith(std::span<const int16_t> data, std::span<int16_t> check, Tables<Word>& tables) const {
        const std::size_t nc = check.size();
        const auto scratchLease = ThreadScratch<std::vector<Word>, struct DivideScratch>::lease();
        const auto uncachedLease = ThreadScratch<std::vector<Word>, struct UncachedTable>::lease();
        std::vector<Word>& scratch = *scratchLease;
        std::vector<Word>& uncached = *uncachedLease;
        const Word* table = cachedTable(nc, tables);
        if (table == nullptr) {
            fillTable(nc, uncached);
            table = uncached.data();
        }
        const std::size_t stride = rs::strideOf<Word>(nc);
        if (scratch.size() < data.size() + stride) scratch.resize(data.size() + stride);
        Word* work = scratch.data();
        uint32_t all = 0;  // OR of the data words
        for (std::size_t i = 0; i < data.size(); ++i) {
            const auto word = static_cast<uint16_t>(data[i]);
            all |= word;
            work[i] = static_cast<Word>(word);
        }
        std::size_t nd = data.size();
        if (all >= static_cast<uint32_t>(gf_)) {
            nd = 0;
            while (static_cast<uint16_t>(data[nd]) < static_cast<uint16_t>(gf_)) ++nd;
        }
        std::fill(work + nd, work + nd + stride, Word{0});
        rs::divide(work, nd, nc, table, splitOf<Word>());
        for (std::size_t j = 0; j < nc; ++j) check[j] = static_cast<int16_t>(work[nd + j]);
        if (nd == data.size()) return;
        const int32_t t = static_cast<int16_t>(static_cast<uint16_t>(data[nd]) ^ work[nd]);  // data word XOR feedback
        throwError(ErrorKind::Subscript, "subscript out of range: the word " + std::to_string(t) + " (data word " +
                                             std::to_string(nd) + " plus feedback) is not an element of " +
                                             fieldName(gf_, pp_));
    }

    int16_t gf_;
    int16_t pp_;
    LogTables tables_;
    std::vector<int16_t> alog2_;
    int width_ = 0;  // bits of a field element
    mutable std::mutex mutex_;
    mutable Tables<uint8_t> bytes_;
    mutable Tables<uint16_t> words_;
    mutable std::array<std::atomic<const uint64_t*>, kShortRegister + 1> shortSlots_{};
    mutable std::vector<std::unique_ptr<std::vector<uint64_t>>> ownedShort_;
};

// The fields of kCodewordFields, built together on first use.
template <std::size_t... I>
std::array<Field, sizeof...(I)> makeFields(std::index_sequence<I...>) {
    return {{Field(kCodewordFields[I].field.gf, kCodewordFields[I].field.pp)...}};
}

const Field* knownField(int16_t gf, int16_t pp) {
    static const std::array<Field, kCodewordFields.size()> fields =
        makeFields(std::make_index_sequence<kCodewordFields.size()>{});
    for (const Field& f : fields) {
        if (f.gf() == gf && f.pp() == pp) return &f;
    }
    return nullptr;
}

}  // namespace

void reedSolomonCheckWords(std::span<const int16_t> data, std::span<int16_t> check, int16_t gf, int16_t pp) {
    if (data.size() + check.size() > 32767) {
        throwError(ErrorKind::Overflow, "overflow: " + std::to_string(data.size()) + " data words and " +
                                            std::to_string(check.size()) + " check words make more than 32767 words");
    }
    const auto nc = static_cast<int16_t>(check.size());
    if (const Field* field = knownField(gf, pp)) {
        if (nc == 0) return;
        if (nc >= gf) {
            (void)generatorPolynomial(nc, gf, pp);  // raises the reference routine's error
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
