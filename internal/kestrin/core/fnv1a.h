// The 64-bit FNV-1a hash of a byte string: the service's entity tags and
// the batch's {hash} names.  Its value is fixed by its definition (offset
// basis 0xcbf29ce484222325, prime 0x100000001b3), so it is the same on
// every machine and in every run.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrin {

constexpr uint64_t fnv1a64(std::string_view bytes) noexcept {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

}  // namespace kestrin
