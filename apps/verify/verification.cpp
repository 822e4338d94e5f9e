/*
 * Runs one loaded picture through the reader, measures the symbol, compares the reading with the
 * expectation and, when asked, searches for the damage margin. Each step fills part of one
 * Verdict, and an early return leaves the later parts unset. A reader that fails without finding a
 * symbol ends the check; one that fails after finding it leaves a note, and the bytes are still
 * judged. The margin search comes last because it needs a passed verdict and a measured module
 * size.
 */
#include "verify/verification.h"

#include <algorithm>
#include <cmath>

namespace kestrin::verify {

namespace {

// Applied to the read bytes alone, so a Message expectation must already hold no GS, or it can
// never match.
std::string withoutGs(std::string bytes) {
    std::erase(bytes, '\x1d');
    return bytes;
}

// ECI 3 (ISO-8859-1) first is the readers' default stated: the reader
// adds it before a later ECI, and an encoder may write it or not.
std::vector<int> withoutLeadingDefault(std::vector<int> ecis) {
    // Only one leading 3 goes: {3, 26} and {26} compare equal, while {3, 3} still keeps a 3.
    if (!ecis.empty() && ecis.front() == 3) ecis.erase(ecis.begin());
    return ecis;
}

std::string hexOf(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < 32; ++i) {
        if (i) out += ' ';
        // Without the unsigned cast a byte of 0x80 or more could be negative, and its shift would
        // index before the table.
        out += digits[static_cast<unsigned char>(bytes[i]) >> 4];
        out += digits[static_cast<unsigned char>(bytes[i]) & 15];
    }
    if (bytes.size() > 32) out += " ...";
    return out;
}

// The offset counts from 0. When one string is the start of the other, it is the shorter length:
// "AB" against "ABC" differs at byte 2.
std::string bytesDiffer(const std::string& got, const std::string& want) {
    const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return "read " + std::to_string(got.size()) + " bytes (" + hexOf(got) + "), expected " +
           std::to_string(want.size()) + " (" + hexOf(want) + "); first difference at byte " +
           std::to_string(at.first - got.begin());
}

// Whether a reading holds what is expected; `why` says how it does not.
std::optional<bool> compare(const Reading& r, const Expectation& e, std::string& why,
                            std::optional<std::string>& cannot) {
    // Unset has two meanings: with `cannot` filled the comparison was impossible, and without it
    // nothing was expected.
    switch (e.kind) {
        case Expectation::Kind::None:
            return std::nullopt;
        case Expectation::Kind::Text:
            // The raw bytes are tried first, so a reader that gives no text can still pass.
            if (r.bytes == e.value || (r.text && *r.text == e.value)) return true;
            if (!r.text) {
                cannot = "the reader gave no text, so the text cannot be compared";
                return std::nullopt;
            }
            why = "read the text \"" + *r.text + "\", expected \"" + e.value + "\"";
            return false;
        case Expectation::Kind::Bytes:
            if (r.bytes == e.value) return true;
            why = bytesDiffer(r.bytes, e.value);
            return false;
        case Expectation::Kind::Message: {
            const std::string got = withoutGs(r.bytes);
            if (got != e.value) {
                why = bytesDiffer(got, e.value) + " (GS left out)";
                return false;
            }
            // An index and size of -1 stand for no series, so a symbol that unexpectedly belongs
            // to one fails here.
            if (r.sequenceIndex != e.sequenceIndex || r.sequenceSize != e.sequenceSize) {
                why = "read structured-append position " + std::to_string(r.sequenceIndex + 1) + " of " +
                      std::to_string(r.sequenceSize) + ", expected " + std::to_string(e.sequenceIndex + 1) +
                      " of " + std::to_string(e.sequenceSize);
                return false;
            }
            // ECIs come last: a difference in bytes or place is a definite mismatch and is
            // reported even when the ECIs are unknown.
            if (!r.ecis) {
                cannot = "the reader gave no ECIs, so they cannot be compared";
                return std::nullopt;
            }
            std::vector<int> read;
            for (const auto& [at, eci] : *r.ecis) read.push_back(eci);
            if (withoutLeadingDefault(read) != withoutLeadingDefault(e.ecis)) {
                why = "the ECIs read differ from those encoded";
                return false;
            }
            return true;
        }
    }
    return std::nullopt;
}

}  // namespace

Verdict verifyPicture(LoadedPicture picture, const Expectation& expected, bool margins,
                      ReaderProcess& reader) {
    Verdict v;
    v.picture = std::move(picture);
    const ReadOutcome outcome = reader.read(v.picture.image);
    v.reading = outcome.reading;
    if (outcome.failure && !v.reading.found) {
        v.cannotVerify = *outcome.failure;
        return v;
    }
    if (!v.reading.found) return v;
    v.size = measureSymbol(v.picture.image, v.reading);
    v.matches = compare(v.reading, expected, v.difference, v.cannotVerify);
    v.readerFault = outcome.failure;
    if (v.cannotVerify && v.readerFault)
        v.cannotVerify = *v.readerFault + " after the bytes: " + *v.cannotVerify;
    // The size test also guards the division by the module's side below.
    if (!margins || !v.passed() || !v.size) return v;
    SymbolPlace place;
    place.corners = v.reading.corners;
    place.modulePixels = v.size->modulePixels;
    place.side = v.size->side;
    const int side = std::max(v.picture.image.width, v.picture.image.height);
    // With a minimum of 8 pixels, say, a 3-pixel module gives ceil(2.67) = 3. The second term
    // keeps the enlarged side within its limit; it is 0 for a picture already beyond that, and the
    // outer max then restores 1.
    const int factor =
        std::max(1, std::min(static_cast<int>(std::ceil(MIN_MODULE_PIXELS / place.modulePixels)),
                             MAX_ENLARGED_SIDE / side));
    const GreyImage image = factor > 1 ? enlarged(v.picture.image, factor) : v.picture.image;
    if (factor > 1) {
        // The corners must follow the enlarged picture. Adding half the factor aims at the middle
        // of the repeated pixels: x = 10 at factor 3 becomes 31, within 30 to 32.
        for (Point& p : place.corners) p = {p.x * factor + factor / 2, p.y * factor + factor / 2};
        place.modulePixels *= factor;
    }
    const Reading reference = v.reading;
    // Damaged pictures are held against the first reading, not the expectation, so the search also
    // works without one. A reader failure that finds nothing simply counts as unread.
    v.margins = damageMargins(image, place, [&](const GreyImage& damaged) {
        const ReadOutcome o = reader.read(damaged);
        return o.reading.found && o.reading.bytes == reference.bytes &&
               o.reading.sequenceIndex == reference.sequenceIndex &&
               o.reading.sequenceSize == reference.sequenceSize;
    });
    return v;
}

}  // namespace kestrin::verify
