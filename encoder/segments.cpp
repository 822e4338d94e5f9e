/*
 * Joins the segments into one tilde-escaped text, each segment's bytes behind the escape for its
 * ECI, and passes that text to the ordinary encode(). The ECI changes travel inside the text
 * itself, so it reads correctly only where tilde processing is on.
 */
#include "kestrin/encoder/segments.h"

#include <string>

#include "kestrin/core/error.h"
#include "kestrin/encoder/tilde.h"

namespace kestrin {

std::string segmentsCodeText(std::span<const Segment> segments) {
    if (segments.empty()) throwError(ErrorKind::InvalidArgument, "invalid argument: there are no segments");
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        const std::string which = "segment " + std::to_string(i + 1);
        if (s.eci < 0 || s.eci > 999999) {
            throwError(ErrorKind::InvalidArgument, "invalid argument: " + which + " has the ECI " +
                                                       std::to_string(s.eci) + ", outside 0 to 999999");
        }
        if (s.bytes.empty()) {
            throwError(ErrorKind::InvalidArgument,
                       "invalid argument: " + which + " (ECI " + std::to_string(s.eci) + ") is empty");
        }
        out += eciEscape(s.eci);
        // Doubling the tildes keeps data from being read as escapes: ECI 26 with the bytes a~b
        // adds ~E000026a~~b.
        out += escapeTildes(s.bytes);
    }
    return out;
}

Symbol encodeSegments(std::span<const Segment> segments, const EncodeOptions& options) {
    if (options.encoding == ENC_BINARY || options.useBinary) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: segments need the text encoder, which writes their ECIs; the binary "
                   "encoder (ENC_BINARY, UseBinary) writes none");
    }
    EncodeOptions o = options;
    // Turned on whatever the caller set, or the ~E escapes would be encoded as plain characters.
    o.processTilde = true;
    return encode(segmentsCodeText(segments), o);
}

}  // namespace kestrin
