// Messages of several segments, each in its own character set behind its
// own ECI: the code text that carries them, and their symbol.
//
//     const kestrin::Segment parts[] = {{3, "Gr\xfc\xdf" "e "}, {7, "\xbc\xd4\xd0\xd1"}};
//     kestrin::Symbol s = kestrin::encodeSegments(parts);
//
// A reader reports each segment's bytes behind its ECI.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kestrin/core/export.h"
#include "kestrin/kestrin.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

struct Segment {
    int32_t eci = 0;    // 0 to 999999
    std::string bytes;  // in the character set the ECI names
};

// The code text (tilde escapes): for each segment its ECI escape, then its
// bytes with every tilde doubled.  Invalid-argument error for no segments,
// an empty segment or an ECI outside 0 to 999999, naming the segment
// (1-based).
std::string segmentsCodeText(std::span<const Segment> segments);

// The symbol of the segments: encode(segmentsCodeText(segments), options)
// with tilde processing on.  The binary encoder writes no ECI, so
// ENC_BINARY and UseBinary are invalid arguments here.
Symbol encodeSegments(std::span<const Segment> segments, const EncodeOptions& options = {});

}  // namespace kestrin
KESTRIN_PUBLIC_END
