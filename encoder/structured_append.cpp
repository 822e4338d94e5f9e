/*
 * Puts a structured-append header in front of a symbol's message: a marker, then text that ends in
 * one letter for the symbol's index and one for the count. Normally the header text is joined to
 * the message so that a single search encodes both; for very long input the header is written on
 * its own and the message follows. Both paths check the settings before they append a bit, and
 * both rely on the stream being in Upper mode when the marker is written.
 */
#include "kestrin/encoder/structured_append.h"

#include <string>

#include "kestrin/core/error.h"
#include "kestrin/core/utils.h"
#include "kestrin/encoder/charsets.h"
#include "kestrin/encoder/optimal_encoder.h"
#include "kestrin/encoder/text_encoder.h"

namespace kestrin {

namespace {

// The counter is checked first because it is the upper limit for the index; 26 keeps both letters
// within A to Z.
void checkSettings(const StructuredAppendSettings& sa) {
    if (sa.counter < 1 || sa.counter > 26) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: structured-append counter " +
                                                   std::to_string(sa.counter) + " (allowed: 1 to 26)");
    }
    if (sa.index < 1 || sa.index > sa.counter) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: structured-append index " +
                                                   std::to_string(sa.index) + " (allowed: 1 to the counter, " +
                                                   std::to_string(sa.counter) + ")");
    }
    const std::size_t space = sa.fileId.find(' ');
    if (space != std::string::npos) {
        throwError(ErrorKind::InvalidArgument, "invalid argument: the file id '" + sa.fileId +
                                                   "' holds a space at position " + std::to_string(space) +
                                                   " (spaces delimit it in the header)");
    }
}

// Latches from `mode` back to Upper mode.
void returnToUpper(Bitstring& bs, int16_t mode) {
    // Each latch has the code width of the mode being left, 4 bits in Digit and 5 in the others.
    // Upper falls to the default and adds nothing.
    switch (mode) {
        case SET_LOWER:  // Lower has no U/L: through Digit, D/L 30 then U/L 14
            bs.append(30, 5);
            bs.append(14, 4);
            break;
        case SET_MIXED: bs.append(29, 5); break;
        case SET_DIGIT: bs.append(14, 4); break;
        case SET_PUNCT: bs.append(31, 5); break;
        default: break;
    }
}

void addMark(Bitstring& bs) {
    bs.append(29, 5);  // M/L
    bs.append(29, 5);  // U/L: M/L U/L is the structured-append marker of ISO/IEC 24778
}

}  // namespace

// Index 2 of 5 with file id "X1" gives " X1 BE"; without a file id it gives just "BE".
std::string structuredAppendText(const StructuredAppendSettings& sa) {
    checkSettings(sa);
    std::string text;
    if (!sa.fileId.empty()) text = " " + sa.fileId + " ";
    text += static_cast<char>('A' + sa.index - 1);
    text += static_cast<char>('A' + sa.counter - 1);
    return text;
}

int16_t appendOptimalTextWithHeader(Bitstring& out, std::string_view text, const ControlChars& controlChars,
                                    const StructuredAppendSettings& sa) {
    if (!sa.enabled) return appendOptimalText(out, text, true, controlChars);
    const std::string header = structuredAppendText(sa);
    // With a two-letter header, 32765 characters of text are the most that still go through the
    // joined search.
    if (header.size() + text.size() > 32767) {
        // Beyond what the search takes (and what any symbol holds): the
        // header on its own, so that the text's own limit is what is met.
        addStructuredAppend(out, sa);
        return appendOptimalText(out, text, true, controlChars);
    }
    std::string joined;
    joined.reserve(header.size() + text.size());
    joined.append(header).append(text);
    ControlChars markers;
    // Markers run parallel to the text, so they shift by the header's length: behind a two-letter
    // header, marker 0 moves to position 2.
    if (!controlChars.empty()) {
        markers.assign(header.size(), MARK_NONE);
        markers.insert(markers.end(), controlChars.begin(), controlChars.end());
    }
    addMark(out);
    return appendOptimalText(out, joined, true, markers);
}

void addStructuredAppend(Bitstring& bs, const StructuredAppendSettings& sa) {
    if (!sa.enabled) return;
    checkSettings(sa);
    const CodeArray fileId = stringToCodes(sa.fileId);
    const auto space = static_cast<uint32_t>(findInSet(' ', SET_UPPER));
    addMark(bs);
    bs.append(space, 5);
    // The closing space and both letters are 5-bit Upper codes, so whatever mode the file id ended
    // in must be left first.
    returnToUpper(bs, appendEncodedBytes(bs, fileId, SET_UPPER, false));
    bs.append(space, 5);
    bs.append(static_cast<uint32_t>(findInSet(static_cast<int16_t>('A' + sa.index - 1), SET_UPPER)), 5);
    bs.append(static_cast<uint32_t>(findInSet(static_cast<int16_t>('A' + sa.counter - 1), SET_UPPER)), 5);
}

}  // namespace kestrin
