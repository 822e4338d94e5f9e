// SmallVector: a vector of plain values whose first N elements live inside
// the object, so that the matrix and the codewords of the usual small
// symbols take no allocation of their own.  Beyond N it moves to the heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <span>
#include <type_traits>
#include <vector>

#include "kestrin/core/export.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

template <typename T, std::size_t N>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T>, "SmallVector holds plain values only");
    static_assert(N > 0 && N <= UINT32_MAX);

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    // The inline elements are left uninitialised: only the first size()
    // are ever read.
    SmallVector() noexcept {}
    SmallVector(std::size_t n, T value) { assign(n, value); }
    SmallVector(std::initializer_list<T> values) { assign(values.begin(), values.size()); }
    SmallVector(const SmallVector& other) { assign(other.data(), other.size()); }
    SmallVector(SmallVector&& other) noexcept { take(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            clearStorage();
            take(other);
        }
        return *this;
    }
    ~SmallVector() { release(); }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return cap_; }
    static constexpr std::size_t inlineCapacity() noexcept { return N; }

    T* data() noexcept { return p_; }
    const T* data() const noexcept { return p_; }
    T* begin() noexcept { return p_; }
    T* end() noexcept { return p_ + size_; }
    const T* begin() const noexcept { return p_; }
    const T* end() const noexcept { return p_ + size_; }
    // Unchecked, like std::vector's.
    T& operator[](std::size_t i) noexcept { return p_[i]; }
    const T& operator[](std::size_t i) const noexcept { return p_[i]; }

    operator std::span<const T>() const noexcept { return {p_, size_}; }
    std::span<T> span() noexcept { return {p_, size_}; }
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    void clear() noexcept { size_ = 0; }
    void reserve(std::size_t n) {
        if (n > cap_) grow(n);
    }
    // New elements are value-initialised (zero).
    void resize(std::size_t n) { resize(n, T{}); }
    void resize(std::size_t n, T value) {
        reserve(n);
        if (n > size_) std::fill(p_ + size_, p_ + n, value);
        size_ = static_cast<uint32_t>(n);
    }
    void assign(std::size_t n, T value) {
        size_ = 0;
        resize(n, value);
    }
    void assign(const T* first, std::size_t n) {
        size_ = 0;
        reserve(n);
        if (n > 0) std::memcpy(p_, first, n * sizeof(T));
        size_ = static_cast<uint32_t>(n);
    }
    void push_back(T value) {
        if (size_ == cap_) grow(std::size_t{cap_} * 2);
        p_[size_++] = value;
    }

    friend bool operator==(const SmallVector& a, const SmallVector& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SmallVector& a, const std::vector<T>& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    bool onHeap() const noexcept { return p_ != inline_; }
    // Capacity of at least n, keeping the elements.
    void grow(std::size_t n) {
        const std::size_t cap = std::max(n, std::size_t{cap_} * 2);
        if (cap > UINT32_MAX) throw std::length_error("SmallVector: too many elements");
        T* fresh = new T[cap];
        if (size_ > 0) std::memcpy(fresh, p_, size_ * sizeof(T));
        release();
        p_ = fresh;
        cap_ = static_cast<uint32_t>(cap);
    }
    void release() noexcept {
        if (onHeap()) delete[] p_;
    }
    // Back to the empty inline state.
    void clearStorage() noexcept {
        release();
        p_ = inline_;
        cap_ = N;
        size_ = 0;
    }
    // With this one empty and inline: other's elements; other ends empty.
    void take(SmallVector& other) noexcept {
        if (other.onHeap()) {
            p_ = other.p_;
            cap_ = other.cap_;
        } else if (other.size_ > 0) {
            std::memcpy(inline_, other.inline_, other.size_ * sizeof(T));
        }
        size_ = other.size_;
        other.p_ = other.inline_;
        other.cap_ = N;
        other.size_ = 0;
    }

    // The elements are at p_: inline_, or an array of cap_ from new[].
    T* p_ = inline_;
    uint32_t size_ = 0;
    uint32_t cap_ = N;
    T inline_[N];
};

}  // namespace kestrin
KESTRIN_PUBLIC_END
