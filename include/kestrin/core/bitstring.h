// Bitstring: the growable bit buffer every encoder appends to.
//
// The interface members (m_value, addBits, concatenate, getLength,
// getAndRemoveBits, getAndRemoveBitsFILO, convertStringToInt) behave exactly
// as the bit-text model describes them: fields are appended most significant
// bit first, read from the front or from the back, and lengths and values
// that cross the interface are 16-bit signed integers.  Internally the bits
// are packed 64 to a word; the text of '0' and '1' exists only when m_value
// is read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

class Bitstring {
public:
    Bitstring() = default;
    explicit Bitstring(std::string_view bits) { m_value(bits); }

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
    void clear() noexcept { words_.clear(); begin_ = end_ = 0; }
    void reserve(std::size_t bits) { words_.reserve((bits + 63) / 64 + 1); }

    // Bit i counted from the front (0 or 1); i must be < size().
    bool bit(std::size_t i) const;

    // Appends the low `width` bits of value, most significant first;
    // width 0..32.
    void append(uint32_t value, unsigned width);

    // The `width` bits (1..32) starting at position pos from the front,
    // most significant first; positions at or past size() read as `fill`.
    uint32_t peek(std::size_t pos, unsigned width, bool fill = false) const;

    // Removes n bits from the front (n <= size()).
    void dropFront(std::size_t n);
    // Removes n bits from the back (n <= size()).
    void dropBack(std::size_t n);

    friend bool operator==(const Bitstring& a, const Bitstring& b);

private:
    bool rawBit(std::size_t absolute) const noexcept {
        return (words_[absolute >> 6] >> (63 - (absolute & 63))) & 1u;
    }
    void compact();

    std::vector<uint64_t> words_;  // bit k of the buffer at absolute position begin_ + k
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace kestrin
