// Text in the character sets that make its stream shortest: one search
// chooses, for each stretch of a UTF-8 text, the character set (behind its
// ECI) and the modes together.
//
//     kestrin::Symbol s = kestrin::encodeText("Привет, Κόσμε!");
//
// The text is read in ISO-8859-1, the readers' default, until an ECI says
// otherwise, so a first stretch that ISO-8859-1 holds needs no ECI.  A text
// that ISO-8859-1 holds whole is one segment without an ECI, as encode()
// would write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/core/export.h"
#include "kestrin/encoder/eci_charsets.h"
#include "kestrin/kestrin.h"

KESTRIN_PUBLIC_BEGIN
namespace kestrin {

// The ECIs of the sets the search chooses among unless told otherwise: the
// sets that ECI numbers name for text and current readers know, ISO-8859-1
// first (the single-byte ISO and Windows sets, Shift JIS, Big5, GB 2312,
// EUC-KR, GB 18030, UTF-8 and UTF-16BE).
std::span<const int32_t> defaultCharsetEcis() noexcept;

// Which character sets a text may use.
struct TextCharsets {
    // The ECIs of the sets the search may choose among (any of
    // eciCharsets()); empty: defaultCharsetEcis().  ISO-8859-1 serves without an ECI in any case (it is
    // the readers' default).
    std::vector<int32_t> ecis;
    // The whole text as one segment: ISO-8859-1 without an ECI when it holds
    // the text, else UTF-8 behind ECI 26 (ecis is not read then).
    bool oneSegment = false;
};

// One stretch of the text in one set.
struct TextSegment {
    const EciCharset* set = nullptr;  // never null in a result
    bool eci = true;                  // false: the first stretch, read without an ECI as ISO-8859-1
    std::size_t begin = 0;            // the UTF-8 bytes of the text it covers
    std::size_t end = 0;
    std::string bytes;                // those characters in the set
};

// The segments of the shortest data stream for the text (starting in Upper
// mode, with every latch, shift, Punct pair and Binary Shift run the optimal
// encoder uses, and FLG(n) with its digits for every ECI).  An empty text
// gives no segments.  Errors (kestrin::Error): TypeMismatch for text that is
// not UTF-8 (naming the byte) or a character none of the allowed sets holds;
// InvalidArgument for an ECI in `charsets.ecis` that eciCharsets() lacks;
// Overflow for a text over 32767 bytes.
std::vector<TextSegment> charsetSegments(std::string_view utf8, const TextCharsets& charsets = {});

// The length in bits of the stream those segments make with the optimal
// encoder, as the search itself counts it.
std::size_t charsetSegmentsBits(std::string_view utf8, const TextCharsets& charsets = {});

// The code text (tilde escapes) of the segments: each ECI escape, then the
// bytes with every tilde doubled.
std::string textSegmentsCodeText(std::span<const TextSegment> segments);

// The symbol of the text in those segments: encode(code text, options) with
// tilde processing on (the text itself is taken literally: a tilde is a
// tilde).  A text that needs an ECI cannot go through the binary encoder
// (ENC_BINARY, UseBinary): an invalid-argument error.
Symbol encodeText(std::string_view utf8, const EncodeOptions& options, const TextCharsets& charsets);
// The same with the default sets, and with the default options too (no
// temporaries made at the call).
Symbol encodeText(std::string_view utf8, const EncodeOptions& options);
Symbol encodeText(std::string_view utf8);

// encodeText by the segments' code text always, also for text within
// ISO-8859-1, which encodeText sends as its bytes without escapes; the two
// give the same symbol.
Symbol encodeTextBySegments(std::string_view utf8, const EncodeOptions& options = {},
                            const TextCharsets& charsets = {});

}  // namespace kestrin
KESTRIN_PUBLIC_END
