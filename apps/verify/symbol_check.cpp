/*
 * Works out from the host's settings what a reader should report, has the finished bytes loaded as
 * a picture and read in the child process, and compares the two. Success returns silently;
 * everything else throws. The checks run from "cannot be judged" to "is wrong": reader failures
 * come before a symbol that was not found, and the known NUL fault before a plain mismatch, so
 * that a fault of the reader is not reported as a bad symbol.
 */
#include "verify/symbol_check.h"

#include <string>

#include "kestrin/encoder/tilde.h"
#include "options.h"
#include "verify/verification.h"

namespace kestrin::cli {

namespace {

struct Expected {
    verify::Expectation expectation{verify::Expectation::Kind::Message, {}, {}, -1, -1};
    // Not compared with the reading; it only helps to word the reason when the reader fails.
    bool gs1 = false;  // FNC1 in first position
};

// What a reader gives for the control's message: its bytes, each ECI
// leaving none and each FNC1 left out (as every GS is on the reading's
// side: the reader reports FNC1 first as a flag, a later one as GS).
Expected expectedOf(const RKestrin& c) {
    Expected e;
    std::string& bytes = e.expectation.value;
    if (c.UseBinary()) {
        const CodeArray codes = c.CodeBinary();
        // upperBound() is the last valid index, hence <=. Only the low byte of a code counts:
        // 0x1E9 gives 0xE9.
        for (int32_t i = 0; i <= codes.upperBound(); ++i) bytes += static_cast<char>(codes.at(i) & 0xFF);
    } else if (c.ProcessTilde()) {
        ControlChars markers;
        const std::string processed = applyTilde(c.code(), markers);
        for (std::size_t i = 0; i < processed.size(); ++i) {
            // The markers may be fewer than the characters; a position past their end is plain
            // text.
            const int32_t mark = i < markers.size() ? markers[i] : MARK_NONE;
            if (mark == MARK_FNC1) {
                if (i == 0) e.gs1 = true;
            } else if (mark == MARK_ECI_ZERO || mark > 0) {
                // A positive mark is the ECI number itself, while ECI 0 has a mark of its own and
                // is stored as 0.
                e.expectation.ecis.push_back(mark > 0 ? mark : 0);
            } else if (processed[i] != '\x1d') {
                bytes += processed[i];
            }
        }
    } else {
        for (const char ch : c.code())
            if (ch != '\x1d') bytes += ch;
    }
    if (c.StructuredAppend()) {
        // The control counts from 1 and the reading from 0: symbol 1 of 3 is expected as index 0,
        // size 3.
        e.expectation.sequenceIndex = c.StructuredAppendIndex() - 1;
        e.expectation.sequenceSize = c.StructuredAppendCounter();
    }
    return e;
}

}  // namespace

void checkVerifyOptions(const Options& options) {
    if (!options.output) throw UsageError("--verify reads back the symbol --output writes; give --output");
    if (outputFormat(options, *options.output) == Format::Term) {
        throw UsageError(
            "--verify cannot read the terminal drawing back; write png, bmp, svg, eps, pdf or txt");
    }
}

void verifyWritten(const Host& host, Format format, const std::string& bytes, const std::string& target) {
    if (format == Format::Term) {
        throw UsageError(
            "--verify cannot read the terminal drawing back; write png, bmp, svg, eps, pdf or txt");
    }
    const RKestrin& c = host.control();
    const std::string name = target == "-" ? std::string("standard output") : target;
    // Always throws, so the code after each call relies on not being reached, as with `v` after
    // the catch below.
    const auto cannot = [&](const std::string& why) {
        throw VerifyFailure("--verify: cannot verify " + name + ": " + why + "; nothing was written");
    };
    if (c.rune() >= 0) cannot("the reader (zxing-cpp 1.4) does not read Runes");
    const Expected e = expectedOf(c);
    // One reader process per thread, started at its first symbol.
    thread_local verify::ReaderProcess reader;
    verify::Verdict v;
    try {
        v = verify::verifyPicture(verify::loadPicture(bytes, name), e.expectation, false, reader);
    } catch (const verify::CannotVerify& failure) {
        cannot(failure.what());
    }
    if (v.cannotVerify) {
        const bool known = !e.expectation.ecis.empty() && (e.gs1 || e.expectation.sequenceSize > 0);
        cannot(*v.cannotVerify +
               (known ? " (zxing-cpp 1.4 fails on GS1 or structured append beside an ECI)" : ""));
    }
    if (!v.reading.found) {
        throw VerifyFailure("--verify: " + name + " does not read back (" + v.reading.error +
                            "); nothing was written");
    }
    // The reader's own fault on some long messages: the message, then NULs.
    const std::string& want = e.expectation.value;
    std::string read = v.reading.bytes;
    // Matches expectedOf, which leaves FNC1 and GS out of tilde and plain messages.
    std::erase(read, '\x1d');
    // Holds only when the whole message comes first and every extra byte is NUL: "AB" read as "AB"
    // and three NULs reports 3 NUL bytes, while any other extra byte falls through to the mismatch
    // below.
    if (v.matches == false && read.size() > want.size() && read.compare(0, want.size(), want) == 0 &&
        read.find_first_not_of('\0', want.size()) == std::string::npos) {
        cannot("the reader (zxing-cpp 1.4) read the message and then " +
               std::to_string(read.size() - want.size()) +
               " NUL bytes, a fault of that reader on some long messages");
    }
    if (!v.passed()) {
        throw VerifyFailure("--verify: " + name + " does not read as its message: " + v.difference +
                            "; nothing was written");
    }
}

}  // namespace kestrin::cli
