// The whole kestrin::encode with settings drawn from the input.  Every symbol
// it returns must carry its message: the data bit stream is read back with
// the independent stream decoder, and the painted symbol with zxing-cpp (a
// Rune, which zxing-cpp 1.4 cannot read, is checked for its structure).
// Every failure must be a kestrin::Error, and a size the search chose keeps
// the check words of the sizing rule after bit stuffing.
//
// Allowances for zxing-cpp 1.4 faults, none of them ours:
//  - GS (29) bytes are left out on both sides (FNC1 in first position reads
//    as a flag, a literal GS near the start reads as FNC1); FNC1 and ECI
//    positions are checked exactly on the data bit stream instead;
//  - symbols of 23 or more layers may read with up to 31 junk bytes after
//    the message: the reader runs past the end of its bit buffer (valgrind
//    shows the read; now and then it is a SEGV), so these symbols are read
//    only when KESTRIN_FUZZ_LARGE is set, for runs that can tell such a
//    crash from ours;
//  - a structured-append set of one reads as "1 of 0";
//  - a structured-append symbol with nothing after the header makes the
//    reader dereference a null pointer, and a message of nothing but ECIs
//    reads as no symbol, so such symbols are checked on their data stream
//    only.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "expected_content.h"
#include "finding.h"
#include "fuzz_options.h"
#include "kestrin/encoder/pipeline.h"
#include "kestrin/kestrin.h"
#include "kestrin/stages.h"
#include "rune_check.h"
#include "support/check_words.h"
#include "stream_decoder.h"
#include "zxing_read.h"

using namespace kestrin;
using namespace kestrin::fuzz;

namespace {

std::string settingsText(const EncodeOptions& o, std::size_t messageSize) {
    const StructuredAppendSettings& sa = o.structuredAppend;
    return "message of " + std::to_string(messageSize) + " bytes, tilde " + std::to_string(o.processTilde) +
           ", encoding " + std::to_string(o.encoding) + ", useBinary " + std::to_string(o.useBinary) + " (" +
           std::to_string(o.codeBinary.elements.size()) + " from " + std::to_string(o.codeBinary.lowerBound) +
           "), level " + std::to_string(o.errorCorrectionLevel) + ", preferred " +
           std::to_string(o.preferredConfiguration) + ", auto " + std::to_string(o.autoConfigurate) + ", type " +
           std::to_string(o.configurationType) + ", reader init " + std::to_string(o.readerInitialization) +
           ", SA " + std::to_string(sa.enabled) + " id \"" + sa.fileId + "\" " + std::to_string(sa.index) + "/" +
           std::to_string(sa.counter) + ", rune " + std::to_string(o.rune) + ", compaction " +
           (o.compaction == Compaction::Optimal ? "optimal" : "exact");
}

// Whether zxing-cpp 1.4 can be trusted with the symbol (see the top).
bool readerCanCheck(const std::vector<Token>& expected, const StructuredAppendSettings& sa, bool large) {
    if (sa.enabled && expected.empty()) return false;
    const bool onlyEci = !expected.empty() && std::all_of(expected.begin(), expected.end(), [](const Token& t) {
        return t.kind == Token::Eci;
    });
    if (onlyEci) return false;
    static const bool readLarge = std::getenv("KESTRIN_FUZZ_LARGE") != nullptr;
    return !large || readLarge;
}

// Whether a searched size had no choice but to keep fewer check words than
// the rule asks: it is the preferred row, and the largest row the search
// may reach cannot keep them either.
bool searchFellBack(const Symbol& s, std::string_view message, const EncodeOptions& o) {
    if (s.configuration() != std::max<int16_t>(o.preferredConfiguration, 0)) return false;
    EncodeOptions largest = o;
    largest.autoConfigurate = false;
    largest.preferredConfiguration = largestAdmissibleConfiguration(o);
    try {
        return !test::checkWordShortfall(encode(message, largest), o.errorCorrectionLevel).empty();
    } catch (const Error&) {
        return true;  // the largest row cannot carry the data at all
    }
}

void checkMessageSymbol(const Symbol& s, std::string_view message, const EncodeOptions& o, const std::string& ctx) {
    const int16_t row = s.configuration();
    if (row < 0 || row >= CONFIGURATION_COUNT) finding("configuration row " + std::to_string(row) + "; " + ctx);
    const ConfigRow& config = symbolConfigs()[static_cast<std::size_t>(row)];
    if (s.size() != config.width) {
        finding("a " + std::to_string(s.size()) + "-module symbol for row " + std::to_string(row) + "; " + ctx);
    }
    // A searched size keeps the check words of the rule, counted after bit
    // stuffing, wherever some admissible size can.
    if (o.autoConfigurate) {
        const std::string shortfall = test::checkWordShortfall(s, o.errorCorrectionLevel);
        if (!shortfall.empty() && !searchFellBack(s, message, o)) {
            finding("too few check words: " + shortfall + "; " + ctx);
        }
    }

    // What the data stream must hold.
    ControlChars markers;
    std::string processed(message);
    if (o.processTilde) {
        try {
            processed = applyTilde(message, markers);
        } catch (const Error&) {
            // With UseBinary the text is not encoded, so a bad escape in it
            // does not stop the symbol (and leaves no markers).
            if (!o.useBinary) throw;
            markers.clear();
        }
    }
    if (o.processTilde && s.stages().controlChars != markers) finding("the pipeline's markers differ; " + ctx);
    std::vector<Token> expected;
    if (o.encoding == ENC_BINARY) {
        expected = expectedTokens(o.useBinary ? o.codeBinary : stringToCodes(processed), {}, false);
    } else if (o.useBinary) {
        expected = expectedTokens(o.codeBinary, markers, false);
    } else {
        expected = expectedTokens(stringToCodes(processed), markers, true);
    }

    std::string why;
    const auto stream = decodeStream(s.stages().dataBits, 1, &why);
    if (!stream) finding("malformed data stream: " + why + "; " + ctx);
    if (stream->tokens != expected) {
        finding("the data stream reads \"" + describe(stream->tokens) + "\", expected \"" + describe(expected) +
                "\"; " + ctx);
    }
    const StructuredAppendSettings& sa = o.structuredAppend;
    if (stream->structuredAppend != sa.enabled) finding("structured-append mark wrong; " + ctx);

    // The painted symbol.  KESTRIN_FUZZ_TRACE=1 shows what is about to be
    // read, for inputs that stop inside the decoder.
    if (std::getenv("KESTRIN_FUZZ_TRACE")) {
        std::fprintf(stderr, "row %d, %d data codewords, data bits %s; message %s; %s\n", row, s.dataCodewords(),
                     s.stages().dataBits.m_value().c_str(), test::hexBytes(std::string(message), 4096).c_str(),
                     ctx.c_str());
    }
    const bool large = config.layers >= 23;
    if (!readerCanCheck(expected, sa, large)) return;
    const test::Decoded d = readSymbol(s);
    if (!d.ok) finding("zxing-cpp cannot read the symbol (" + d.error + "); " + ctx);
    const std::string want = readerBytes(expected);
    const std::string got = withoutGs(d.bytes);
    const bool match = large ? got.size() >= want.size() && got.size() - want.size() <= 31 &&
                                         got.compare(0, want.size(), want) == 0
                                   : got == want;
    if (!match) {
        finding("zxing-cpp reads " + test::hexBytes(d.bytes) + ", expected " + test::hexBytes(want) + "; " + ctx);
    }
    if (d.readerInit != o.readerInitialization) finding("reader-initialisation flag reads wrong; " + ctx);
    if (sa.enabled) {
        const bool sizeOk = d.sequenceSize == sa.counter || (sa.counter == 1 && d.sequenceSize == 0);
        if (d.sequenceIndex != sa.index - 1 || !sizeOk) {
            finding("structured append reads " + std::to_string(d.sequenceIndex + 1) + " of " +
                    std::to_string(d.sequenceSize) + "; " + ctx);
        }
        if (d.sequenceId != sa.fileId) finding("structured-append ID reads \"" + d.sequenceId + "\"; " + ctx);
    } else if (d.sequenceSize != -1) {
        finding("a structured-append symbol without the setting; " + ctx);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const EncodeOptions options = drawOptions(in);
    const std::string message = in.ConsumeRemainingBytesAsString();
    const std::string ctx = settingsText(options, message.size());

    std::optional<Symbol> symbol;
    try {
        symbol.emplace(encode(message, options));
    } catch (const Error& e) {
        checkErrorText(e.what());
        return 0;
    }
    if (options.rune >= 0) {
        if (!symbol->isRune()) finding("no Rune for rune " + std::to_string(options.rune) + "; " + ctx);
        const std::string wrong = checkRune(*symbol, options.rune);
        if (!wrong.empty()) finding("Rune " + std::to_string(options.rune) + ": " + wrong);
        return 0;
    }
    checkMessageSymbol(*symbol, message, options, ctx);
    return 0;
}
