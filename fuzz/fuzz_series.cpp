// A message split into a series, with settings drawn from the input.  Every
// failure must be a kestrin::Error; every series must cover the message in
// order with slices that are not empty, hold 1 to 26 symbols (the count
// asked, when one is), give every symbol the first one's size, and each
// slice's code text must read back (tilde processing) as its bytes and
// markers behind what it carries: GS1's FNC1 and the ECI in force.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "finding.h"
#include "fuzz_options.h"
#include "kestrin/encoder/series.h"
#include "kestrin/encoder/tilde.h"

using namespace kestrin;
using namespace kestrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    EncodeOptions o = drawOptions(in);
    // Small rows and short messages: a series of large symbols costs most.
    if (o.preferredConfiguration > 8) o.preferredConfiguration %= 9;
    SeriesOptions series;
    series.count = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? drawSetting<int16_t>(in, 2, 26) : int16_t{0};
    series.fileId = in.ConsumeBool() ? in.ConsumeRandomLengthString(6) : std::string();
    const std::string message = in.ConsumeRemainingBytesAsString();

    std::vector<SeriesPart> parts;
    try {
        parts = encodeSeriesParts(message, o, series);
    } catch (const Error& e) {
        checkErrorText(e.what());
        return 0;
    }
    if (parts.empty() || parts.size() > 26) finding("a series of " + std::to_string(parts.size()) + " symbols");
    if (series.count != 0 && parts.size() != static_cast<std::size_t>(series.count)) {
        finding("asked for " + std::to_string(series.count) + " symbols, made " + std::to_string(parts.size()));
    }
    std::string processed = message;
    ControlChars marks;
    if (!o.useBinary && o.processTilde) processed = applyTilde(message, marks);
    const std::size_t length = o.useBinary ? static_cast<std::size_t>(o.codeBinary.count()) : processed.size();
    std::size_t at = 0;
    for (const SeriesPart& p : parts) {
        if (p.begin != at || p.end <= p.begin) {
            finding("a slice " + std::to_string(p.begin) + ".." + std::to_string(p.end) + " after " +
                    std::to_string(at));
        }
        at = p.end;
        if (p.symbol.configuration() != parts.front().symbol.configuration()) {
            finding("symbols of rows " + std::to_string(parts.front().symbol.configuration()) + " and " +
                    std::to_string(p.symbol.configuration()));
        }
        if (o.useBinary) continue;
        ControlChars partMarks;
        const std::string got = applyTilde(p.code, partMarks);
        // What the slice carries comes first: FNC1, an ECI, each a placeholder.
        std::size_t carried = 0;
        while (carried < got.size() && carried < partMarks.size() && partMarks[carried] != MARK_NONE &&
               got.size() - carried > p.end - p.begin) {
            ++carried;
        }
        if (got.substr(carried) != processed.substr(p.begin, p.end - p.begin)) {
            finding("the code text of slice " + std::to_string(p.begin) + ".." + std::to_string(p.end) +
                    " reads as other bytes");
        }
        for (std::size_t i = p.begin; i < p.end; ++i) {
            const int32_t want = i < marks.size() ? marks[i] : MARK_NONE;
            const std::size_t k = carried + i - p.begin;
            const int32_t have = k < partMarks.size() ? partMarks[k] : MARK_NONE;
            if (want != have) finding("a marker moved in slice " + std::to_string(p.begin));
        }
    }
    if (at != length) finding("the slices end at " + std::to_string(at) + " of " + std::to_string(length));
    return 0;
}
