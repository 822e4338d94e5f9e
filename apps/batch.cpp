#include "batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "host.h"
#include "kestrin/core/error.h"
#include "kestrin/runtime/atomic_file.h"
#include "outputs.h"
#include "text_input.h"

namespace kestrin::cli {

namespace {

// The progress bar: the share of the input read when its size is known,
// else only the count.
void drawProgress(std::ostream& err, std::size_t done, uint64_t bytesRead, uint64_t bytesTotal) {
    constexpr uint64_t WIDTH = 40;
    std::string bar = "\r";
    if (bytesTotal > 0) {
        const uint64_t filled = std::min(WIDTH, bytesRead * WIDTH / bytesTotal);
        bar += "[";
        bar.append(filled, '#');
        bar.append(WIDTH - filled, ' ');
        bar += "] ";
    }
    bar += std::to_string(done) + " done";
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

namespace {

struct BatchLine {
    long number = 0;  // 1-based
    std::string text;  // without its line end ("\n" or "\r\n")
    bool tooLong = false;
};

// The input, read a block at a time and cut into lines, so that a batch of
// any length takes the same memory.  Workers take lines in small groups.
class LineSource {
public:
    // A line longer than this is reported and skipped: no symbol holds a
    // tenth of it, even written with escapes.
    static constexpr std::size_t MAX_LINE = 64 * 1024;

    explicit LineSource(const std::string& fileName) : name_(fileName == "-" ? "standard input" : fileName) {
        if (fileName == "-") {
            fd_ = STDIN_FILENO;
        } else {
            fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) fail(errno);
            owned_ = true;
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0) fail(errno);
        if (S_ISDIR(st.st_mode)) fail(EISDIR);
        if (S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
        buffer_.resize(64 * 1024);
    }
    ~LineSource() {
        if (owned_) ::close(fd_);
    }
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // Up to `count` lines into `out` (cleared first); false at the end.  A
    // read error is an Io error.  Not thread-safe: the caller holds a lock.
    bool take(std::vector<BatchLine>& out, std::size_t count) {
        out.clear();
        while (out.size() < count) {
            BatchLine line;
            if (!next(line)) break;
            out.push_back(std::move(line));
        }
        return !out.empty();
    }

    long lines() const noexcept { return number_; }
    uint64_t bytesRead() const noexcept { return read_.load(std::memory_order_relaxed); }
    uint64_t size() const noexcept { return size_; }

private:
    [[noreturn]] void fail(int error) const {
        throwError(ErrorKind::Io, "cannot read " + name_ + ": " + std::strerror(error != 0 ? error : EIO));
    }

    bool fill() {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(errno);
            at_ = 0;
            end_ = static_cast<std::size_t>(n);
            read_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
            return n > 0;
        }
    }

    // The next line without its line end; a final line end does not start
    // another line.  A line past MAX_LINE comes back marked, without its
    // text, and the rest of it is skipped.
    bool next(BatchLine& line) {
        std::string& text = line.text;
        bool any = false;
        bool tooLong = false;
        for (;;) {
            if (at_ == end_ && (eof_ || !fill())) {
                eof_ = true;
                if (!any) return false;
                break;
            }
            any = true;
            const char* from = buffer_.data() + at_;
            const void* nl = std::memchr(from, '\n', end_ - at_);
            const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - from) : end_ - at_;
            if (!tooLong) {
                if (text.size() + take > MAX_LINE) {
                    tooLong = true;
                    text.clear();
                } else {
                    text.append(from, take);
                }
            }
            at_ += take;
            if (nl) {
                ++at_;
                break;
            }
        }
        line.number = ++number_;
        if (tooLong) {
            text.clear();
            line.tooLong = true;
            return true;
        }
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // A byte-order mark in front of the first line is not part of the text.
        if (number_ == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        return true;
    }

    std::string name_;
    int fd_ = -1;
    bool owned_ = false;
    uint64_t size_ = 0;
    std::vector<char> buffer_;
    std::size_t at_ = 0, end_ = 0;
    bool eof_ = false;
    long number_ = 0;
    std::atomic<uint64_t> read_{0};
};

// How often the disk is asked to write back during a batch: 100 ms made
// 100,000 labels on ext4 30 % faster than one sync at the end alone
// (1.5-1.7 s against 2.2-2.4 s); 50 ms was no better.
constexpr int WRITE_BACK_MS = 100;

// Threads that measured fastest on the development machine (15 cores):
// past about eight, the threads mostly wait for the output folder's lock.
unsigned defaultJobs() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(cores, 8u);
}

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
    LineSource source(options.inputFile.value_or("-"));
    const std::string& pattern = *options.output;

    // One host before the threads start, so that errors of the options and
    // the settings are reported once; it serves the first worker.
    std::vector<std::unique_ptr<Host>> hosts;
    hosts.push_back(std::make_unique<Host>(options, settings, settingsName));

    // Files are synced together at the end, not one by one; a FIFO would
    // stop the batch while it has no reader, so it is refused.
    runtime::FileWriter writer(runtime::FileWriter::Sync::AtEnd);
    writer.refuseFifos(true);
    writer.stopWhen(&interruptedBy);
    // A folder that is missing or read-only fails the whole run at once
    // (the folder of line 1; others are checked as they come).
    writer.checkFolder(batchFileName(pattern, 1));

    const Format format = outputFormat(options, pattern);
    unsigned jobs = options.jobs != 0 ? options.jobs : defaultJobs();
    const uint64_t perThread = pictureBytes(hosts[0]->control(), format);
    jobs = static_cast<unsigned>(std::clamp<uint64_t>(pictureBudget() / perThread, 1, jobs));
    if (source.size() > 0) {
        // No more threads than lines (a line takes at least one byte).
        jobs = static_cast<unsigned>(std::clamp<uint64_t>(source.size(), 1, jobs));
    }
    for (unsigned j = 1; j < jobs; ++j) hosts.push_back(std::make_unique<Host>(options, settings, settingsName));

    const InterruptGuard guard;
    interruptedBy = 0;
    std::mutex inputLock;
    std::mutex failureLock;
    std::vector<std::pair<long, std::string>> failures;
    std::string readError;
    std::atomic<std::size_t> written{0}, skipped{0}, done{0};
    std::atomic<unsigned> active{0};
    std::mutex workersLock;
    std::condition_variable workersDone;
    auto work = [&](Host& host) {
        std::vector<BatchLine> group;
        for (;;) {
            if (interruptedBy != 0) return;
            {
                const std::lock_guard lock(inputLock);
                if (!readError.empty()) return;
                try {
                    if (!source.take(group, 32)) return;
                } catch (const std::exception& e) {
                    readError = e.what();
                    return;
                }
            }
            for (const BatchLine& line : group) {
                if (interruptedBy != 0) return;
                if (line.text.empty() && !line.tooLong) {
                    ++skipped;
                } else {
                    try {
                        if (line.tooLong) {
                            throwError(ErrorKind::InvalidArgument,
                                       "longer than " + std::to_string(LineSource::MAX_LINE) +
                                           " bytes, more than any symbol holds");
                        }
                        host.setMessage(line.text);
                        host.encode();
                        writeSymbol(host, format, batchFileName(pattern, line.number), writer);
                        ++written;
                    } catch (const std::exception& e) {
                        const std::lock_guard lock(failureLock);
                        failures.emplace_back(line.number, e.what());
                    }
                }
                ++done;
            }
        }
    };

    // Threads the system will not give (a process limit) leave fewer
    // workers; with none at all, this thread does the work.
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    std::string threadError;
    for (unsigned j = 0; j < jobs; ++j) {
        try {
            ++active;
            threads.emplace_back(
                [&](Host& host) {
                    work(host);
                    const std::lock_guard lock(workersLock);
                    if (--active == 0) workersDone.notify_all();
                },
                std::ref(*hosts[j]));
        } catch (const std::system_error& e) {
            --active;
            threadError = e.code().message();
            break;
        }
    }
    if (threads.size() < jobs) {
        err << "kestrin: batch: " << jobs << " threads asked for, " << std::max<std::size_t>(threads.size(), 1)
            << " started (" << threadError << ")\n";
    }
    const unsigned used = static_cast<unsigned>(std::max<std::size_t>(threads.size(), 1));
    // The disk writes back while the workers go on, so that the final sync
    // finds little left.
    std::thread writeBack;
    if (!threads.empty()) {
        try {
            writeBack = std::thread([&] {
                std::unique_lock lock(workersLock);
                while (!workersDone.wait_for(lock, std::chrono::milliseconds(WRITE_BACK_MS),
                                             [&] { return active.load() == 0 || interruptedBy != 0; })) {
                    lock.unlock();
                    writer.startWriteBack();
                    lock.lock();
                }
            });
        } catch (const std::system_error&) {
            // No thread for it: the final sync does it all.
        }
    }
    if (threads.empty()) {
        work(*hosts[0]);
    } else {
        const bool progress = options.progress && ::isatty(STDERR_FILENO) && &err == &std::cerr;
        if (progress) {
            while (active.load() > 0 && interruptedBy == 0) {
                drawProgress(err, done.load(), source.bytesRead(), source.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        for (std::thread& t : threads) t.join();
        if (progress) err << "\r\x1b[K" << std::flush;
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
    for (const auto& [number, error] : failures) err << "kestrin: line " << number << ": " << error << "\n";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    const auto lines = static_cast<std::size_t>(source.lines());
    err << "kestrin: batch: " << lines << (lines == 1 ? " line, " : " lines, ") << written.load()
        << " written, " << failures.size() << " failed, " << skipped.load() << " empty skipped (" << used
        << (used == 1 ? " thread, " : " threads, ") << time << ")\n";
    if (!readError.empty()) {
        err << "kestrin: " << readError << "\n";
        return 1;
    }
    if (!syncError.empty()) {
        err << "kestrin: " << syncError << "\n";
        return 1;
    }
    if (interruptedBy != 0) {
        err << "kestrin: batch interrupted by signal " << interruptedBy << " after " << written.load()
            << " files; the files written are complete\n";
        return 128 + interruptedBy;
    }
    return failures.empty() ? 0 : 1;
}

}  // namespace kestrin::cli
