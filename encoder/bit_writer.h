// Collects codes in a 64-bit word and hands them to the bit string 32 bits
// at a time.  Everything is inline, so that an encoder loop's accumulator
// stays in registers.  Shared by the text encoders.
#pragma once

#include <cstdint>

#include "kestrin/core/bitstring.h"

namespace kestrin {

class BitWriter {
public:
    explicit BitWriter(Bitstring& out) : out_(out) {}
    // The low `width` bits of value (width <= 32, value < 2^width).
    void put(uint32_t value, unsigned width) {
        acc_ = (acc_ << width) | value;  // pending_ + width < 64
        pending_ += width;
        if (pending_ >= 32) {
            pending_ -= 32;
            out_.append(static_cast<uint32_t>(acc_ >> pending_), 32);
        }
    }
    void flush() {
        if (pending_ > 0) out_.append(static_cast<uint32_t>(acc_) & ((1u << pending_) - 1u), pending_);
        pending_ = 0;
    }

protected:
    Bitstring& out_;
    uint64_t acc_ = 0;
    unsigned pending_ = 0;  // bits in acc_ not yet handed over (< 32)
};

}  // namespace kestrin
