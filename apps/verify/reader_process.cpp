/*
 * Carries pictures to a child process and readings back over one socket pair, which is both
 * standard input and standard output for the child. The parent sends a size line and the grey
 * bytes; the child answers with text records in two batches, and the parent parses whatever
 * arrived, even when the child died between them. ReaderProcess starts a child at the first read
 * and keeps it for the next picture; after a failure it collects the child and resets its state,
 * so that the next read starts another.
 */
#include "verify/reader_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string_view>

#include "kestrin/core/error.h"
#include "verify/symbol_reader.h"

extern char** environ;

namespace kestrin::verify {

namespace {

// ---- the records the child writes: "key value...\n", texts in hex ----------

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2 + 1);
    for (const char c : bytes) {
        // The cast keeps bytes above 0x7F from giving a negative index: 0xE9 becomes "e9".
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out.empty() ? "-" : out;
}

// Takes only what hex() writes, lowercase digits. An odd last digit is dropped: "4a4" gives the
// one byte 0x4A.
std::string unhex(std::string_view text) {
    std::string out;
    if (text == "-") return out;
    const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(value(text[i]) << 4 | value(text[i + 1]));
    return out;
}

// One record: the key and its fields, space-separated.
void record(std::string& out, std::string_view key, std::initializer_list<std::string> fields) {
    out.append(key);
    for (const std::string& f : fields) out.append(" ").append(f);
    out.append("\n");
}

// parseRecords finds records by key, so their order is free, but the order of fields within a
// record must match on both sides.
std::string firstStage(const Reading& r) {
    std::string out;
    record(out, "found", {r.found ? "1" : "0"});
    if (!r.found) {
        record(out, "error", {hex(r.error)});
        return out;
    }
    record(out, "bytes", {hex(r.bytes)});
    record(out, "sid", {hex(r.symbologyIdentifier)});
    record(out, "flags", {r.gs1 ? "1" : "0", r.readerInit ? "1" : "0"});
    record(out, "seq", {std::to_string(r.sequenceIndex), std::to_string(r.sequenceSize), hex(r.sequenceId)});
    const auto& c = r.corners;
    record(out, "corners",
           {std::to_string(c[0].x), std::to_string(c[0].y), std::to_string(c[1].x), std::to_string(c[1].y),
            std::to_string(c[2].x), std::to_string(c[2].y), std::to_string(c[3].x), std::to_string(c[3].y)});
    return out;
}

std::string secondStage(const Reading& r) {
    std::string out;
    if (r.text) record(out, "text", {hex(*r.text)});
    // An empty list still writes a bare "ecis" line, which tells the parent that the reader found
    // no ECIs, as opposed to never having got that far.
    if (r.ecis) {
        out.append("ecis");
        for (const auto& [at, eci] : *r.ecis)
            out.append(" ").append(std::to_string(at)).append(" ").append(std::to_string(eci));
        out.append("\n");
    }
    return out;
}

// Keys that do not come leave their fields in `r` as they were, and unknown keys, among them
// "part" and "done", are skipped.
void parseRecords(const std::string& records, Reading& r) {
    std::istringstream in(records);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, value;
        fields >> key;
        if (key == "found") {
            int f = 0;
            fields >> f;
            r.found = f != 0;
        } else if (key == "error") {
            fields >> value;
            r.error = unhex(value);
        } else if (key == "bytes") {
            fields >> value;
            r.bytes = unhex(value);
        } else if (key == "sid") {
            fields >> value;
            r.symbologyIdentifier = unhex(value);
        } else if (key == "flags") {
            int gs1 = 0, init = 0;
            fields >> gs1 >> init;
            r.gs1 = gs1 != 0;
            r.readerInit = init != 0;
        } else if (key == "seq") {
            fields >> r.sequenceIndex >> r.sequenceSize >> value;
            r.sequenceId = unhex(value);
        } else if (key == "corners") {
            for (Point& p : r.corners) fields >> p.x >> p.y;
        } else if (key == "text") {
            fields >> value;
            r.text = unhex(value);
        } else if (key == "ecis") {
            std::vector<std::pair<int, int>> ecis;
            int at = 0, eci = 0;
            while (fields >> at >> eci) ecis.emplace_back(at, eci);
            r.ecis = std::move(ecis);
        }
    }
}

// Only DONE ends an answer for the parent. Message content cannot imitate it, because texts travel
// as hex and a newline only ever ends a record.
constexpr std::string_view PART_END = "part\n";
constexpr std::string_view DONE = "done\n";

// Resumes after short sends and interrupts. MSG_NOSIGNAL turns a closed peer into a false result
// instead of a SIGPIPE that would end the process; send() needs `fd` to be a socket, which the
// child's standard output is.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// False on end of input as well as on an error; `into` may then be partly filled.
bool readAll(int fd, char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, into, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// For 11 this gives "signal 11 (SIGSEGV, Segmentation fault)"; a signal without an abbreviation
// shows "?".
std::string signalName(int signal) {
    const char* abbrev = ::sigabbrev_np(signal);
    const char* text = ::strsignal(signal);
    return "signal " + std::to_string(signal) + " (" +
           (abbrev ? std::string("SIG") + abbrev : std::string("?")) +
           (text ? std::string(", ") + text : std::string()) + ")";
}

}  // namespace

int runReaderChild() {
    // The picture: "WIDTH HEIGHT\n" and its grey bytes; the answer: the
    // first stage's records, "part", the second stage's, "done".
    for (;;) {
        std::string header;
        char c = 0;
        while (readAll(STDIN_FILENO, &c, 1) && c != '\n') header += c;
        if (c != '\n') return 0;  // the parent closed the socket
        GreyImage image;
        // The shift binds before the comparison, so each side may be at most 32768 and the buffer
        // below stays within 2^30 bytes.
        if (std::sscanf(header.c_str(), "%d %d", &image.width, &image.height) != 2 || image.width <= 0 ||
            image.height <= 0 || image.width > 1 << 15 || image.height > 1 << 15) {
            return 2;
        }
        image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
        if (!readAll(STDIN_FILENO, reinterpret_cast<char*>(image.pixels.data()), image.pixels.size()))
            return 0;
        // A test of the parent's handling of a reader that dies: the child
        // ends by the signal this names before it reads.
        if (const char* hook = std::getenv("KESTRIN_TEST_READER_SIGNAL"); hook != nullptr && *hook != '\0') {
            ::raise(std::atoi(hook));
        }
        readSymbol(image, [](const Reading& r, bool finalStage) {
            // A picture without a symbol is reported once, as final and with neither text nor
            // ECIs, so its "found 0" and error go out here with DONE. Otherwise the first batch is
            // sent before the conversion to text begins, and a crash in that conversion cannot
            // take the bytes with it.
            std::string out = finalStage && (r.text || r.ecis) ? secondStage(r) : firstStage(r);
            out.append(finalStage ? DONE : PART_END);
            writeAll(STDOUT_FILENO, out);
        });
    }
}

ReaderProcess::ReaderProcess(std::chrono::milliseconds limit) : limit_(limit) {}

// Closing the socket is enough here: an idle child is waiting for a header, sees the end of input
// and exits.
ReaderProcess::~ReaderProcess() {
    if (pid_ > 0) stop(false);
}

void ReaderProcess::start() {
    int ends[2] = {-1, -1};
    // SOCK_CLOEXEC keeps the parent's end out of the child, which would otherwise hold its own
    // input open and never see it end. The dup2 copies do not inherit the flag and survive the
    // exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throwError(ErrorKind::Io, std::string("cannot start the symbol reader: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    // The child is this program, started again with the reader's command.
    std::string self = "/proc/self/exe", name = "kestrin", command = READER_COMMAND;
    char* argv[] = {name.data(), command.data(), nullptr};
    // posix_spawn returns its error number, hence strerror(spawned) below and not errno.
    const int spawned = ::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, environ);
    // The child's end is closed in the parent next. While a copy stayed open here, the death of
    // the child would not end the stream, and read() would wait out the whole time limit.
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        pid_ = -1;
        throwError(ErrorKind::Io, std::string("cannot start the symbol reader: ") + std::strerror(spawned));
    }
    socket_ = ends[0];
}

// Needs a running child, since kill() and waitpid() give a pid of -1 a wider meaning. The socket
// closes first so that a child waiting for input can end; without `kill` the wait has no time
// limit.
std::string ReaderProcess::stop(bool kill) {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    if (kill) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFSIGNALED(status)) return "the reader ended by " + signalName(WTERMSIG(status));
    return "the reader exited with status " + std::to_string(WEXITSTATUS(status));
}

ReadOutcome ReaderProcess::read(const GreyImage& image) {
    if (pid_ < 0) start();
    ReadOutcome outcome;
    const std::string header = std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    // If the child dies while the picture is being sent, the loop below is skipped and stop()
    // supplies the reason.
    const bool sent = writeAll(socket_, header) &&
                      writeAll(socket_, std::string_view(reinterpret_cast<const char*>(image.pixels.data()),
                                                         image.pixels.size()));
    std::string records;
    // The limit counts from here, after the picture has been sent, and covers both batches
    // together.
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    bool done = false, timedOut = false;
    while (sent && !done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{socket_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        char buffer[4096];
        // A poll that failed for another reason than an interrupt counts as a failed read and ends
        // the loop.
        const ssize_t n = ready > 0 ? ::read(socket_, buffer, sizeof buffer) : -1;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        records.append(buffer, static_cast<std::size_t>(n));
        // Tested on everything gathered so far, because DONE can arrive split, as "do" and then
        // "ne\n".
        done = records.size() >= DONE.size() &&
               records.compare(records.size() - DONE.size(), DONE.size(), DONE) == 0;
    }
    // Parsed before success is judged, so a failed outcome still carries the first batch if it
    // came.
    parseRecords(records, outcome.reading);
    if (!done) {
        const std::string how = stop(timedOut);
        char limit[32];
        // %g drops needless zeros: 10000 ms prints as "10", 2500 ms as "2.5".
        std::snprintf(limit, sizeof limit, "%g", static_cast<double>(limit_.count()) / 1000);
        outcome.failure =
            timedOut ? "the reader took more than " + std::string(limit) + " s and was stopped" : how;
    }
    return outcome;
}

}  // namespace kestrin::verify
