// The symbol reader in a child process.  zxing-cpp 1.4 (Debian's) crashes
// on some valid symbols (GS1 or structured append beside ECIs); in a child,
// a crash or a hang is a reading that failed with its reason, and kestrin
// goes on.  The child is kestrin itself, started again with a hidden
// command (READER_COMMAND); it serves one picture after another over a
// socket until that closes, and is started afresh after a failure.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "verify/grey_image.h"
#include "verify/reading.h"

namespace kestrin::verify {

// argv[1] of the child: not an option and not a word anyone types as a
// message (`kestrin -- __read-symbol` still encodes it).
inline constexpr const char* READER_COMMAND = "__read-symbol";

// The child's side: reads pictures from standard input and writes their
// readings to standard output until the input ends.  Exit status 0.
int runReaderChild();

struct ReadOutcome {
    Reading reading;  // what the reader reported before it ended
    std::optional<std::string>
        failure;  // set when it did not finish: why ("ended by signal 11 (SIGSEGV) ...")
};

class ReaderProcess {
public:
    explicit ReaderProcess(std::chrono::milliseconds limit = std::chrono::seconds(10));
    ~ReaderProcess();
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    // Reads the picture in the child, within the time limit.  Never throws
    // for what the reader does; Io error when no child can be started.
    ReadOutcome read(const GreyImage& image);

private:
    void start();
    // Ends the child (SIGKILL when `kill`), and returns how it ended.
    std::string stop(bool kill);

    std::chrono::milliseconds limit_;
    pid_t pid_ = -1;
    int socket_ = -1;
};

}  // namespace kestrin::verify
