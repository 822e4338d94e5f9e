#include "batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "host.h"
#include "kestrin/core/error.h"
#include "outputs.h"
#include "text_input.h"

namespace kestrin::cli {

namespace {

struct LineResult {
    enum class State { Pending, Written, Failed, Skipped } state = State::Pending;
    std::string error;
};

void drawProgress(std::ostream& err, std::size_t done, std::size_t total) {
    constexpr std::size_t WIDTH = 40;
    const std::size_t filled = total == 0 ? WIDTH : done * WIDTH / total;
    std::string bar = "\r[";
    bar.append(filled, '#');
    bar.append(WIDTH - filled, ' ');
    bar += "] " + std::to_string(done) + "/" + std::to_string(total);
    err << bar << std::flush;
}

}  // namespace

std::string batchFileName(const std::string& pattern, long number) {
    // The pattern was checked to hold one %d conversion with a width of at
    // most two digits, so the result is at most pattern size + 99 + 20.
    std::vector<char> buffer(pattern.size() + 128);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(buffer.data(), buffer.size(), pattern.c_str(), static_cast<int>(number));
#pragma GCC diagnostic pop
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        throwError(ErrorKind::InvalidArgument,
                   "invalid argument: the output pattern " + pattern + " gives no name");
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

namespace {

// Set by SIGINT, SIGTERM or SIGHUP: the workers finish the file in hand and
// take no further line, so nothing half written stays behind.
volatile std::sig_atomic_t interruptedBy = 0;

extern "C" void onInterrupt(int signal) { interruptedBy = signal; }

// Installs the handlers for the life of a batch.
class InterruptGuard {
public:
    InterruptGuard() {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(signals_); ++i) ::sigaction(signals_[i], &action, &previous_[i]);
    }
    ~InterruptGuard() {
        for (std::size_t i = 0; i < std::size(signals_); ++i) ::sigaction(signals_[i], &previous_[i], nullptr);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    static constexpr int signals_[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[3] {};
};

}  // namespace

int runBatch(const Options& options, const runtime::PropertyBag* settings, const std::string& settingsName,
             std::ostream& err) {
    const auto started = std::chrono::steady_clock::now();
    const std::string content = readInput(options.inputFile.value_or("-"));
    const std::vector<InputLine> lines = splitLines(content);
    const std::string& pattern = *options.output;
    const Format format = outputFormat(options, pattern);

    // One host before the threads start, so that errors of the options and
    // the settings are reported once; it serves the first worker.
    std::vector<std::unique_ptr<Host>> hosts;
    hosts.push_back(std::make_unique<Host>(options, settings, settingsName));

    // A folder that is missing or read-only fails the whole run at once.
    for (const InputLine& line : lines) {
        if (line.text.empty()) continue;
        checkOutputFolder(batchFileName(pattern, line.number));
        break;
    }

    unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(lines.size(), 1)));
    for (unsigned j = 1; j < jobs; ++j)
        hosts.push_back(std::make_unique<Host>(options, settings, settingsName));

    const InterruptGuard guard;
    interruptedBy = 0;
    std::vector<LineResult> results(lines.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    auto work = [&](Host& host) {
        for (std::size_t i = next++; i < lines.size() && interruptedBy == 0; i = next++) {
            const InputLine& line = lines[i];
            LineResult& result = results[i];
            if (line.text.empty()) {
                result.state = LineResult::State::Skipped;
            } else {
                try {
                    host.setMessage(line.text);
                    host.encode();
                    writeSymbol(host, format, batchFileName(pattern, line.number));
                    result.state = LineResult::State::Written;
                } catch (const std::exception& e) {
                    result.state = LineResult::State::Failed;
                    result.error = e.what();
                }
            }
            ++done;
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(work, std::ref(*hosts[j]));

    const bool progress = options.progress && !options.quiet && ::isatty(STDERR_FILENO) && &err == &std::cerr;
    if (progress) {
        while (done.load() < lines.size() && interruptedBy == 0) {
            drawProgress(err, done.load(), lines.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    for (std::thread& t : threads) t.join();
    if (progress) err << "\r\x1b[K" << std::flush;

    std::size_t written = 0, failed = 0, skipped = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        switch (results[i].state) {
            case LineResult::State::Written:
                ++written;
                break;
            case LineResult::State::Skipped:
                ++skipped;
                break;
            case LineResult::State::Failed:
                ++failed;
                err << "kestrin: line " << lines[i].number << ": " << results[i].error << "\n";
                break;
            case LineResult::State::Pending:
                break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    // The summary is a report, not an error: no "kestrin:" prefix.
    if (!options.quiet) {
        err << "batch: " << lines.size() << (lines.size() == 1 ? " line, " : " lines, ") << written
        << " written, " << failed << " failed, " << skipped << " empty skipped (" << jobs
        << (jobs == 1 ? " thread, " : " threads, ") << time << ")\n";
    }
    if (interruptedBy != 0) {
        err << "kestrin: batch interrupted by signal " << interruptedBy << " after " << written
            << " files; the files written are complete\n";
        return 128 + interruptedBy;
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace kestrin::cli
