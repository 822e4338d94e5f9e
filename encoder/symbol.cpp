#include <array>
#include <memory>
#include <string>

#include "kestrin/encoder/pipeline.h"
#include "kestrin/kestrin.h"
#include "kestrin/stages.h"

namespace kestrin {

Symbol::Symbol(std::shared_ptr<const EncodeResult> result) : result_(std::move(result)) {
    const Bitmap& b = result_->bitmap;
    size_ = b.MaxX() - b.MinX() + 1;
}

int16_t Symbol::configuration() const noexcept { return result_->selectedConfiguration; }

int32_t Symbol::dataCodewords() const noexcept { return result_->dataCodewords; }

SymbolInfo Symbol::info() const noexcept {
    SymbolInfo info;
    info.row = result_->selectedConfiguration;
    if (info.row < 0) return info;  // a Rune: compact, no layers, no codewords
    const ConfigRow& r = symbolConfigs()[static_cast<std::size_t>(info.row)];
    info.compact = isCompactConfiguration(info.row);
    info.layers = r.layers;
    info.codewordBits = r.codewordSize;
    info.dataCodewords = result_->dataCodewords;
    return info;
}

const Bitmap& Symbol::bitmap() const noexcept { return result_->bitmap; }

const EncodeResult& Symbol::stages() const noexcept { return *result_; }

bool Symbol::isDark(int x, int y) const {
    if (x < 0 || y < 0 || x >= size_ || y >= size_) {
        throwError(ErrorKind::Subscript, "subscript out of range: module (" + std::to_string(x) + ", " +
                                             std::to_string(y) + ") of a " + std::to_string(size_) + "x" +
                                             std::to_string(size_) + " symbol");
    }
    // Column x from the left is matrix column x, since MinX is the left edge.
    return Bitmap::isBlack(result_->bitmap.cellAt(x, y));
}

namespace {

// The results of symbols that are gone, a few kept per thread for the next
// encode: their matrix, codewords and bit streams keep their storage, so a
// symbol of a size the thread made before needs no allocation but the
// shared count's.  The pool holds at most two results of at most 128 KB of
// storage each; symbols that outlive their thread's pool free their own.
class ResultPool {
public:
    enum class State { NotMade, Alive, Gone };

    ResultPool() { state() = State::Alive; }
    ~ResultPool() {
        state() = State::Gone;
        for (std::size_t i = 0; i < kept_; ++i) delete free_[i];
    }
    ResultPool(const ResultPool&) = delete;
    ResultPool& operator=(const ResultPool&) = delete;

    // This thread's pool, made on first use; nullptr once it is destroyed.
    static ResultPool* get() {
        if (state() == State::Gone) return nullptr;
        thread_local ResultPool pool;
        return &pool;
    }

    // This thread's pool if it exists now.
    static ResultPool* existing() { return state() == State::Alive ? get() : nullptr; }

    EncodeResult* take() { return kept_ > 0 ? free_[--kept_] : nullptr; }

    // False when the result is not kept (the caller deletes it).
    bool keep(EncodeResult* result) {
        if (kept_ == free_.size() || storageBytes(*result) > kMostBytes) return false;
        free_[kept_++] = result;
        return true;
    }

private:
    static constexpr std::size_t kMostBytes = 128 * 1024;

    // A plain flag: it outlives the pool within the thread.
    static State& state() {
        thread_local State value = State::NotMade;
        return value;
    }

    static std::size_t storageBytes(const EncodeResult& r) {
        const auto cells = static_cast<std::size_t>(r.bitmap.matrixWidth()) *
                           static_cast<std::size_t>(r.bitmap.matrixHeight());
        return cells * sizeof(int16_t) + r.codewords.capacity() * sizeof(int16_t) +
               r.controlChars.capacity() * sizeof(int32_t) + r.dataBits.size() / 8;
    }

    std::array<EncodeResult*, 2> free_{};
    std::size_t kept_ = 0;
};

struct Recycle {
    void operator()(EncodeResult* result) const noexcept {
        ResultPool* pool = ResultPool::existing();
        if (pool == nullptr || !pool->keep(result)) delete result;
    }
};

}  // namespace

Symbol encode(std::string_view message, const EncodeOptions& options) {
    ResultPool* pool = ResultPool::get();
    EncodeResult* taken = pool != nullptr ? pool->take() : nullptr;
    // A fresh result: default-initialised, no zeroing before the constructors.
    std::unique_ptr<EncodeResult, Recycle> result(taken != nullptr ? taken : new EncodeResult);
    encodeSymbolInto(message, options, *result);
    return Symbol(std::shared_ptr<const EncodeResult>(result.release(), Recycle{}));
}

}  // namespace kestrin
