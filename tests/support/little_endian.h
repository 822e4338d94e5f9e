// Test support: little-endian fields of a byte string (BMP headers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrin::test {

inline uint32_t le16(const std::string& b, std::size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

inline uint32_t le32(const std::string& b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

}  // namespace kestrin::test
