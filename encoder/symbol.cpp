#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <version>

#include "kestrin/encoder/pipeline.h"
#include "literal_encode.h"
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

// A new result, not zeroed before its constructors run where the standard
// library can (emscripten's libc++ 14 has no make_shared_for_overwrite).
std::shared_ptr<EncodeResult> freshResult() {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_shared_for_overwrite<EncodeResult>();
#else
    return std::make_shared<EncodeResult>();
#endif
}

// Results kept per thread for the next encode.  A result whose symbols are
// all gone is used again: its matrix, codewords and bit streams keep their
// storage, so a symbol of a size the thread made before takes no allocation
// at all.  Two are kept, each of at most 128 KB of storage; a result still
// held by a symbol is left alone, and lives on with it after the thread.
class ResultPool {
public:
    ResultPool() = default;
    ResultPool(const ResultPool&) = delete;
    ResultPool& operator=(const ResultPool&) = delete;
    ~ResultPool() { gone() = true; }

    // Set once this thread's pool is destroyed (an encode run by a later
    // thread-exit destructor then makes a result of its own).
    static bool& gone() {
        thread_local bool value = false;
        return value;
    }

    // A result no symbol holds, made if need be.  `pooled` tells whether
    // it is one of the pool's.
    std::shared_ptr<EncodeResult> take(bool& pooled) {
        for (std::shared_ptr<EncodeResult>& r : kept_) {
            // Only this pool holds it: no other thread can reach it, and
            // the fence orders its last owner's writes before ours.
            if (r != nullptr && r.use_count() == 1) {
                std::atomic_thread_fence(std::memory_order_acquire);
                if (storageBytes(*r) > kMostBytes) {  // grown by an encode that failed
                    r.reset();
                    continue;
                }
                pooled = true;
                return r;
            }
        }
        auto fresh = freshResult();  // no zeroing before the constructors
        pooled = false;
        for (std::shared_ptr<EncodeResult>& r : kept_) {
            if (r == nullptr) {
                r = fresh;
                pooled = true;
                break;
            }
        }
        return fresh;
    }

    // After an encode: a result grown past the limit leaves the pool.
    void trim(const std::shared_ptr<EncodeResult>& result) {
        if (storageBytes(*result) <= kMostBytes) return;
        for (std::shared_ptr<EncodeResult>& r : kept_) {
            if (r == result) r.reset();
        }
    }

private:
    static constexpr std::size_t kMostBytes = 128 * 1024;

    static std::size_t storageBytes(const EncodeResult& r) {
        const auto cells = static_cast<std::size_t>(r.bitmap.matrixWidth()) *
                           static_cast<std::size_t>(r.bitmap.matrixHeight());
        return cells * sizeof(int16_t) + r.codewords.capacity() * sizeof(int16_t) +
               r.controlChars.capacity() * sizeof(int32_t) + r.dataBits.size() / 8;
    }

    std::array<std::shared_ptr<EncodeResult>, 2> kept_;
};

// A symbol's result, built into a result of the thread's pool by `build`.
template <typename Build>
std::shared_ptr<const EncodeResult> encodeWith(const Build& build) {
    if (ResultPool::gone()) {
        auto result = freshResult();
        build(*result);
        return result;
    }
    thread_local ResultPool pool;
    bool pooled = false;
    std::shared_ptr<EncodeResult> result = pool.take(pooled);
    build(*result);
    if (pooled) pool.trim(result);
    return result;
}

// A symbol's result, with tilde escapes read or not.
std::shared_ptr<const EncodeResult> encodeWith(std::string_view message, const EncodeOptions& options, bool readTildes) {
    if (ResultPool::gone()) {
        auto result = freshResult();
        encodeSymbolInto(message, options, readTildes, *result);
        return result;
    }
    thread_local ResultPool pool;
    bool pooled = false;
    std::shared_ptr<EncodeResult> result = pool.take(pooled);
    encodeSymbolInto(message, options, readTildes, *result);
    if (pooled) pool.trim(result);
    return result;
}

}  // namespace

Symbol encode(std::string_view message, const EncodeOptions& options) {
    return Symbol(encodeWith(message, options, options.processTilde));
}

Symbol encodeLiteral(std::string_view bytes, const EncodeOptions& options) {
    return Symbol(encodeWith(bytes, options, false));
}

Symbol encodeMarked(std::string_view processed, const ControlChars& controlChars, const EncodeOptions& options) {
    return Symbol(encodeWith([&](EncodeResult& r) { encodeMarkedSymbolInto(processed, controlChars, options, r); }));
}

}  // namespace kestrin
