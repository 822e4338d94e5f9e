#include "batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host.h"
#include "kestrin/core/error.h"
#include "kestrin/runtime/atomic_file.h"
#include "outputs.h"
#include "text_input.h"

namespace kestrin::cli {

namespace {

// The lines done, and the share of the input read when its size is known.
void drawProgress(std::ostream& err, std::size_t done, std::size_t consumed, std::size_t size) {
    constexpr std::size_t WIDTH = 40;
    std::string bar = "\r";
    if (size > 0) {
        const std::size_t filled = std::min(consumed, size) * WIDTH / size;
        bar += "[";
        bar.append(filled, '#');
        bar.append(WIDTH - filled, ' ');
        bar += "] ";
    }
    bar += std::to_string(done) + " lines";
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

// Threads that measured fastest on the development machine (15 cores, ext4
// and tmpfs): past about eight, the threads mostly wait for the output
// folder's lock.
unsigned defaultJobs() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(cores, 8u);
}

// How often the disk is asked to write back during a batch: 100 ms made
// 100,000 labels on ext4 30 % faster than one sync at the end alone
// (1.5-1.7 s against 2.2-2.4 s); 50 ms was no better.
constexpr int WRITE_BACK_MS = 100;

// The memory all pictures in flight may take together: 1 GiB, or a quarter
// of the machine's memory where that is less.
uint64_t pictureBudget() {
    uint64_t budget = uint64_t{1} << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) budget = std::min(budget, uint64_t(pages) * uint64_t(pageSize) / 4);
    return budget;
}

// The most a thread holds for one picture of the largest symbol (151
// modules a side) under these settings: a painted picture (BMP) keeps the
// surface's two planes, the image and the file, about 20 bytes a pixel;
// the direct PNG path keeps rows and the compressed bytes.
uint64_t pictureBytes(const RKestrin& control, Format format) {
    const int64_t side = 2 * int64_t{std::max<int16_t>(control.Margin(), 0)} +
                         151 * int64_t{std::max<int16_t>(control.ModuleSize(), 1)};
    const auto pixels = static_cast<uint64_t>(side * side);
    switch (format) {
        case Format::Bmp:
            return 20 * pixels;
        case Format::Png:
            return pixels / 4 + 256 * 1024;
        default:
            return 1024 * 1024;
    }
}

}  // namespace

int runBatch(const Options& options, const runtime::PropertyBag* settings, const std::string& settingsName,
             std::ostream& err) {
    const auto started = std::chrono::steady_clock::now();
    // The lines are read as the workers take them, so a batch holds only
    // the lines in hand, whatever the size of its input.
    LineReader reader(options.inputFile.value_or("-"));
    const std::string& pattern = *options.output;
    const Format format = outputFormat(options, pattern);

    // One host before the threads start, so that errors of the options and
    // the settings are reported once; it serves the first worker.
    std::vector<std::unique_ptr<Host>> hosts;
    hosts.push_back(std::make_unique<Host>(options, settings, settingsName));

    // Files are synced together at the end, not one by one; a FIFO would
    // stop the batch while it has no reader, so it is refused.
    runtime::FileWriter writer(runtime::FileWriter::Sync::AtEnd);
    writer.refuseFifos(true);
    writer.stopWhen(&interruptedBy);

    // Lines up to the first non-empty one are read ahead: a folder that is
    // missing or read-only fails the whole run at once.
    std::deque<InputLine> ahead;
    while (auto line = reader.next()) {
        ahead.push_back(std::move(*line));
        if (!ahead.back().text.empty()) {
            writer.checkFolder(batchFileName(pattern, ahead.back().number));
            break;
        }
    }

    unsigned jobs = options.jobs != 0 ? options.jobs : defaultJobs();
    // Large pictures run on fewer threads, so that all in flight stay
    // within one budget.
    const uint64_t perThread = pictureBytes(hosts[0]->control(), format);
    jobs = static_cast<unsigned>(std::clamp<uint64_t>(pictureBudget() / perThread, 1, jobs));
    // A short input needs no more threads than it has lines: a few lines
    // more are read ahead to tell.
    const bool nothingToWrite = ahead.empty() || ahead.back().text.empty();
    bool ended = nothingToWrite;
    while (!ended && ahead.size() < jobs) {
        auto line = reader.next();
        if (!line) ended = true;
        else ahead.push_back(std::move(*line));
    }
    if (ended) jobs = nothingToWrite ? 1 : static_cast<unsigned>(std::min<std::size_t>(ahead.size(), jobs));
    for (unsigned j = 1; j < jobs; ++j)
        hosts.push_back(std::make_unique<Host>(options, settings, settingsName));

    const InterruptGuard guard;
    interruptedBy = 0;
    std::mutex input;                        // guards reader, ahead, readError, failures
    std::optional<std::string> readError;    // the input failed: no further line is taken
    std::vector<std::pair<long, std::string>> failures;
    std::atomic<std::size_t> done{0}, written{0}, skipped{0};
    std::atomic<unsigned> running{0};
    std::mutex workersLock;
    std::condition_variable workersDone;
    const auto take = [&]() -> std::optional<InputLine> {
        const std::lock_guard lock(input);
        if (readError || interruptedBy != 0) return std::nullopt;
        if (!ahead.empty()) {
            InputLine line = std::move(ahead.front());
            ahead.pop_front();
            return line;
        }
        try {
            return reader.next();
        } catch (const std::exception& e) {
            readError = e.what();
            return std::nullopt;
        }
    };
    auto work = [&](Host& host) {
        while (auto line = take()) {
            if (line->text.empty()) {
                ++skipped;
            } else {
                try {
                    host.setMessage(line->text);
                    host.encode();
                    writeSymbol(host, format, batchFileName(pattern, line->number), writer);
                    ++written;
                } catch (const std::exception& e) {
                    const std::lock_guard lock(input);
                    failures.emplace_back(line->number, e.what());
                }
            }
            ++done;
        }
    };

    // Threads the system will not give (a process limit) leave fewer
    // workers; with none at all, this thread does the work.
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    std::string threadError;
    for (unsigned j = 0; j < jobs; ++j) {
        try {
            ++running;
            threads.emplace_back(
                [&](Host& host) {
                    work(host);
                    const std::lock_guard lock(workersLock);
                    if (--running == 0) workersDone.notify_all();
                },
                std::ref(*hosts[j]));
        } catch (const std::system_error& e) {
            --running;
            threadError = e.code().message();
            break;
        }
    }
    if (threads.size() < jobs) {
        err << "batch: " << jobs << " threads asked for, " << std::max<std::size_t>(threads.size(), 1)
            << " started (" << threadError << ")\n";
    }
    const unsigned used = static_cast<unsigned>(std::max<std::size_t>(threads.size(), 1));
    if (threads.empty()) work(*hosts[0]);

    // The disk writes back while the workers go on, so that the final sync
    // finds little left.
    std::thread writeBack;
    if (!threads.empty()) {
        try {
            writeBack = std::thread([&] {
                std::unique_lock lock(workersLock);
                while (!workersDone.wait_for(lock, std::chrono::milliseconds(WRITE_BACK_MS),
                                             [&] { return running.load() == 0 || interruptedBy != 0; })) {
                    lock.unlock();
                    writer.startWriteBack();
                    lock.lock();
                }
            });
        } catch (const std::system_error&) {
            // No thread for it: the final sync does it all.
        }
    }

    const bool progress = options.progress && !options.quiet && ::isatty(STDERR_FILENO) && &err == &std::cerr &&
                          !threads.empty();
    if (progress) {
        while (running.load() > 0 && interruptedBy == 0) {
            std::size_t consumed = 0, size = 0;
            {
                const std::lock_guard lock(input);
                consumed = reader.consumed();
                size = reader.size();
            }
            drawProgress(err, done.load(), consumed, size);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    for (std::thread& t : threads) t.join();
    if (progress) err << "\r\x1b[K" << std::flush;
    {
        const std::lock_guard lock(workersLock);
        workersDone.notify_all();  // an interrupted batch: the write-back stops too
    }
    if (writeBack.joinable()) writeBack.join();

    // The files are complete; now make them durable before success is reported.
    std::string syncError;
    try {
        writer.finish();
    } catch (const std::exception& e) {
        syncError = e.what();
    }

    std::sort(failures.begin(), failures.end());
    for (const auto& [number, error] : failures) err << "kestrin: line " << number << ": " << oneLine(error) << "\n";
    if (readError) err << "kestrin: " << oneLine(*readError) << "\n";
    if (!syncError.empty()) err << "kestrin: " << oneLine(syncError) << "\n";
    const std::size_t lines = done.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    // The summary is a report, not an error: no "kestrin:" prefix.
    if (!options.quiet) {
        err << "batch: " << lines << (lines == 1 ? " line, " : " lines, ") << written.load() << " written, "
            << failures.size() << " failed, " << skipped.load() << " empty skipped (" << used
            << (used == 1 ? " thread, " : " threads, ") << time << ")\n";
    }
    if (interruptedBy != 0) {
        err << "kestrin: batch interrupted by signal " << interruptedBy << " after " << written.load()
            << " files; the files written are complete\n";
        return 128 + interruptedBy;
    }
    return failures.empty() && !readError && syncError.empty() ? 0 : 1;
}

}  // namespace kestrin::cli
