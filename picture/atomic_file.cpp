#include "kestrin/picture/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kestrin/core/error.h"

namespace kestrin::runtime {

namespace {

[[noreturn]] void cannotWrite(const std::string& fileName, const std::string& reason) {
    throwError(ErrorKind::Io, "cannot write " + fileName + ": " + reason);
}

[[noreturn]] void ioFailure(const std::string& fileName, int error) {
    // A failure with no reason must still give one, never "Success".
    cannotWrite(fileName, std::strerror(error != 0 ? error : EIO));
}

// How a file made with O_TMPFILE gets its name in a folder.
enum class Linking : int {
    Unknown,    // not tried yet
    EmptyPath,  // linkat(fd, "", ..., AT_EMPTY_PATH): needs CAP_DAC_READ_SEARCH
    ProcFd,     // linkat("/proc/self/fd/N", ..., AT_SYMLINK_FOLLOW)
    NamedTemp,  // no O_TMPFILE here: a named temporary file, renamed
};

// A short name for a temporary file, the same length for any target:
// ".k" + 10 random characters + ".tmp".  Every temporary file that has a
// name carries one of these, and its writer holds a lock (flock) on it for
// as long as the name exists, so that a name nobody holds a lock on is
// left over from a killed writer.
std::string temporaryName() {
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".k";
    uint64_t bits = random();
    for (int i = 0; i < 10; ++i, bits /= 36) name.push_back(digits[bits % 36]);
    return name + ".tmp";
}

bool isTemporaryName(const char* name) noexcept {
    if (std::strlen(name) != 16 || std::strncmp(name, ".k", 2) != 0 || std::strcmp(name + 12, ".tmp") != 0)
        return false;
    for (int i = 2; i < 12; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// Takes the lock that marks a named temporary file as in use: false when
// another holds it.  Where the file system has no locks, nobody gets one,
// so nothing is taken for left over either.
bool lockTemporary(int fd) noexcept { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// Removes the temporary files that killed writers left in a folder: a
// regular file with a temporary name that nobody holds a lock on.  A name
// in use is locked by its writer from before it appears until it is gone.
void removeLeftTemporaries(int folderFd) noexcept {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(dir)) {
        if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && isTemporaryName(entry->d_name))
            left.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : left) {
        int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat own {}, named {};
        // Still the same file under that name, and no writer holds it.
        if (::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == own.st_dev &&
            named.st_ino == own.st_ino) {
            ::unlinkat(folderFd, name.c_str(), 0);
        }
        ::close(fd);
    }
}

// A descriptor closed with its owner.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd >= 0) ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// The facts of one output folder, found once for every file written there.
struct FileWriter::Folder {
    std::string path;
    int fd = -1;            // the folder, O_RDONLY where it may be read, else O_PATH
    bool syncable = false;  // fd takes fsync and syncfs
    dev_t device = 0;
    ino_t inode = 0;        // the folder the path named when it was opened
    std::atomic<Linking> linking{Linking::Unknown};
    std::atomic<bool> written{false};  // on the first folder of a file system: anything written on it
    Folder* first = this;              // the first folder of this file system (kept by Folders)

    ~Folder() {
        if (fd >= 0) ::close(fd);
    }
};

struct FileWriter::Folders {
    // A batch whose pattern puts every file in a folder of its own would
    // hold a descriptor per folder: past this many, folders not in use are
    // let go (the first of each file system is kept, for the final sync).
    static constexpr std::size_t MAX_OPEN = 256;
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Folder>> byPath;
    std::unordered_map<dev_t, std::shared_ptr<Folder>> byDevice;  // the first folder of each file system
};

namespace {

// The folder part of a file name ("." for none) and the name in it.
void splitName(const std::string& fileName, std::string& folder, std::string& base) {
    const std::size_t slash = fileName.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        base = fileName;
    } else {
        folder = slash == 0 ? "/" : fileName.substr(0, slash);
        base = fileName.substr(slash + 1);
    }
}

std::shared_ptr<FileWriter::Folder> openFolder(const std::string& fileName, const std::string& path) {
    auto folder = std::make_shared<FileWriter::Folder>();
    folder->path = path;
    folder->fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    folder->syncable = folder->fd >= 0;
    if (folder->fd < 0 && errno == EACCES)
        folder->fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder->fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            cannotWrite(fileName, "the folder " + path + " does not exist (" + std::strerror(error) + ")");
        if (error == ENOTDIR) cannotWrite(fileName, path + " is not a folder (" + std::strerror(error) + ")");
        ioFailure(fileName, error);
    }
    struct stat st {};
    if (::fstat(folder->fd, &st) != 0) ioFailure(fileName, errno);
    folder->device = st.st_dev;
    folder->inode = st.st_ino;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        cannotWrite(fileName, "the folder " + path + " is not writable (" + std::strerror(errno) + ")");
    }
    if (folder->syncable) removeLeftTemporaries(folder->fd);
    return folder;
}

}  // namespace

// One file being written: the temporary file and what is known of it.
class Temporary {
public:
    Temporary(const FileWriter::Folder& folder, const std::string& displayName)
        : folder_(folder), name_(displayName) {}
    ~Temporary() { discard(); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // Opens the unnamed file, or a named one where the folder has no O_TMPFILE.
    void open(std::atomic<Linking>& linking) {
        if (linking.load(std::memory_order_relaxed) != Linking::NamedTemp) {
            fd_ = ::openat(folder_.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ >= 0) return;
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) ioFailure(name_, errno);
            linking.store(Linking::NamedTemp);
        }
        for (int attempt = 0; fd_ < 0; ++attempt) {
            tempName_ = temporaryName();
            fd_ = ::openat(folder_.fd, tempName_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ < 0 && (errno != EEXIST || attempt == 8)) {
                tempName_.clear();
                ioFailure(name_, errno);
            }
            if (fd_ >= 0 && !(lockTemporary(fd_) && stillNamed(fd_, tempName_))) {
                // Taken for a left-over file between its creation and the
                // lock: the name is let go (its taker removes it), another tried.
                ::close(fd_);
                fd_ = -1;
                if (attempt == 8) {
                    tempName_.clear();
                    ioFailure(name_, EAGAIN);
                }
            }
        }
    }

    int fd() const noexcept { return fd_; }
    bool named() const noexcept { return !tempName_.empty(); }

    // Gives the file the name `base`; false (errno EEXIST) when the name is
    // taken, which the caller then looks at.
    bool placeAsNew(std::atomic<Linking>& linking, const std::string& base) {
        if (named()) {
            if (::renameat2(folder_.fd, tempName_.c_str(), folder_.fd, base.c_str(), RENAME_NOREPLACE) == 0) {
                tempName_.clear();
                return true;
            }
            if (errno != EINVAL) return false;
            // No RENAME_NOREPLACE here: a hard link fails on a taken name just as well.
            if (::linkat(folder_.fd, tempName_.c_str(), folder_.fd, base.c_str(), 0) != 0) return false;
            ::unlinkat(folder_.fd, tempName_.c_str(), 0);
            tempName_.clear();
            return true;
        }
        return link(linking, base);
    }

    // Replaces the existing file `base`.
    bool replace(std::atomic<Linking>& linking, const std::string& base) {
        if (named()) {
            if (::renameat(folder_.fd, tempName_.c_str(), folder_.fd, base.c_str()) != 0) return false;
            tempName_.clear();
            return true;
        }
        // An unnamed file cannot be renamed: it gets a temporary name of its
        // own first, locked before it appears (see temporaryName), and is
        // renamed from there.  Concurrent writers of one target each rename
        // their own file; the last one wins.
        lockTemporary(fd_);  // a new file: nobody else can hold it
        for (int attempt = 0;; ++attempt) {
            const std::string temp = temporaryName();
            if (!link(linking, temp)) {
                if (errno == EEXIST && attempt < 8) continue;
                return false;
            }
            if (::renameat(folder_.fd, temp.c_str(), folder_.fd, base.c_str()) == 0) return true;
            const int error = errno;
            ::unlinkat(folder_.fd, temp.c_str(), 0);
            errno = error;
            return false;
        }
    }

    // Closes the file; a named temporary file still there is removed.
    void discard() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (named()) ::unlinkat(folder_.fd, tempName_.c_str(), 0);
        tempName_.clear();
    }

    // Closes a file that is in place; Io error when the close reports a
    // failed write.
    void close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) ioFailure(name_, errno);
    }

private:
    // Whether `name` in the folder is still the file fd is open on (a
    // cleaner may have taken it for left over before it was locked).
    bool stillNamed(int fd, const std::string& name) const noexcept {
        struct stat own {}, named {};
        return ::fstat(fd, &own) == 0 && ::fstatat(folder_.fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               own.st_dev == named.st_dev && own.st_ino == named.st_ino;
    }

    bool link(std::atomic<Linking>& linking, const std::string& base) {
        Linking how = linking.load(std::memory_order_relaxed);
        if (how == Linking::Unknown || how == Linking::EmptyPath) {
            if (::linkat(fd_, "", folder_.fd, base.c_str(), AT_EMPTY_PATH) == 0) {
                if (how == Linking::Unknown) linking.store(Linking::EmptyPath);
                return true;
            }
            if (errno != ENOENT || how == Linking::EmptyPath) return false;
            how = Linking::ProcFd;
        }
        char procName[32];
        std::snprintf(procName, sizeof procName, "/proc/self/fd/%d", fd_);
        if (::linkat(AT_FDCWD, procName, folder_.fd, base.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            linking.store(Linking::ProcFd);
            return true;
        }
        if (errno == ENOENT && linking.load() == Linking::Unknown) {
            // Neither way links here (no /proc, no privilege): named
            // temporary files from now on, and this file again.
            linking.store(Linking::NamedTemp);
            errno = EAGAIN;
        }
        return false;
    }

    const FileWriter::Folder& folder_;
    std::string name_;
    int fd_ = -1;
    std::string tempName_;
};

FileWriter::FileWriter(Sync sync) : sync_(sync), folders_(std::make_unique<Folders>()) {}

FileWriter::~FileWriter() = default;

std::shared_ptr<FileWriter::Folder> FileWriter::folderOf(const std::string& fileName, std::string& base) {
    std::string path;
    splitName(fileName, path, base);
    // The folder is followed by its path: one removed and made again, or
    // moved away, since it was opened is not written into by the old
    // descriptor.  (A missing folder is reported by openFolder.)
    struct stat now {};
    const bool exists = ::stat(path.c_str(), &now) == 0;
    const std::lock_guard lock(folders_->mutex);
    if (const auto found = folders_->byPath.find(path); found != folders_->byPath.end()) {
        if (exists && now.st_dev == found->second->device && now.st_ino == found->second->inode)
            return found->second;
        folders_->byPath.erase(found);
    }
    if (folders_->byPath.size() >= Folders::MAX_OPEN) {
        for (auto i = folders_->byPath.begin(); i != folders_->byPath.end();) {
            i = i->second.use_count() == 1 ? folders_->byPath.erase(i) : std::next(i);
        }
    }
    std::shared_ptr<Folder> folder = openFolder(fileName, path);
    std::shared_ptr<Folder>& first = folders_->byDevice[folder->device];
    if (!first) first = folder;
    folder->first = first.get();
    folders_->byPath.emplace(path, folder);
    return folder;
}

void FileWriter::checkFolder(const std::string& fileName) {
    std::string base;
    folderOf(fileName, base);
}

namespace {

bool writeAll(int fd, std::string_view bytes, const volatile std::sig_atomic_t* stop) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR && (stop == nullptr || *stop == 0)) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

void FileWriter::write(const std::string& fileName, std::string_view bytes) {
    if (fileName.empty()) cannotWrite("\"\"", "no file name");
    writeAt(fileName, bytes, 0);
}

// A file whose bytes are written but not yet in place.
struct FileWriter::Pending {
    std::shared_ptr<Folder> folder;
    std::string name;  // as the caller gave it, for the errors
    std::string base;
    std::string_view bytes;
    std::unique_ptr<Temporary> temp;
};

// What commit() did, so that a group of files can be taken back.
struct FileWriter::Placed {
    std::shared_ptr<Folder> folder;
    std::string base;
    bool created = false;  // a new name: taken back by removing it
    std::string backup;    // a replaced file's old content, under this name
    Descriptor backupFd;   // the old content, locked while it has the backup name
    dev_t device = 0;
    ino_t inode = 0;
};

FileWriter::Pending FileWriter::prepare(const std::string& fileName, std::string_view bytes) {
    Pending p;
    p.folder = folderOf(fileName, p.base);
    p.name = fileName;
    p.bytes = bytes;
    if (p.base.empty()) ioFailure(fileName, EISDIR);
    p.temp = std::make_unique<Temporary>(*p.folder, p.name);
    p.temp->open(p.folder->linking);
    if (!writeAll(p.temp->fd(), bytes, stop_)) ioFailure(fileName, errno);
    if (sync_ == Sync::EachFile && ::fsync(p.temp->fd()) != 0) ioFailure(fileName, errno);
    return p;
}

void FileWriter::writeAt(const std::string& fileName, std::string_view bytes, int depth, Placed* placed) {
    Pending p = prepare(fileName, bytes);
    commit(p, depth, placed);
}

void FileWriter::commit(Pending& p, int depth, Placed* placed) {
    Folder& folder = *p.folder;
    Temporary& temp = *p.temp;
    const std::string& fileName = p.name;
    const std::string& base = p.base;
    const bool eachFile = sync_ == Sync::EachFile;
    struct stat own {};
    if (placed != nullptr && ::fstat(temp.fd(), &own) != 0) ioFailure(fileName, errno);

    // The name is free, or taken: by a file to replace, a link to follow,
    // a device or FIFO to write in place, or something to refuse.  A name
    // that another writer removes between the two looks is tried again.
    struct stat st {};
    bool asNew = false;
    for (int attempt = 0; !(asNew = temp.placeAsNew(folder.linking, base)); ++attempt) {
        if (errno == EAGAIN && !temp.named() && depth < 16) {
            temp.discard();
            writeAt(fileName, p.bytes, depth + 1, placed);
            return;
        }
        if (errno != EEXIST) ioFailure(fileName, errno);
        if (::fstatat(folder.fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) break;
        if (errno != ENOENT || attempt == 8) ioFailure(fileName, errno);
    }
    if (asNew) {
        if (placed != nullptr) *placed = Placed{p.folder, base, true, {}, {}, own.st_dev, own.st_ino};
    } else {
        if (S_ISLNK(st.st_mode)) {
            temp.discard();
            struct stat target {};
            if (::fstatat(folder.fd, base.c_str(), &target, 0) == 0 && !S_ISREG(target.st_mode) &&
                !S_ISDIR(target.st_mode)) {
                st = target;  // a link to a device, FIFO or socket: in place below
            } else {
                // A link to a file (or to none yet): the file it names is
                // written, and the link stays.
                if (depth >= 16) ioFailure(fileName, ELOOP);
                std::string to;
                const std::string linkPath = folder.path + "/" + base;
                if (char* real = ::realpath(linkPath.c_str(), nullptr)) {
                    // The file at the end of the chain (this also resolves
                    // links such as /proc/self/fd/1 to the file they stand for).
                    to = real;
                    std::free(real);
                } else {
                    std::vector<char> link(4096);
                    const ssize_t n = ::readlinkat(folder.fd, base.c_str(), link.data(), link.size());
                    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) {
                        ioFailure(fileName, n < 0 ? errno : ENAMETOOLONG);
                    }
                    to.assign(link.data(), static_cast<std::size_t>(n));
                    if (to.front() != '/') to = folder.path + "/" + to;
                }
                try {
                    // In a group, what is placed is the file the link names,
                    // so that the group can take it back.
                    writeAt(to, p.bytes, depth + 1, placed);
                } catch (const Error& e) {
                    const std::string what = e.what();
                    if (what.find(fileName) != std::string::npos) throw;
                    throw Error(e.kind(), what + " (through the link " + fileName + ")");
                }
                return;
            }
        }
        if (S_ISDIR(st.st_mode)) ioFailure(fileName, EISDIR);
        if (S_ISREG(st.st_mode)) {
            // A read-only file is refused, as a plain write would refuse
            // it, rather than replaced behind its owner's back.
            if (::faccessat(folder.fd, base.c_str(), W_OK, AT_EACCESS) != 0) ioFailure(fileName, errno);
            if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
                // Only a privileged writer may keep the owner; no error otherwise.
                [[maybe_unused]] const int ignored = ::fchown(temp.fd(), st.st_uid, st.st_gid);
            }
            if (::fchmod(temp.fd(), st.st_mode & 07777) != 0) ioFailure(fileName, errno);
            if (eachFile && ::fsync(temp.fd()) != 0) ioFailure(fileName, errno);
            std::string backup;
            Descriptor backupFd;
            if (placed != nullptr) {
                // Keep the old content under a second, temporary name until
                // the group is in place, locked like every temporary name.
                // A file that another writer replaces meanwhile has no name
                // left to link (ENOENT): its successor is taken.
                for (int attempt = 0;; ++attempt) {
                    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
                    backupFd.fd = ::openat(folder.fd, base.c_str(), O_RDONLY | flags);
                    if (backupFd.fd < 0 && errno == EACCES) backupFd.fd = ::openat(folder.fd, base.c_str(), O_WRONLY | flags);
                    if (backupFd.fd < 0) ioFailure(fileName, errno);
                    lockTemporary(backupFd.fd);  // held by another: that lock keeps it too
                    backup = temporaryName();
                    if (::linkat(folder.fd, base.c_str(), folder.fd, backup.c_str(), 0) == 0) break;
                    if (errno != ENOENT || attempt == 8) ioFailure(fileName, errno);
                    backupFd = Descriptor();
                }
            }
            if (!temp.replace(folder.linking, base)) {
                const int error = errno;
                if (!backup.empty()) ::unlinkat(folder.fd, backup.c_str(), 0);
                if (error == EAGAIN && !temp.named() && depth < 16) {
                    // No way to link an unnamed file here after all: again with a named one.
                    temp.discard();
                    backupFd = Descriptor();
                    writeAt(fileName, p.bytes, depth + 1, placed);
                    return;
                }
                ioFailure(fileName, error);
            }
            if (placed != nullptr) {
                *placed = Placed{p.folder, base, false, backup, std::move(backupFd), own.st_dev, own.st_ino};
            }
        } else {
            temp.discard();
            if (S_ISSOCK(st.st_mode)) cannotWrite(fileName, "it is a socket, which takes no file");
            if (S_ISFIFO(st.st_mode) && refuseFifos_) {
                cannotWrite(
                    fileName,
                    "it is a FIFO, which a batch does not write (a FIFO without a reader would stop it)");
            }
            // A device or FIFO is written in place: replacing it by a
            // regular file would destroy it.
            const int fd = ::openat(folder.fd, base.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) ioFailure(fileName, errno);
            const bool written = writeAll(fd, p.bytes, stop_);
            const int error = errno;
            if (::close(fd) != 0 && written && errno != EINTR) ioFailure(fileName, errno);
            if (!written) ioFailure(fileName, error);
            return;
        }
    }
    temp.close();
    folder.first->written.store(true, std::memory_order_relaxed);
    // Make the new name itself durable; the bytes are already on disk.
    if (eachFile && folder.syncable) ::fsync(folder.fd);
}

void FileWriter::writeTogether(const std::vector<std::pair<std::string, std::string_view>>& files) {
    if (files.size() == 1) {
        write(files[0].first, files[0].second);
        return;
    }
    // Every file's bytes first: a full disk or a file-size limit stops the
    // group before anything is in place.
    std::vector<Pending> pending;
    pending.reserve(files.size());
    for (const auto& [name, bytes] : files) {
        if (name.empty()) cannotWrite("\"\"", "no file name");
        pending.push_back(prepare(name, bytes));
    }
    std::vector<Placed> placed(pending.size());
    std::size_t done = 0;
    try {
        for (; done < pending.size(); ++done) commit(pending[done], 0, &placed[done]);
    } catch (...) {
        // Take back what is in place, newest first.
        while (done-- > 0) {
            const Placed& p = placed[done];
            if (!p.folder) continue;  // written in place or through a link: nothing to take back
            const int dir = p.folder->fd;
            struct stat st {};
            const bool ours = ::fstatat(dir, p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                              st.st_dev == p.device && st.st_ino == p.inode;
            if (p.created && ours) ::unlinkat(dir, p.base.c_str(), 0);
            if (!p.backup.empty()) ::renameat(dir, p.backup.c_str(), dir, p.base.c_str());
        }
        throw;
    }
    for (const Placed& p : placed) {
        if (p.folder && !p.backup.empty()) ::unlinkat(p.folder->fd, p.backup.c_str(), 0);
    }
}

void FileWriter::startWriteBack() {
    if (sync_ != Sync::AtEnd) return;
    std::vector<std::shared_ptr<Folder>> written;
    {
        const std::lock_guard lock(folders_->mutex);
        for (const auto& [device, folder] : folders_->byDevice) {
            if (folder->written.load() && folder->syncable) written.push_back(folder);
        }
    }
    std::set<dev_t> synced;
    for (const std::shared_ptr<Folder>& folder : written) {
        // Errors show again in finish(), which reports them.
        if (synced.insert(folder->device).second) ::syncfs(folder->fd);
    }
}

void FileWriter::finish() {
    if (sync_ != Sync::AtEnd) return;
    std::vector<std::shared_ptr<Folder>> written;
    {
        const std::lock_guard lock(folders_->mutex);
        for (const auto& [device, folder] : folders_->byDevice) {
            if (folder->written.load()) written.push_back(folder);
        }
    }
    std::set<dev_t> synced;
    for (const std::shared_ptr<Folder>& folder : written) {
        if (!synced.insert(folder->device).second) continue;
        int fd = folder->fd;
        if (!folder->syncable) fd = ::openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int result = 0;
        int error = 0;
        if (fd >= 0) {
            result = ::syncfs(fd);
            error = errno;
            if (fd != folder->fd) ::close(fd);
        } else {
            ::sync();  // a folder that may not be read: every file system
        }
        if (result != 0) {
            throwError(ErrorKind::Io, "cannot write the files in " + folder->path +
                                          " to disk: " + std::strerror(error != 0 ? error : EIO));
        }
    }
}

void writeFileAtomically(const std::string& fileName, std::string_view bytes) {
    FileWriter writer(FileWriter::Sync::EachFile);
    writer.write(fileName, bytes);
}

}  // namespace kestrin::runtime
