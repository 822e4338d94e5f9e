// Bit writers of the text encoders: BitWriter collects codes front first in
// a 64-bit word and hands them to the bit string 32 bits at a time;
// BackwardWriter takes them last first, for a search that finds its stream
// from the end.  Everything is inline, so that an encoder loop's accumulator
// stays in registers.
#pragma once

#include <cstdint>
#include <stdexcept>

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

// Writes a stream from its end: codes (width <= 32) come last first, gather
// in a 64-bit word and leave it 32 bits at a time towards the front of the
// chunks [begin, end); the stream then goes to the bit string front first.
// More chunks than there is room for are a logic error, never a stray write.
class BackwardWriter {
public:
    BackwardWriter(uint32_t* begin, uint32_t* end) : begin_(begin), end_(end), at_(end) {}
    void put(uint32_t code, unsigned width) {
        acc_ |= static_cast<uint64_t>(code) << pending_;
        pending_ += width;
        if (pending_ >= 32) {
            if (at_ == begin_) throw std::logic_error("backward writer: more bits than the stream was sized for");
            *--at_ = static_cast<uint32_t>(acc_);
            acc_ >>= 32;
            pending_ -= 32;
        }
    }
    void appendTo(Bitstring& out) const {
        if (pending_ > 0) out.append(static_cast<uint32_t>(acc_), pending_);
        for (const uint32_t* p = at_; p != end_; ++p) out.append(*p, 32);
    }

private:
    uint32_t* const begin_;
    uint32_t* const end_;
    uint32_t* at_;
    uint64_t acc_ = 0;
    unsigned pending_ = 0;  // bits in acc_ (< 32 between calls)
};

}  // namespace kestrin
