// Working storage kept per thread between calls (buffers that keep their
// capacity, caches that grow).  A thread_local destructor may encode while
// the thread's objects are being destroyed at its exit; once the thread's
// own object is gone, a lease holds a fresh one for that one call instead
// of reaching the destroyed one.
#pragma once

#include <memory>

namespace kestrin {

template <typename T, typename Tag = T>
class ThreadScratch {
public:
    class Lease {
    public:
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        T& operator*() const noexcept { return *object_; }
        T* operator->() const noexcept { return object_; }

    private:
        friend class ThreadScratch;
        explicit Lease(T* kept)
            : own_(kept != nullptr ? nullptr : std::make_unique<T>()), object_(kept != nullptr ? kept : own_.get()) {}
        std::unique_ptr<T> own_;
        T* object_;
    };

    // The thread's object, or a fresh one once it is destroyed.
    static Lease lease() {
        if (gone()) return Lease(nullptr);
        thread_local Kept kept;
        return Lease(&kept.value);
    }

private:
    struct Kept {
        T value{};
        ~Kept() { gone() = true; }
    };
    // Trivially destructible, so readable through the whole thread exit.
    static bool& gone() noexcept {
        thread_local bool value = false;
        return value;
    }
};

}  // namespace kestrin
