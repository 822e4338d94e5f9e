// What the optimal encoder's search steps cost, for another search over the
// same modes (the one over character sets).  Filled from the optimal
// encoder's own tables, so both searches price every step alike.
#pragma once

#include <cstdint>

namespace kestrin {

struct ModeStepCosts {
    static constexpr int kModes = 5;  // Upper, Lower, Mixed, Punct, Digit
    static constexpr int32_t kInf = 1 << 28;
    int32_t width[kModes];                // bits of a code in each mode
    int32_t latch[kModes][kModes];        // bits of the shortest latch sequence (kInf: none)
    int32_t byteAdd[256][kModes];         // a byte in each mode, staying in it (kInf: only a latch reaches it)
    uint8_t mask[256];                    // bit m: the byte is a character of mode m
};

const ModeStepCosts& modeStepCosts();

// The Punct code (2 to 5) of two bytes that form a Punct pair, or 0.
uint8_t punctPairCode(uint8_t a, uint8_t b) noexcept;

}  // namespace kestrin
