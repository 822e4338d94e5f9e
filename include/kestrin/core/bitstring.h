// Bitstring: the growable bit buffer every encoder appends to.
//
// The interface members (m_value, addBits, concatenate, getLength,
// getAndRemoveBits, getAndRemoveBitsFILO, convertStringToInt) behave exactly
// as the bit-text model describes them: fields are appended most significant
// bit first, read from the front or from the back, and lengths and values
// that cross the interface are 16-bit signed integers.  Internally the bits
// are packed 64 to a word; the text of '0' and '1' exists only when m_value
// is read or written.  The first 256 bits live inside the object, so short
// streams (a mode message, the data of a short message) never allocate.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kestrin/core/export.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

class Bitstring {
public:
    Bitstring() = default;
    explicit Bitstring(std::string_view bits) { m_value(bits); }
    Bitstring(const Bitstring& other);
    Bitstring(Bitstring&& other) noexcept;
    Bitstring& operator=(const Bitstring& other);
    Bitstring& operator=(Bitstring&& other) noexcept;
    ~Bitstring() { release(); }

    // ---- interface members ------------------------------------------------

    // The whole buffer as text, one '0' or '1' per bit, oldest bit first.
    std::string m_value() const;
    // Replaces the buffer.  A character counts as a one bit exactly when it
    // is '1' (the rule the readers apply); every other character is stored
    // as a zero bit, so reading the text back gives its canonical form.
    void m_value(std::string_view text);

    // Appends the low `bits` bits of the 16-bit pattern of valueI, most
    // significant first.  bits <= 0 appends nothing; bits >= 16 is an
    // overflow error and leaves the buffer unchanged.
    void addBits(int16_t valueI, int16_t bits);

    // Appends the whole of bs (bs may be this buffer).
    void concatenate(const Bitstring& bs);

    // Number of bits; overflow error above 32767.
    int16_t getLength() const;

    // Removes up to `bits` bits from the front.  Empty buffer: returns 1 and
    // changes nothing.  Reading past the end fills the missing low bits with
    // ones.  A taken value above 32767 is an overflow error (raised after
    // the bits were removed).  A negative count is an invalid argument.
    int16_t getAndRemoveBits(int16_t bits);

    // Removes up to `bits` bits from the back, keeping their stored order.
    // Empty buffer: returns 0.  No filling.  Same overflow rule.
    int16_t getAndRemoveBitsFILO(int16_t bits);

    // Value of a bit text (the rule of bitsToInt).
    static int16_t convertStringToInt(std::string_view s);

    // ---- fast access for the pipeline ---------------------------------------

    std::size_t size() const noexcept { return end_ - begin_; }
    bool empty() const noexcept { return end_ == begin_; }
    void clear() noexcept;
    void reserve(std::size_t bits) {
        const std::size_t words = (bits + 63) / 64;
        if (words > cap_) grow(words);
    }

    // Bit i counted from the front (0 or 1); i must be < size().
    bool bit(std::size_t i) const {
        if (i >= size()) badBit(i);
        return rawBit(begin_ + i);
    }

    // Appends the low `width` bits of value, most significant first;
    // width 0..32.
    void append(uint32_t value, unsigned width) {
        assert(width <= 32);
        if (width == 0) return;
        const uint64_t field = width == 32 ? value : (value & ((1u << width) - 1u));
        const std::size_t w = end_ >> 6;
        const std::size_t need = (end_ + width + 63) >> 6;
        if (need > cap_) grow(need);
        // Words past the end are kept zero, so the field is OR-ed in.
        const unsigned room = 64 - static_cast<unsigned>(end_ & 63);
        if (width <= room) {
            w_[w] |= field << (room - width);
        } else {
            w_[w] |= field >> (width - room);
            w_[w + 1] = field << (64 - (width - room));
        }
        end_ += width;
    }

    // The `width` bits (1..32) starting at position pos from the front,
    // most significant first; positions at or past size() read as `fill`.
    uint32_t peek(std::size_t pos, unsigned width, bool fill = false) const {
        assert(width >= 1 && width <= 32);
        if (pos + width > size()) return peekPast(pos, width, fill);
        const std::size_t a = begin_ + pos;
        const unsigned off = static_cast<unsigned>(a & 63);
        uint64_t hi = w_[a >> 6] << off;
        if (off + width > 64) hi |= w_[(a >> 6) + 1] >> (64 - off);
        return static_cast<uint32_t>(hi >> (64 - width));
    }

    // The 64 bits from position pos, most significant first; positions at
    // or past size() read as 0.
    uint64_t peek64(std::size_t pos) const {
        if (pos >= size()) return 0;
        const std::size_t a = begin_ + pos;
        const std::size_t w = a >> 6;
        const unsigned off = static_cast<unsigned>(a & 63);
        uint64_t v = w_[w] << off;
        // Bits at or past the end are zero in the words that hold any.
        if (off != 0 && w + 1 < usedWords()) v |= w_[w + 1] >> (64 - off);
        return v;
    }

    // Removes n bits from the front (n <= size()).
    void dropFront(std::size_t n);
    // Removes n bits from the back (n <= size()).
    void dropBack(std::size_t n);

    friend bool operator==(const Bitstring& a, const Bitstring& b);

private:
    static constexpr std::size_t kInlineWords = 4;

    bool rawBit(std::size_t absolute) const noexcept { return (w_[absolute >> 6] >> (63 - (absolute & 63))) & 1u; }
    std::size_t usedWords() const noexcept { return (end_ + 63) >> 6; }
    void grow(std::size_t words);  // capacity of at least `words` words, the new ones zero
    // With this buffer empty (all its words zero): take other's bits, by
    // copy or by moving its storage (other ends empty).
    void copyFrom(const Bitstring& other);
    void takeFrom(Bitstring& other) noexcept;
    uint32_t peekPast(std::size_t pos, unsigned width, bool fill) const;
    [[noreturn]] void badBit(std::size_t i) const;
    void compact();
    bool onHeap() const noexcept { return w_ != inline_; }
    void release() noexcept {
        if (onHeap()) delete[] w_;
    }

    // Bit k of the buffer is at absolute position begin_ + k of w_[0..cap_);
    // every bit at or past end_ is zero.  w_ is inline_ or an array of cap_
    // words from new[], owned by this buffer.
    uint64_t* w_ = inline_;
    std::size_t cap_ = kInlineWords;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    uint64_t inline_[kInlineWords] = {};
};

}  // namespace kestrin
KESTRIN_PUBLIC_END
