// Tilde escapes, then the text encoder, on arbitrary bytes and settings.
// Every result is read back with the independent stream decoder; every
// failure must be a kestrin::Error.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "expected_content.h"
#include "finding.h"
#include "fuzz_options.h"
#include "kestrin/encoder/charsets.h"
#include "kestrin/encoder/optimal_encoder.h"
#include "kestrin/encoder/text_encoder.h"
#include "kestrin/encoder/tilde.h"
#include "stream_decoder.h"

using namespace kestrin;
using namespace kestrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto initialSet = drawSetting<int16_t>(in, 1, 5);
    const bool useControlChars = in.ConsumeBool();
    const bool addHeader = in.ConsumeBool();
    const StructuredAppendSettings sa = drawStructuredAppend(in);
    const std::string message = in.ConsumeRemainingBytesAsString();

    ControlChars markers;
    std::string processed;
    try {
        processed = applyTilde(message, markers);
    } catch (const Error& e) {
        checkErrorText(e.what());
        return 0;
    }
    if (processed.size() > message.size()) finding("applyTilde made the text longer");
    if (markers.size() != message.size()) {
        finding("applyTilde left " + std::to_string(markers.size()) + " markers for " +
                std::to_string(message.size()) + " input characters");
    }
    for (std::size_t i = 0; i < markers.size(); ++i) {
        if (markers[i] == MARK_NONE) continue;
        if (i >= processed.size() || processed[i] != '0') {
            finding("marker at position " + std::to_string(i) + " is not on a placeholder");
        }
        if (markers[i] < MARK_ECI_ZERO || markers[i] > 999999) {
            finding("marker value " + std::to_string(markers[i]) + " at position " + std::to_string(i));
        }
    }

    Bitstring bits;
    try {
        bits = encodeBytes(stringToCodes(processed), initialSet, useControlChars, addHeader, markers, sa);
    } catch (const Error& e) {
        checkErrorText(e.what());
        return 0;
    }

    // The structured-append header ends in Upper and the message then goes on
    // as if in initialSet, so a header reads right only with initialSet 1 (the
    // one the pipeline passes); other starts are read without a header.
    const bool header = addHeader && sa.enabled;
    if (header && initialSet != SET_UPPER) return 0;
    const std::string ctx = "; initial set " + std::to_string(initialSet) + ", control chars " +
                            std::to_string(useControlChars) + ", header " + std::to_string(header) +
                            ", processed text \"" + describe(expectedTokens(stringToCodes(processed), {}, false)) +
                            "\", bits " + bits.m_value();
    std::string why;
    const auto decoded = decodeStream(bits, initialSet, &why);
    if (!decoded) finding("the text encoder wrote a malformed stream: " + why + ctx);
    const std::vector<Token> expected = expectedTokens(stringToCodes(processed), markers, useControlChars);
    if (decoded->tokens != expected) {
        finding("the stream reads \"" + describe(decoded->tokens) + "\", expected \"" + describe(expected) + "\"" + ctx);
    }
    if (decoded->structuredAppend != header) finding("structured-append mark present: " +
                                                     std::to_string(decoded->structuredAppend));
    if (header) {
        if (decoded->fileId != sa.fileId) finding("structured-append ID \"" + decoded->fileId + "\"");
        if (decoded->indexLetter != 'A' + sa.index - 1 || decoded->counterLetter != 'A' + sa.counter - 1) {
            finding(std::string("structured-append letters ") + decoded->indexLetter + decoded->counterLetter);
        }
    }

    // The optimal encoder (which starts in Upper, as the pipeline does): the
    // same code text, in no more bits than the greedy encoder.
    if (initialSet != SET_UPPER) return 0;
    Bitstring optimal;
    if (addHeader) addStructuredAppend(optimal, sa);
    const std::size_t headerBits = optimal.size();
    appendOptimalText(optimal, processed, useControlChars, markers);
    if (optimal.size() > bits.size()) {
        finding("the optimal stream has " + std::to_string(optimal.size()) + " bits, the greedy one " +
                std::to_string(bits.size()) + ctx);
    }
    // The fast search finds the length of the plain one.
    const std::size_t reference = referenceOptimalTextBits(processed, useControlChars, markers);
    if (optimal.size() - headerBits != reference) {
        finding("the fast search wrote " + std::to_string(optimal.size() - headerBits) +
                " bits, the plain one finds " + std::to_string(reference) + ctx);
    }
    const auto read = decodeStream(optimal, SET_UPPER, &why);
    if (!read) finding("the optimal encoder wrote a malformed stream: " + why + ctx);
    if (read->tokens != expected || read->structuredAppend != header) {
        finding("the optimal stream reads \"" + describe(read->tokens) + "\", expected \"" + describe(expected) +
                "\"; optimal bits " + optimal.m_value() + ctx);
    }
    return 0;
}
