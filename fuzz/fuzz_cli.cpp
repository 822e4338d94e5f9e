// The command line of kestrin on arbitrary arguments (the input split at
// NUL bytes): parsing, then the host that applies the options, the message
// preparation (UTF-8, ECIs, GS1, segments), the encoding, the dumps and the painting.
// Nothing is read or written: input files, settings files and outputs are
// left out.  The only errors allowed are usage errors and kestrin::Error.
#include <cstdint>
#include <string>
#include <vector>

#include "dump.h"
#include "finding.h"
#include "host.h"
#include "kestrin/core/error.h"
#include "options.h"

using namespace kestrin;
using namespace kestrin::cli;
using namespace kestrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"kestrin"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty() || size == 0) args.push_back(current);
    if (args.size() > 64) return 0;
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    try {
        const Command command = parseCommandLine(static_cast<int>(args.size()), argv.data());
        if (command.action != Command::Action::Run) {
            if (command.text.empty()) finding("help or version without a text");
            return 0;
        }
        const Options& o = command.options;
        Host host(o, nullptr);
        if (!o.segments.empty()) {
            host.setSegments(o.segments);
        } else if (o.message) {
            host.setMessage(*o.message);
        }
        host.encode();
        if (!o.dump.empty()) (void)renderDump(o.dump, host);
        (void)host.grid();
        (void)host.paint();
    } catch (const UsageError& e) {
        checkErrorText(e.what());
    } catch (const Error& e) {
        checkErrorText(e.what());
    } catch (const std::exception& e) {
        finding(std::string("a foreign exception left the command line: ") + e.what());
    }
    return 0;
}
