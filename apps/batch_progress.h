// What a batch tells on standard error while it runs: the errors of its
// lines as they happen, in the input's order, and its progress (done/total, per cent, rate and
// time left).  On a terminal the progress is one line redrawn in place,
// with the errors printed above it; elsewhere (--progress into a file or
// a pipe) it is a line of its own every second and once at the end.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kestrin::cli {

// "1200/200000 lines, 0.6%, 8123 lines/s, 0:24 left" with a total,
// "1200 lines, 8123 lines/s" without; the rate and time left once a
// record is done.  `unit` is "lines" or "records".
std::string progressText(std::size_t done, std::optional<std::size_t> total, double seconds,
                         std::string_view unit);

class BatchReport {
public:
    // `progress`: whether progress is shown; `terminal`: drawn in place.
    BatchReport(std::ostream& err, bool progress, bool terminal, std::string unit)
        : err_(err), progress_(progress), terminal_(terminal), unit_(std::move(unit)) {}

    // One line (with its "\n"), from any thread.
    void print(const std::string& line);

    // The progress now; from one thread at a time.  `seconds` since the
    // batch started.
    void update(std::size_t done, std::optional<std::size_t> total, double seconds);

    // The end: a terminal's line is cleared, elsewhere the last figures
    // are printed.
    void finish(std::size_t done, std::optional<std::size_t> total, double seconds);

    bool showsProgress() const noexcept { return progress_; }

private:
    void draw(const std::string& text);  // under lock_

    std::ostream& err_;
    bool progress_;
    bool terminal_;
    std::string unit_;
    std::mutex lock_;
    std::string shown_;         // the progress on a terminal's last line, or empty
    double lastPrinted_ = 0.0;  // when a line of progress was last printed (not a terminal)
};

// The errors of a batch's lines in the input's order: an error is printed
// as soon as no line before it is still being worked, so that a slow line
// holds the errors after it back by its own work alone.
class LineErrors {
public:
    explicit LineErrors(BatchReport& report) : report_(report) {}

    // Line `sequence` (0, 1, 2, ... in the input's order) goes to a worker.
    void started(std::size_t sequence);

    // Line `sequence` is settled, with `error` (a whole line) or none
    // (empty).  From any thread.
    void settle(std::size_t sequence, std::string error);

    // The end: the errors still held (behind lines an interruption left
    // undone), in order.
    void flush();

private:
    void printReady();  // under lock_

    BatchReport& report_;
    std::mutex lock_;
    std::set<std::size_t> working_;            // started and not settled
    std::map<std::size_t, std::string> held_;  // errors behind a line in work
};

}  // namespace kestrin::cli
