// What the symbol reader found in a picture.  The fields come in the order
// the reader's child process reports them, so that a reader that fails
// part-way still leaves what it had (see reader_process.h).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::verify {

struct Point {
    int x = 0;
    int y = 0;
};

struct Reading {
    bool found = false;
    std::string error;                // why no symbol was read, when not found
    std::string bytes;                // the content bytes; ECI switches leave none, FNC1 is GS
    std::string symbologyIdentifier;  // "]z0"; "]z1" GS1 (FNC1 first), "]z3" with ECIs ...
    bool gs1 = false;                 // the content is a GS1 element string
    bool readerInit = false;
    int sequenceIndex = -1;          // structured append: 0-based position, -1 if none
    int sequenceSize = -1;           // structured append: symbols in the series
    std::string sequenceId;          // structured append: the file ID
    std::array<Point, 4> corners{};  // the symbol's corners in the picture
    // The second stage (the reader's conversion of the bytes through their
    // ECIs), where zxing-cpp 1.4 itself may fail: unset when it did not report.
    std::optional<std::string> text;                       // UTF-8, ISO-8859-1 where no ECI applies
    std::optional<std::vector<std::pair<int, int>>> ecis;  // (byte offset, ECI number), in order
};

}  // namespace kestrin::verify
