/*
 * Keeps a queue of bits in 64-bit words, the first bit at the top of a word, with the live bits
 * lying between begin_ and end_. Bits join at the back, leave from either end and are handed out
 * as 16-bit values, with an error when a value does not fit. The words sit in an inline array
 * until grow() moves them to the heap. Clearing, dropping, compacting and growing keep the storage
 * from end_ on zero, and a change that moves words or end_ has to keep it so.
 */
#include "kestrin/core/bitstring.h"

#include <algorithm>
#include <cassert>

#include "kestrin/core/error.h"
#include "kestrin/core/utils.h"

namespace kestrin {

namespace {

// Value of n taken bits read MSB first by `bitAt`, with the 15-bit limit of
// the interface; the bits have already left the buffer when this throws.
template <typename BitAt>
int16_t valueOfTaken(std::size_t n, BitAt bitAt) {
    // Leading zeros cost nothing, so n itself may be far above 15. The check after each bit keeps
    // value at 65535 or less, well inside int32_t.
    int32_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        value = value * 2 + (bitAt(i) ? 1 : 0);
        if (value > 32767) {
            throwError(ErrorKind::Overflow,
                       "overflow: the " + std::to_string(n) +
                           " bits taken from the bit string are worth more than 32767");
        }
    }
    return static_cast<int16_t>(value);
}

// Called before anything is removed, so a negative count leaves the buffer as it was.
void checkCount(int16_t bits, const char* member) {
    if (bits < 0) {
        throwError(ErrorKind::InvalidArgument,
                   std::string("invalid argument: ") + member + " needs a count of 0 or more, got " +
                       std::to_string(bits));
    }
}

}  // namespace

std::string Bitstring::m_value() const {
    std::string text(size(), '0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (rawBit(begin_ + i)) text[i] = '1';
    }
    return text;
}

// Replaces the content; a character other than '1' counts as a zero bit.
void Bitstring::m_value(std::string_view text) {
    clear();
    reserve(text.size());
    for (char c : text) append(c == '1' ? 1u : 0u, 1);
}

void Bitstring::addBits(int16_t valueI, int16_t bits) {
    if (bits >= 16) {
        throwError(ErrorKind::Overflow, "overflow: addBits of " + std::to_string(bits) +
                                            " bits (at most 15 fit a 16-bit value)");
    }
    if (bits <= 0) return;
    // Going through uint16_t prevents sign extension: -1 is passed on as 65535, not as 4294967295.
    append(static_cast<uint16_t>(valueI), static_cast<unsigned>(bits));
}

void Bitstring::concatenate(const Bitstring& bs) {
    // Appending to itself would read from storage that reserve() and append() are changing, so a
    // copy serves as the source.
    if (&bs == this) {
        Bitstring copy = bs;
        concatenate(copy);
        return;
    }
    reserve(size() + bs.size());
    std::size_t i = 0;
    const std::size_t n = bs.size();
    for (; i + 32 <= n; i += 32) append(bs.peek(i, 32), 32);
    // The tail is 1 to 31 bits: 70 bits go over as 32, 32 and 6. An empty source appends nothing.
    if (i < n) append(bs.peek(i, static_cast<unsigned>(n - i)), static_cast<unsigned>(n - i));
}

int16_t Bitstring::getLength() const {
    if (size() > 32767) {
        throwError(ErrorKind::Overflow, "overflow: the bit string holds " + std::to_string(size()) +
                                            " bits, more than a 16-bit length can report");
    }
    return static_cast<int16_t>(size());
}

// Takes bits from the front, first bit most significant. Missing bits count as ones: a buffer of
// 101 asked for 5 gives 10111, which is 23, and is then empty. An already empty buffer gives 1
// whatever the count.
int16_t Bitstring::getAndRemoveBits(int16_t bits) {
    checkCount(bits, "getAndRemoveBits");
    if (empty()) return 1;
    const std::size_t want = static_cast<std::size_t>(bits);
    if (want < size()) {
        // Fast path for the usual short fields.
        if (want <= 15) {
            const uint32_t v = want == 0 ? 0 : peek(0, static_cast<unsigned>(want));
            dropFront(want);
            return static_cast<int16_t>(v);
        }
        // The copy is needed because dropFront() may zero or shift the words before the value is
        // read.
        const Bitstring taken = *this;  // rare: long counts
        dropFront(want);
        return valueOfTaken(want, [&](std::size_t i) { return taken.bit(i); });
    }
    // Whole buffer, filled with ones up to `bits`.
    const std::size_t have = size();
    // Here want is at least size(), hence at least 1, and the final true makes peek() supply the
    // ones past the end.
    if (want <= 15) {
        const uint32_t v = peek(0, static_cast<unsigned>(want), true);
        clear();
        return static_cast<int16_t>(v);
    }
    const Bitstring taken = *this;
    clear();
    return valueOfTaken(want, [&](std::size_t i) { return i < have ? taken.bit(i) : true; });
}

// Takes bits from the back but reads them in stream order: 11010 asked for 3 gives 010, which is
// 2. Unlike getAndRemoveBits(), a short buffer is not filled up, so 101 asked for 5 gives 5, and
// an empty one gives 0.
int16_t Bitstring::getAndRemoveBitsFILO(int16_t bits) {
    checkCount(bits, "getAndRemoveBitsFILO");
    if (empty()) return 0;
    const std::size_t want = static_cast<std::size_t>(bits);
    const std::size_t n = want < size() ? want : size();
    // Computed before the drop, since dropBack() changes size().
    const std::size_t start = size() - n;
    if (n <= 15) {
        const uint32_t v = n == 0 ? 0 : peek(start, static_cast<unsigned>(n));
        dropBack(n);
        return static_cast<int16_t>(v);
    }
    const Bitstring taken = *this;
    dropBack(n);
    return valueOfTaken(n, [&](std::size_t i) { return taken.bit(start + i); });
}

int16_t Bitstring::convertStringToInt(std::string_view s) { return bitsToInt(s); }

Bitstring::Bitstring(const Bitstring& other) { copyFrom(other); }

Bitstring::Bitstring(Bitstring&& other) noexcept { takeFrom(other); }

Bitstring& Bitstring::operator=(const Bitstring& other) {
    if (this == &other) return *this;
    clear();
    copyFrom(other);
    return *this;
}

Bitstring& Bitstring::operator=(Bitstring&& other) noexcept {
    if (this == &other) return *this;
    clear();
    takeFrom(other);
    return *this;
}

// Expects this buffer to be cleared, as only the used words are overwritten and the rest must
// already be zero. Bit offsets are kept, so words dropped at the front of the other one are copied
// along.
void Bitstring::copyFrom(const Bitstring& other) {
    const std::size_t used = other.usedWords();
    if (used > cap_) grow(used);
    std::copy(other.w_, other.w_ + used, w_);
    begin_ = other.begin_;
    end_ = other.end_;
}

// Also expects a cleared buffer. The other string ends up empty, on its inline storage and ready
// for reuse.
void Bitstring::takeFrom(Bitstring& other) noexcept {
    if (other.onHeap()) {
        // The other one's heap storage changes hands.
        release();
        w_ = other.w_;
        cap_ = other.cap_;
        other.w_ = other.inline_;
        other.cap_ = kInlineWords;
    } else {
        // Inline words are copied; this buffer keeps its own storage.
        std::copy(other.inline_, other.inline_ + kInlineWords, w_);
    }
    // Needed in the heap case as well, where the inline words may still hold bits from before a
    // grow().
    std::fill(other.inline_, other.inline_ + kInlineWords, uint64_t{0});
    begin_ = other.begin_;
    end_ = other.end_;
    other.begin_ = other.end_ = 0;
}

void Bitstring::clear() noexcept {
    std::fill(w_, w_ + usedWords(), uint64_t{0});
    begin_ = end_ = 0;
}

// At least doubles the capacity, so repeated appends rarely copy: 4 words asked for 5 become 8,
// asked for 20 become 20. The new block is allocated before the old one is released, so a failed
// allocation leaves the string intact.
void Bitstring::grow(std::size_t words) {
    std::size_t cap = cap_ * 2;
    if (cap < words) cap = words;
    auto* fresh = new uint64_t[cap]();  // zeroed
    std::copy(w_, w_ + usedWords(), fresh);
    release();
    w_ = fresh;
    cap_ = cap;
}

void Bitstring::badBit(std::size_t i) const {
    throwError(ErrorKind::Subscript, "subscript out of range: bit " + std::to_string(i) + " of a " +
                                         std::to_string(size()) + "-bit string");
}

// Bit-by-bit read in which positions past the end yield `fill`: on 101, position 1 and width 4
// with ones give 0111, which is 7.
uint32_t Bitstring::peekPast(std::size_t pos, unsigned width, bool fill) const {
    const std::size_t n = size();
    uint32_t v = 0;
    for (unsigned k = 0; k < width; ++k) {
        const std::size_t i = pos + k;
        v = (v << 1) | ((i < n ? rawBit(begin_ + i) : fill) ? 1u : 0u);
    }
    return v;
}

void Bitstring::dropFront(std::size_t n) {
    assert(n <= size());
    begin_ += n;
    if (begin_ == end_) {
        clear();
    } else if (begin_ >= 4096 && begin_ * 2 > end_) {
        compact();
    }
}

void Bitstring::dropBack(std::size_t n) {
    assert(n <= size());
    // Taken before end_ moves, to know which words must be zeroed afterwards.
    const std::size_t before = usedWords();
    end_ -= n;
    if (begin_ == end_) {
        std::fill(w_, w_ + before, uint64_t{0});
        begin_ = end_ = 0;
        return;
    }
    const std::size_t after = usedWords();
    std::fill(w_ + after, w_ + before, uint64_t{0});
    // Keeps the live top bits of the last word: with end_ at 70, the top 6 bits of word 1 stay. A
    // multiple of 64 is skipped because the word is full and a shift by 64 is undefined.
    if (end_ & 63) w_[after - 1] &= ~uint64_t{0} << (64 - (end_ & 63));
}

// Moves the bits down by the whole words before begin_.
void Bitstring::compact() {
    // With begin_ at 4100, 64 whole words go and begin_ becomes 4; the offset inside the word
    // stays, so no bit shifting is needed.
    const std::size_t shift = begin_ >> 6;
    const std::size_t used = usedWords();
    std::copy(w_ + shift, w_ + used, w_);
    std::fill(w_ + used - shift, w_ + used, uint64_t{0});
    begin_ -= shift * 64;
    end_ -= shift * 64;
}

// Compares by position from each front, since equal strings may start at different offsets in
// their words.
bool operator==(const Bitstring& a, const Bitstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a.rawBit(a.begin_ + i) != b.rawBit(b.begin_ + i)) return false;
    }
    return true;
}

}  // namespace kestrin
