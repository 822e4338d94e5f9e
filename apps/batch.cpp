#include "batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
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
#include "kestrin/picture/atomic_file.h"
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
// The write end of a pipe whose read end the input reader polls beside the
// input, so that a signal wakes it whichever thread the signal reaches.
volatile std::sig_atomic_t wakeReader = -1;

extern "C" void onInterrupt(int signal) {
    interruptedBy = signal;
    const int saved = errno;
    if (wakeReader >= 0) [[maybe_unused]] const ssize_t n = ::write(wakeReader, "", 1);
    errno = saved;
}

// Installs the handlers, and the pipe that wakes the reader, for the life
// of a batch.
class InterruptGuard {
public:
    InterruptGuard() {
        interruptedBy = 0;
        // Without a pipe (no descriptor left) a signal still ends a poll it
        // reaches; one delivered to another thread ends the wait at the next input.
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
        for (int& fd : wake_) {
            // Never in place of a closed standard descriptor: the input
            // ("-") would read the pipe instead of failing.
            if (fd >= 0 && fd <= STDERR_FILENO) {
                const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
                ::close(fd);
                fd = moved;
            }
        }
        if (wake_[0] < 0 || wake_[1] < 0) {
            for (int& fd : wake_) {
                if (fd >= 0) ::close(fd);
                fd = -1;
            }
        }
        wakeReader = wake_[1];
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(signals_); ++i) ::sigaction(signals_[i], &action, &previous_[i]);
    }
    ~InterruptGuard() {
        for (std::size_t i = 0; i < std::size(signals_); ++i) ::sigaction(signals_[i], &previous_[i], nullptr);
        wakeReader = -1;
        for (const int fd : wake_)
            if (fd >= 0) ::close(fd);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    int wakeFd() const noexcept { return wake_[0]; }

private:
    static constexpr int signals_[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[3] {};
    int wake_[2] = {-1, -1};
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
    // The handlers come before the input is opened or read: a signal at
    // any moment ends the batch with its report.
    const InterruptGuard guard;
    // This thread reads the input and hands its lines to the workers, so a
    // batch holds only the lines in hand, whatever the size of its input.
    std::optional<LineReader> reader;
    try {
        reader.emplace(options.inputFile.value_or("-"));  // a FIFO's open waits for a writer
    } catch (const Error&) {
        if (interruptedBy == 0) throw;
    }
    if (reader) reader->stopWhen(&interruptedBy, guard.wakeFd());
    const std::string& pattern = *options.output;
    const Format format = outputFormat(options, pattern);

    // One host before any thread starts, so that errors of the options and
    // the settings are reported once; it serves the first worker.
    std::vector<std::unique_ptr<Host>> hosts;
    hosts.push_back(std::make_unique<Host>(options, settings, settingsName));

    // Files are synced together at the end, not one by one; a FIFO would
    // stop the batch while it has no reader, so it is refused.
    runtime::FileWriter writer(runtime::FileWriter::Sync::AtEnd);
    writer.refuseFifos(true);
    writer.stopWhen(&interruptedBy);

    unsigned jobs = options.jobs != 0 ? options.jobs : defaultJobs();
    // Large pictures run on fewer threads, so that all in flight stay
    // within one budget.
    const uint64_t perThread = pictureBytes(hosts[0]->control(), format);
    jobs = static_cast<unsigned>(std::clamp<uint64_t>(pictureBudget() / perThread, 1, jobs));

    // The lines read and not yet taken.  A worker is started when a line
    // waits and no worker is free, up to `jobs`: work starts with the first
    // line, and a short input starts no more threads than it has lines.
    const std::size_t capacity = 4 * std::size_t{jobs};
    std::mutex lock;  // guards queue, closed, idle, failures
    std::condition_variable lineWaits, roomFreed;
    std::deque<InputLine> queue;
    bool closed = false;  // no further line comes
    unsigned idle = 0;    // workers started and not holding a line
    std::vector<std::pair<long, std::string>> failures;
    std::atomic<std::size_t> done{0}, written{0}, skipped{0}, consumed{0};

    const auto failed = [&](long number, std::string error) {
        const std::lock_guard hold(lock);
        failures.emplace_back(number, std::move(error));
    };
    const auto process = [&](Host& host, const InputLine& line) {
        try {
            host.setMessage(line.text);
            host.encode();
            writeSymbol(host, format, batchFileName(pattern, line.number), writer, options.verify);
            ++written;
        } catch (const std::exception& e) {
            failed(line.number, e.what());
        }
        ++done;
    };
    const auto work = [&](Host& host) {
        std::unique_lock hold(lock);
        for (;;) {
            lineWaits.wait(hold, [&] { return !queue.empty() || closed; });
            if (interruptedBy != 0 || queue.empty()) return;
            const InputLine line = std::move(queue.front());
            queue.pop_front();
            --idle;
            if (queue.size() == capacity / 2) roomFreed.notify_one();
            hold.unlock();
            process(host, line);
            hold.lock();
            ++idle;
        }
    };

    // The disk writes back while the workers go on, so that the final sync
    // finds little left; the progress bar is drawn beside.
    const bool progress = options.progress && !options.quiet && ::isatty(STDERR_FILENO) && &err == &std::cerr;
    const std::size_t inputSize = reader ? reader->size() : 0;
    std::mutex housekeepingLock;
    std::condition_variable housekeepingEnds;
    bool ending = false;
    std::thread housekeeping;
    const auto startHousekeeping = [&] {
        try {
            housekeeping = std::thread([&] {
                std::unique_lock hold(housekeepingLock);
                while (!housekeepingEnds.wait_for(hold, std::chrono::milliseconds(WRITE_BACK_MS),
                                                  [&] { return ending; })) {
                    hold.unlock();
                    writer.startWriteBack();
                    if (progress) drawProgress(err, done.load(), consumed.load(), inputSize);
                    hold.lock();
                }
            });
        } catch (const std::system_error&) {
            // No thread for it: the final sync does it all.
        }
    };

    // Threads the system will not give (a process limit) leave fewer
    // workers; with none at all, this thread does the work between reads.
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    bool refused = false;
    std::string threadError;
    const auto startWorker = [&] {
        if (threads.empty()) startHousekeeping();
        try {
            if (hosts.size() <= threads.size()) hosts.push_back(std::make_unique<Host>(options, settings, settingsName));
            Host& host = *hosts[threads.size()];
            {
                const std::lock_guard hold(lock);
                ++idle;
            }
            try {
                threads.emplace_back(work, std::ref(host));
            } catch (...) {
                const std::lock_guard hold(lock);
                --idle;
                throw;
            }
        } catch (const std::system_error& e) {
            refused = true;
            threadError = e.code().message();
        } catch (const std::exception& e) {
            refused = true;
            threadError = e.what();
        }
    };

    std::optional<std::string> readError;
    bool anyLine = false;
    bool folderChecked = false;
    while (reader && interruptedBy == 0) {
        std::optional<InputLine> line;
        try {
            line = reader->next();
        } catch (const std::exception& e) {
            // Before the first line the run fails as a single message would.
            if (!anyLine) throw;
            readError = e.what();
            break;
        }
        if (!line) break;  // the end, or told to stop
        anyLine = true;
        consumed = reader->consumed();
        if (line->tooLong) {
            failed(line->number, "message too long: the line has more than " + std::to_string(MAX_MESSAGE_BYTES) +
                                     " bytes, more than any symbol can hold");
            ++done;
            continue;
        }
        if (messageText(line->text, options.inputMode).empty()) {
            ++skipped;
            ++done;
            continue;
        }
        if (!folderChecked) {
            // A folder that is missing or read-only fails the whole run at once.
            writer.checkFolder(batchFileName(pattern, line->number));
            folderChecked = true;
        }
        if (threads.empty() && !refused) startWorker();
        if (threads.empty()) {
            process(*hosts[0], *line);
            continue;
        }
        std::unique_lock hold(lock);
        while (queue.size() >= capacity && interruptedBy == 0)
            roomFreed.wait_for(hold, std::chrono::milliseconds(50), [&] { return queue.size() < capacity; });
        if (interruptedBy != 0) break;
        queue.push_back(std::move(*line));
        const bool another = queue.size() > idle && threads.size() < jobs && !refused;
        hold.unlock();
        lineWaits.notify_one();
        if (another) startWorker();
    }
    {
        const std::lock_guard hold(lock);
        closed = true;
    }
    lineWaits.notify_all();
    for (std::thread& t : threads) t.join();
    {
        const std::lock_guard hold(housekeepingLock);
        ending = true;
    }
    housekeepingEnds.notify_all();
    if (housekeeping.joinable()) {
        housekeeping.join();
        if (progress) err << "\r\x1b[K" << std::flush;
    }

    // The files are complete; now make them durable before success is reported.
    std::string syncError;
    try {
        writer.finish();
    } catch (const std::exception& e) {
        syncError = e.what();
    }

    if (refused && threads.size() < jobs) {
        err << "batch: " << jobs << " threads asked for, " << std::max<std::size_t>(threads.size(), 1)
            << " started (" << threadError << ")\n";
    }
    const unsigned used = static_cast<unsigned>(std::max<std::size_t>(threads.size(), 1));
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
