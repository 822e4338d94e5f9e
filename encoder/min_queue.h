// A monotone queue of (start, value) with the least value in front, over a
// sliding window of starts: the cheapest Binary Shift run start of a count
// range in O(1) a position.  Size is a power of two above the window.  A
// value is an integer ordered as it is (a count of bits, or one packed with
// more behind it), or a type with a `bits` member.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace kestrin {

template <uint32_t Size, class Value = int32_t>
struct MinQueue {
    static_assert((Size & (Size - 1)) == 0, "Size must be a power of two");

    struct Entry {
        int32_t p;
        Value v;
    };
    std::array<Entry, Size> e;
    uint32_t head = 0, tail = 0;

    static auto bitsOf(const Value& v) {
        if constexpr (std::is_integral_v<Value>) {
            return v;
        } else {
            return v.bits;
        }
    }

    void clear() { head = tail = 0; }
    bool empty() const { return head == tail; }
    void push(int32_t p, Value v) {
        while (tail != head && bitsOf(e[(tail - 1) & (Size - 1)].v) >= bitsOf(v)) --tail;
        e[tail & (Size - 1)] = {p, v};
        ++tail;
    }
    // Drops the starts before `first`.
    void expire(int32_t first) {
        while (head != tail && e[head & (Size - 1)].p < first) ++head;
    }
    const Entry& front() const { return e[head & (Size - 1)]; }
};

}  // namespace kestrin
