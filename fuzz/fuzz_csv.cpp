// The batch's CSV records and the names made from them, on arbitrary
// input (on standard input, a memory file): the reader ends or fails with
// a kestrin::Error; the progress's count agrees with the records read; a
// name made from a record's fields holds no control character and no
// path step "." or ".." that the pattern did not write.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "csv_reader.h"
#include "finding.h"
#include "kestrin/core/error.h"
#include "name_pattern.h"

using namespace kestrin;
using namespace kestrin::cli;
using namespace kestrin::fuzz;

namespace {

// The input as standard input, which the reader reads as "-".
bool asStandardInput(const uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("csv", MFD_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size) && ::lseek(fd, 0, SEEK_SET) == 0 &&
              ::dup2(fd, STDIN_FILENO) == STDIN_FILENO;
    ::close(fd);
    return ok;
}

void checkName(const std::string& name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) finding("a control character in the name " + name);
    }
    // The pattern "out/{1}/{2}-{n}.png" writes no step of its own but "out".
    std::size_t start = 0;
    for (std::size_t end = name.find('/'); ; end = name.find('/', start)) {
        const std::string_view step = std::string_view(name).substr(start, end == std::string::npos ? end : end - start);
        if (step == "." || step == ".." || step.empty()) finding("the name " + name + " has the step '" + std::string(step) + "'");
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (name.rfind("out/", 0) != 0) finding("the name " + name + " left out/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > (1u << 20) || !asStandardInput(data, size)) return 0;
    static const NamePattern pattern = NamePattern::parse("out/{1}/{2}-{n}.png", true, false);
    std::size_t records = 0;
    bool ended = false;
    try {
        LineReader lines("-");
        CsvReader reader(lines, false);
        while (const std::optional<CsvRecord> r = reader.next()) {
            ++records;
            if (r->number != static_cast<long>(records)) finding("records out of their order");
            if (r->fields.empty()) finding("a record without a field");
            if (!r->fault.empty()) continue;
            try {
                checkName(pattern.name(r->number, r->fields, messageHash(r->fields.front())));
            } catch (const Error& e) {
                checkErrorText(e.what());
                if (e.kind() != ErrorKind::InvalidArgument) finding(std::string("a name failed with ") + e.what());
            }
        }
        ended = true;
    } catch (const Error& e) {
        checkErrorText(e.what());
    }
    if (ended) {
        const auto counted = countRecords(STDIN_FILENO, 0, true);
        if (!counted || *counted != records) {
            finding("counted " + (counted ? std::to_string(*counted) : std::string("nothing")) + " records, read " +
                    std::to_string(records));
        }
    }
    return 0;
}
