// kestrin: Aztec Code symbols from the command line.  See kestrin --help.
//
// Exit status: 0 done, 1 the message could not be encoded or a file could
// not be read or written, 2 a usage error.  Every error is one line on
// standard error, "kestrin: <problem>".
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "batch.h"
#include "dump.h"
#include "host.h"
#include "kestrin/core/ascii.h"
#include "kestrin/core/error.h"
#include "kestrin/encoder/configurations.h"
#include "kestrin/encoder/pipeline.h"
#include "kestrin/picture/atomic_file.h"
#include "kestrin/runtime/bag_file.h"
#include "options.h"
#include "outputs.h"
#include "serve/serve_command.h"
#include "series_output.h"
#include "text_input.h"
#include "verify/reader_process.h"
#include "verify/symbol_check.h"
#include "verify/verify_command.h"

namespace {

using namespace kestrin;
using namespace kestrin::cli;

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

int fail(const std::string& message, int status) {
    std::cerr << "kestrin: " << oneLine(message) << "\n";
    return status;
}

// Colour escapes only on a terminal, and not when NO_COLOR is set.
bool terminalColour() {
    const char* noColor = std::getenv("NO_COLOR");
    return ::isatty(STDOUT_FILENO) && (noColor == nullptr || *noColor == '\0');
}

// Whether --set gives the message or a rune, so that standard input is
// not read for one.
bool givesMessageBySet(const Options& o) {
    for (const std::string& a : o.assignments) {
        const std::string_view name = std::string_view(a).substr(0, a.find('='));
        for (const std::string_view gives : {"code", "rune", "usebinary", "codebinary"})
            if (equalsIgnoringCase(name, gives)) return true;
    }
    return false;
}

// A symbol with fewer check words than its level asks (a fixed size, or
// the preferred size kept when no size the options allow is large enough)
// is written, with a warning: a reader may fail on it.
void warnOfFewCheckWords(const Options& o, const RKestrin& c) {
    const int16_t row = c.selectedConfiguration();
    if (o.quiet || row < 0) return;
    const int32_t check = symbolConfigs()[static_cast<std::size_t>(row)].codewords - c.dataCodewords();
    const int32_t asked = checkWordsAsked(row, c.ErrorCorrectionLevel());
    if (check >= asked) return;
    std::cerr << "kestrin: warning: " << configurationName(row) << " keeps " << check
              << " check codewords, fewer than the " << asked << " that " << c.ErrorCorrectionLevel()
              << "% error correction asks there ("
              << (c.AutoConfigurate() ? "no larger size the options allow takes the message"
                                      : "--fixed-size")
              << "); a reader may not read it\n";
}

// Whether saved settings make a rune (azRune 0 or more).
bool holdsRune(const runtime::PropertyBag& settings) {
    try {
        return settings.ReadProperty("azRune", runtime::Variant::integer(-1)).toInteger() >= 0;
    } catch (const Error&) {
        return false;  // the control refuses the value when it reads it
    }
}

int runOne(const Options& o, const runtime::PropertyBag* settings) {
    Host host(o, settings, o.loadSettings.value_or(""));
    if (!o.segments.empty()) {
        host.setSegments(o.segments);
    } else if (o.message) {
        host.setMessage(*o.message);
    } else if (o.inputFile) {
        const std::string content = readInput(*o.inputFile);
        const bool bytes = o.inputMode == InputMode::Bytes || o.inputMode == InputMode::CodeBinary;
        host.setMessage(bytes ? std::string_view(content) : dropFinalLineEnd(content));
    }
    if (o.saveSettings && host.control().UseBinary()) {
        // The control's settings keep the message as text only.
        throw UsageError(
            "--save-settings cannot keep a CodeBinary message (--code-binary or UseBinary): a settings file "
            "holds the message as text, and a reloaded control encodes that text; save without "
            "--code-binary, or give the message as text (--bytes for raw bytes)");
    }
    if (o.saveSettings && o.output && sameFile(*o.output, *o.saveSettings)) {
        throw UsageError("--save-settings " + *o.saveSettings + " and --output " + *o.output +
                         " name the same file; the settings would replace the symbol");
    }
    if (o.split) return writeSeries(o, host, terminalColour());
    host.encode();
    warnOfFewCheckWords(o, host.control());
    // Every destination is checked before the first one is written, and the
    // symbol and the settings are written together: both or neither.
    runtime::FileWriter writer(runtime::FileWriter::Sync::EachFile);
    if (o.output && *o.output != "-") writer.checkFolder(*o.output);
    if (o.saveSettings) writer.checkFolder(*o.saveSettings);

    if (!o.dump.empty()) writeStandardOutput(renderDump(o.dump, host));
    std::vector<std::string> bytes;
    std::vector<std::pair<std::string, std::string_view>> files;
    bytes.reserve(2);
    if (o.output) {
        const Format format = outputFormat(o, *o.output);
        bytes.push_back(symbolBytes(host, format));
        if (o.verify) verifyWritten(host, format, bytes.back(), *o.output);
        if (*o.output == "-") {
            writeStandardOutput(bytes.back());
        } else {
            files.emplace_back(*o.output, bytes.back());
        }
    }
    if (o.saveSettings) {
        bytes.push_back(runtime::bagToJson(host.settings()));
        files.emplace_back(*o.saveSettings, bytes.back());
    }
    writer.writeTogether(files);
    if (o.output && !o.quiet) {
        const std::string achieved = sizeReport(host, outputFormat(o, *o.output));
        if (!achieved.empty()) std::cerr << "kestrin: " << achieved << "\n";
    }
    const bool draw = o.show || (!o.output && o.dump.empty() && !o.saveSettings);
    if (draw) drawInTerminal(host, std::cout, terminalColour());
    return 0;
}

int run(int argc, char** argv) {
    const Command command = parseCommandLine(argc, argv);
    if (command.action != Command::Action::Run) {
        std::cout << command.text;
        return 0;
    }
    Options o = command.options;
    std::optional<runtime::PropertyBag> settings;
    if (o.loadSettings) {
        try {
            settings = runtime::loadBag(*o.loadSettings);
        } catch (const Error& e) {
            const std::string what = e.what();
            // Name the option unless the message already names the file.
            if (what.find(*o.loadSettings) != std::string::npos) throw;
            throw Error(e.kind(), "--load-settings " + *o.loadSettings + ": " + what);
        }
    }
    // A rune, by option or from the settings, reads no message.
    if (!o.message && !o.inputFile && o.segments.empty() && !o.batch && !o.rune && !givesMessageBySet(o) &&
        !(settings && holdsRune(*settings)) && standardInputCarriesMessage()) {
        o.inputFile.emplace(1, '-');  // `echo TEXT | kestrin` reads as `-i -`
    }
    const runtime::PropertyBag* bag = settings ? &*settings : nullptr;
    if (o.verify) checkVerifyOptions(o);
    if (o.batch) return runBatch(o, bag, o.loadSettings.value_or(""), std::cerr);
    return runOne(o, bag);
}

// Whatever went to standard output must have arrived (a full disk shows
// only when the buffer is flushed).
int flushStandardOutput(int status) {
    errno = 0;
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const std::string reason = errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
        return fail("cannot write to standard output" + reason, EXIT_FAILED);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a write fails with EFBIG, which is reported and
    // cleaned up, instead of the signal ending the process mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    // "kestrin serve ..." is the HTTP service (apps/serve); "kestrin -- serve" encodes the word.
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0) return kestrin::serve::runServe(argc - 1, argv + 1);
    // "kestrin verify FILE..." reads pictures back (apps/verify); the
    // reader's child process is kestrin started with its hidden command.
    if (argc > 1 && std::strcmp(argv[1], "verify") == 0) return kestrin::verify::runVerify(argc - 1, argv + 1);
    if (argc == 2 && std::strcmp(argv[1], kestrin::verify::READER_COMMAND) == 0) {
        return kestrin::verify::runReaderChild();
    }
    try {
        return flushStandardOutput(run(argc, argv));
    } catch (const UsageError& e) {
        return fail(e.what(), EXIT_USAGE);
    } catch (const kestrin::Error& e) {
        // A setting outside what the control accepts is a usage error; the
        // rest (too long, files, conversions) are failures of the run.
        return fail(e.what(), e.kind() == ErrorKind::InvalidArgument ? EXIT_USAGE : EXIT_FAILED);
    } catch (const std::exception& e) {
        return fail(e.what(), EXIT_FAILED);
    }
}
