#include "kestrin/core/small_vector.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kestrin {
namespace {

using Small = SmallVector<int16_t, 4>;

Small counting(int16_t n) {
    Small v;
    for (int16_t i = 0; i < n; ++i) v.push_back(i);
    return v;
}

// Growing past the inline room keeps every element, and resize fills with
// zeros or the given value.
TEST(SmallVector, GrowsPastItsInlineRoomKeepingTheElements) {
    Small v = counting(3);
    EXPECT_EQ(v.capacity(), 4u);
    for (int16_t i = 3; i < 40; ++i) v.push_back(i);
    EXPECT_GE(v.capacity(), 40u);
    EXPECT_EQ(v, counting(40).toVector());
    v.resize(42);
    EXPECT_EQ(v[40], 0);
    v.resize(2);
    v.resize(5, 7);
    EXPECT_EQ(v, (std::vector<int16_t>{0, 1, 7, 7, 7}));
}

// Copies and moves of both storage forms: copies are independent, a moved
// vector ends empty and can be used again.
TEST(SmallVector, CopiesAndMovesOfInlineAndHeapStorage) {
    for (int16_t n : {int16_t{0}, int16_t{3}, int16_t{4}, int16_t{5}, int16_t{100}}) {
        Small original = counting(n);
        Small copy = original;
        EXPECT_EQ(copy, original) << n;
        if (n > 0) {
            copy[0] = 99;
            EXPECT_EQ(original[0], 0) << n;
        }
        Small moved = std::move(original);
        EXPECT_EQ(moved, counting(n)) << n;
        EXPECT_TRUE(original.empty()) << n;  // NOLINT(bugprone-use-after-move): a moved-from vector is empty
        original.push_back(5);
        EXPECT_EQ(original, (std::vector<int16_t>{5})) << n;

        Small target = counting(50);  // heap storage replaced by either form
        target = moved;
        EXPECT_EQ(target, counting(n)) << n;
        Small other = counting(60);
        other = std::move(target);
        EXPECT_EQ(other, counting(n)) << n;
        const Small& same = other;
        other = same;  // self-assignment keeps the elements
        EXPECT_EQ(other, counting(n)) << n;
    }
}

}  // namespace
}  // namespace kestrin
