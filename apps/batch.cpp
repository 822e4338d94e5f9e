#include "batch.h"

#include <fcntl.h>
#include <sys/stat.h>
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
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch_progress.h"
#include "csv_reader.h"
#include "host.h"
#include "kestrin/core/error.h"
#include "kestrin/picture/atomic_file.h"
#include "name_pattern.h"
#include "outputs.h"
#include "text_input.h"

namespace kestrin::cli {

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

// One line, or one record of --csv, as the reader hands it on.
struct Entry {
    long number = 0;                  // %d and {n}: the line, or the record after the header
    long line = 0;                    // the line it starts on
    std::vector<std::string> fields;  // a line: its text alone
    bool tooLong = false;             // a line past MAX_MESSAGE_BYTES
    std::string fault;                // a malformed record
};

// The lines or the records of the input.
class EntrySource {
public:
    EntrySource(LineReader& lines, bool csv, bool header) : lines_(lines) {
        if (csv) records_.emplace(lines, header);
    }
    std::optional<Entry> next() {
        Entry e;
        if (records_) {
            std::optional<CsvRecord> r = records_->next();
            if (!r) return std::nullopt;
            e.number = r->number;
            e.line = r->line;
            e.fields = std::move(r->fields);
            e.fault = std::move(r->fault);
        } else {
            std::optional<InputLine> l = lines_.next();
            if (!l) return std::nullopt;
            e.number = e.line = l->number;
            e.tooLong = l->tooLong;
            e.fields.push_back(std::move(l->text));
        }
        return e;
    }
    // How errors name an entry: "line 5", "record 4 (line 5)".
    std::string where(long number, long line) const {
        return records_ ? csvRecordName(number, line) : "line " + std::to_string(number);
    }

private:
    LineReader& lines_;
    std::optional<CsvReader> records_;
};

// The input, open a second time for the progress's total: a regular file
// is counted from where its reading starts, without moving the reader.
class CountedInput {
public:
    explicit CountedInput(const std::string& fileName) {
        if (fileName == "-") {
            fd_ = STDIN_FILENO;
            from_ = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        } else {
            // Only a regular file is opened: a FIFO held open here would
            // take a writer that the reader's own open then waits past.
            struct stat st {};
            if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
            fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            own_ = fd_ >= 0;
        }
    }
    ~CountedInput() {
        if (own_) ::close(fd_);
    }
    CountedInput(const CountedInput&) = delete;
    CountedInput& operator=(const CountedInput&) = delete;

    std::optional<std::size_t> count(bool csv, bool header) const {
        if (from_ < 0) return std::nullopt;
        std::optional<std::size_t> n = countRecords(fd_, from_, csv);
        if (n && header) *n = *n > 0 ? *n - 1 : 0;
        return n;
    }

private:
    int fd_ = -1;
    bool own_ = false;
    off_t from_ = 0;
};

}  // namespace

int runBatch(const Options& options, const runtime::PropertyBag* settings, const std::string& settingsName,
             std::ostream& err) {
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    // Progress on a terminal, or wherever --progress asks; never under -q.
    const bool terminal = ::isatty(STDERR_FILENO) != 0 && &err == &std::cerr;
    const bool progress = !options.quiet && (options.forceProgress || (options.progress && terminal));
    BatchReport report(err, progress, terminal, options.csv ? "records" : "lines");
    const std::string inputName = options.inputFile.value_or("-");
    std::optional<CountedInput> counted;
    if (progress) counted.emplace(inputName);
    // The handlers come before the input is opened or read: a signal at
    // any moment ends the batch with its report.
    const InterruptGuard guard;
    // This thread reads the input and hands its lines to the workers, so a
    // batch holds only the lines in hand, whatever the size of its input.
    std::optional<LineReader> reader;
    try {
        reader.emplace(inputName);  // a FIFO's open waits for a writer
    } catch (const Error&) {
        if (interruptedBy == 0) throw;
    }
    if (reader) reader->stopWhen(&interruptedBy, guard.wakeFd());
    NamePattern pattern = NamePattern::parse(*options.output, options.csv, options.header);
    const Format format = outputFormat(options, *options.output);

    // One host before any thread starts, so that errors of the options and
    // the settings are reported once; it serves the first worker.
    std::vector<std::unique_ptr<Host>> hosts;
    hosts.push_back(std::make_unique<Host>(options, settings, settingsName));

    // The header names the columns before any record is taken.
    std::optional<EntrySource> source;
    if (reader) source.emplace(*reader, options.csv, options.header);
    std::size_t messageColumn = 1;
    if (source && options.header) {
        std::optional<Entry> header;
        header = source->next();
        if (header && !header->fault.empty()) {
            throwError(ErrorKind::TypeMismatch,
                       "malformed CSV: " + source->where(header->number, header->line) + ": " + header->fault);
        }
        if (header) pattern.resolveNames(header->fields);
        if (options.column) messageColumn = columnNumber(*options.column, header ? &header->fields : nullptr);
    } else if (options.column) {
        messageColumn = columnNumber(*options.column, nullptr);
    }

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

    // What a worker is handed: the message and the file it goes to.
    struct Job {
        std::size_t sequence = 0;  // in the input's order, for the errors
        long number = 0;
        long line = 0;
        std::string message;
        std::string name;
    };
    // The jobs read and not yet taken.  A worker is started when a job
    // waits and no worker is free, up to `jobs`: work starts with the first
    // line, and a short input starts no more threads than it has lines.
    const std::size_t capacity = 4 * std::size_t{jobs};
    std::mutex lock;  // guards queue, closed, idle
    std::condition_variable lineWaits, roomFreed;
    std::deque<Job> queue;
    bool closed = false;  // no further line comes
    unsigned idle = 0;    // workers started and not holding a line
    std::atomic<std::size_t> done{0}, written{0}, skipped{0}, failures{0};

    // A failing line is told, with its number, once no line before it is
    // in work; the others go on.
    LineErrors errors(report);
    const auto failed = [&](std::size_t sequence, long number, long line, const std::string& error) {
        ++failures;
        errors.settle(sequence, "kestrin: " + source->where(number, line) + ": " + oneLine(error) + "\n");
    };
    const auto process = [&](Host& host, const Job& job) {
        try {
            host.setMessage(job.message);
            host.encode();
            writeSymbol(host, format, job.name, writer, options.verify);
            ++written;
            errors.settle(job.sequence, {});
        } catch (const std::exception& e) {
            failed(job.sequence, job.number, job.line, e.what());
        }
        ++done;
    };
    const auto work = [&](Host& host) {
        std::unique_lock hold(lock);
        for (;;) {
            lineWaits.wait(hold, [&] { return !queue.empty() || closed; });
            if (interruptedBy != 0 || queue.empty()) return;
            const Job job = std::move(queue.front());
            queue.pop_front();
            --idle;
            if (queue.size() == capacity / 2) roomFreed.notify_one();
            hold.unlock();
            process(host, job);
            hold.lock();
            ++idle;
        }
    };

    // The disk writes back while the workers go on, so that the final sync
    // finds little left; the progress is drawn beside, its total counted
    // here first so that the reading does not wait for it.
    std::mutex housekeepingLock;
    std::condition_variable housekeepingEnds;
    bool ending = false;
    std::optional<std::size_t> total;  // written by the housekeeping thread until it ends
    std::thread housekeeping;
    const auto startHousekeeping = [&] {
        try {
            housekeeping = std::thread([&] {
                if (counted) total = counted->count(options.csv, options.header);
                std::unique_lock hold(housekeepingLock);
                do {
                    hold.unlock();
                    writer.startWriteBack();
                    report.update(done.load(), total, elapsed());
                    hold.lock();
                } while (!housekeepingEnds.wait_for(hold, std::chrono::milliseconds(WRITE_BACK_MS),
                                                    [&] { return ending; }));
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

    // Names from the data may meet; the first record keeps its name.
    std::unordered_map<std::string, std::pair<long, long>> named;
    std::optional<std::string> readError;
    std::size_t entries = 0;
    bool anyLine = false;
    bool folderChecked = false;
    while (source && interruptedBy == 0) {
        std::optional<Entry> entry;
        try {
            entry = source->next();
        } catch (const std::exception& e) {
            // Before the first line the run fails as a single message would.
            if (!anyLine) throw;
            readError = e.what();
            break;
        }
        if (!entry) break;  // the end, or told to stop
        anyLine = true;
        const std::size_t sequence = entries++;
        if (entry->tooLong) {
            failed(sequence, entry->number, entry->line,
                   "message too long: the line has more than " + std::to_string(MAX_MESSAGE_BYTES) +
                       " bytes, more than any symbol can hold");
            ++done;
            continue;
        }
        if (!entry->fault.empty()) {
            failed(sequence, entry->number, entry->line, "malformed CSV: " + entry->fault);
            ++done;
            continue;
        }
        const std::vector<std::string>& fields = entry->fields;
        if (messageColumn > fields.size()) {
            if (fields.size() == 1 && fields[0].empty()) {
                ++skipped;  // an empty line
            } else {
                failed(sequence, entry->number, entry->line,
                       "invalid argument: the record has " + std::to_string(fields.size()) +
                           (fields.size() == 1 ? " field" : " fields") + ", and the message is field " +
                           std::to_string(messageColumn));
            }
            ++done;
            continue;
        }
        // A line's text is its message; a record's field stays for the name.
        Job job{sequence, entry->number, entry->line,
                options.csv ? fields[messageColumn - 1] : std::move(entry->fields.front()), {}};
        if (messageText(job.message, options.inputMode).empty()) {
            ++skipped;
            ++done;
            continue;
        }
        try {
            job.name = pattern.name(job.number, fields, pattern.usesHash() ? messageHash(job.message) : std::string());
        } catch (const std::exception& e) {
            failed(sequence, job.number, job.line, e.what());
            ++done;
            continue;
        }
        if (pattern.fromData()) {
            const auto [first, fresh] = named.emplace(job.name, std::pair(job.number, job.line));
            if (!fresh) {
                failed(sequence, job.number, job.line,
                       "invalid argument: the file name " + job.name + " is also that of " +
                           source->where(first->second.first, first->second.second) + ", which keeps it");
                ++done;
                continue;
            }
        }
        if (!folderChecked) {
            // A folder that is missing or read-only fails the whole run at once.
            writer.checkFolder(job.name);
            folderChecked = true;
        }
        errors.started(sequence);
        if (threads.empty() && !refused) startWorker();
        if (threads.empty()) {
            process(*hosts[0], job);
            continue;
        }
        std::unique_lock hold(lock);
        while (queue.size() >= capacity && interruptedBy == 0)
            roomFreed.wait_for(hold, std::chrono::milliseconds(50), [&] { return queue.size() < capacity; });
        if (interruptedBy != 0) break;
        queue.push_back(std::move(job));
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
    if (housekeeping.joinable()) housekeeping.join();
    errors.flush();
    report.finish(done.load(), total, elapsed());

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
    if (readError) err << "kestrin: " << oneLine(*readError) << "\n";
    if (!syncError.empty()) err << "kestrin: " << oneLine(syncError) << "\n";
    const std::size_t lines = done.load();
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", elapsed());
    // The summary is a report, not an error: no "kestrin:" prefix.
    if (!options.quiet) {
        const char* unit = options.csv ? (lines == 1 ? " record, " : " records, ") : (lines == 1 ? " line, " : " lines, ");
        err << "batch: " << lines << unit << written.load() << " written, " << failures.load() << " failed, "
            << skipped.load() << " empty skipped (" << used << (used == 1 ? " thread, " : " threads, ") << time
            << ")\n";
    }
    if (interruptedBy != 0) {
        err << "kestrin: batch interrupted by signal " << interruptedBy << " after " << written.load()
            << " files; the files written are complete\n";
        return 128 + interruptedBy;
    }
    return failures.load() == 0 && !readError && syncError.empty() ? 0 : 1;
}

}  // namespace kestrin::cli
