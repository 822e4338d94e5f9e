// A zlib stream (deflate with dynamic or fixed Huffman blocks) and the CRC-32
// of PNG chunks, without zlib: for the WebAssembly build, which has no zlib
// to link.  The compression is of zlib's fast levels: greedy LZ77 matches
// over a 32 KB window, each block in the shorter of its own Huffman codes
// and the fixed ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin::wasm {

// The zlib stream (header, deflate blocks, Adler-32) of `data`.
std::string zlibCompress(std::string_view data);

// CRC-32 (the polynomial of zlib and PNG) of `data`, continuing from `crc`
// (0 to start).
uint32_t crc32(uint32_t crc, std::string_view data) noexcept;

}  // namespace kestrin::wasm
