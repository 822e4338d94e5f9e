// The one routine through which every output file is written, whatever its
// format and whoever writes it (the control's BMP export, the command
// line's PNG, SVG, text and settings files, the batch).
//
// - A regular file (or a symbolic link to one) is written whole or not at
//   all: the bytes go into an unnamed temporary file in the target's folder
//   (O_TMPFILE; where the file system lacks it, a short random name), which
//   is then linked or renamed into place.  No reader ever sees a part, and
//   the target's name may be as long as the file system allows.  A new file
//   is linked straight to its name, so a killed writer leaves nothing; an
//   existing one is replaced through a temporary name of the writer's own
//   (".k" + 10 random lower-case letters or digits + ".tmp"), renamed over
//   it, so that concurrent writers of one target all succeed and the last
//   one wins.  The writer holds a lock (flock) on such a file for as long
//   as the name exists; a writer killed in between leaves it, and the next
//   writer into that folder removes every file of that pattern that nobody
//   holds a lock on.
// - The folder is found by its path at every write: one removed and made
//   again is written into; one moved away is not followed.
// - An existing file keeps its permission bits (and, where the writer may
//   set them, its owner and group); a new file gets 0666 less the umask.
//   A file the writer may not write (read-only) is refused, not replaced.
// - A device or a FIFO (or a link to one) is written in place, never
//   replaced; a socket is refused.  A writer can refuse FIFOs, as the batch
//   does: a FIFO without a reader would stop it.
// - Errors are Io errors "cannot write NAME: REASON"; they never name the
//   temporary file.  On failure nothing new is left and an existing file is
//   untouched.
#pragma once

#include <csignal>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin::runtime {

class FileWriter {
public:
    enum class Sync {
        EachFile,  // every file is on disk before write() returns (file and folder synced)
        AtEnd,     // files are synced together by finish(): one syncfs per file system
    };

    explicit FileWriter(Sync sync = Sync::EachFile);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // A FIFO target is refused instead of written in place.
    void refuseFifos(bool refuse) noexcept { refuseFifos_ = refuse; }
    // A write that a signal interrupts fails (EINTR) once *flag is non-zero,
    // instead of being retried.
    void stopWhen(const volatile std::sig_atomic_t* flag) noexcept { stop_ = flag; }

    // Checks the folder that would hold fileName (it exists, is a folder,
    // may be written) without writing anything.  The facts are kept for
    // the later writes into that folder.
    void checkFolder(const std::string& fileName);

    // Writes one file as described above.  Safe to call from several
    // threads at once.
    void write(const std::string& fileName, std::string_view bytes);

    // Writes several files so that either all of them are in place or none
    // is (a replaced file gets its old content back, also one written
    // through a link).  Devices and FIFOs
    // among them are written in place and cannot be taken back.
    void writeTogether(const std::vector<std::pair<std::string, std::string_view>>& files);

    // Sync::AtEnd: writes back what is written so far while more is being
    // written (a syncfs of each file system), so that finish() has less
    // left to wait for.  Errors are left for finish() to report.
    void startWriteBack();

    // Sync::AtEnd: makes every file written so far durable (syncfs of each
    // file system written to).  Io error when the system reports a failed
    // write-back.  Nothing to do for Sync::EachFile.
    void finish();

    struct Folder;

private:
    struct Pending;
    struct Placed;
    std::shared_ptr<Folder> folderOf(const std::string& fileName, std::string& baseName);
    Pending prepare(const std::string& fileName, std::string_view bytes);
    void commit(Pending& pending, int depth, Placed* placed);
    void writeAt(const std::string& fileName, std::string_view bytes, int depth, Placed* placed = nullptr);

    Sync sync_;
    bool refuseFifos_ = false;
    const volatile std::sig_atomic_t* stop_ = nullptr;
    struct Folders;
    std::unique_ptr<Folders> folders_;
};

// One file, synced before the call returns: FileWriter(Sync::EachFile).
void writeFileAtomically(const std::string& fileName, std::string_view bytes);

}  // namespace kestrin::runtime
