#include "kestrin/runtime/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "kestrin/core/error.h"

namespace kestrin::runtime {

namespace {

[[noreturn]] void ioFailure(const std::string& fileName, int error) {
    throwError(ErrorKind::Io, "I/O error: cannot write \"" + fileName + "\": " + std::strerror(error));
}

mode_t permissionsFor(const std::string& fileName) {
    struct stat existing {};
    if (::stat(fileName.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        return existing.st_mode & 07777;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

void writeFileAtomically(const std::string& fileName, std::string_view bytes) {
    if (fileName.empty()) ioFailure(fileName, ENOENT);
    // A device, pipe or socket is written in place: replacing it by a
    // regular file would destroy it, and there is nothing to keep intact.
    struct stat existing {};
    if (::stat(fileName.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        const int fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) ioFailure(fileName, errno);
        const bool written = writeAll(fd, bytes);
        const int error = errno;
        if (::close(fd) != 0 && written) ioFailure(fileName, errno);
        if (!written) ioFailure(fileName, error);
        return;
    }
    // A read-only file is refused, as a plain write would refuse it, rather
    // than replaced behind its owner's back.
    if (::access(fileName.c_str(), F_OK) == 0 && ::access(fileName.c_str(), W_OK) != 0) {
        ioFailure(fileName, errno);
    }
    const std::filesystem::path target(fileName);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // The temporary file lives next to the target so that the rename stays
    // within one file system and is atomic.
    std::string pattern = (folder / std::string(".").append(target.filename().string()).append(".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');

    const int fd = ::mkstemp(name.data());
    if (fd < 0) ioFailure(fileName, errno);
    const std::string temporary(name.data());

    const auto fail = [&](int error, bool open) {
        if (open) ::close(fd);
        ::unlink(temporary.c_str());
        ioFailure(fileName, error);
    };
    if (::fchmod(fd, permissionsFor(fileName)) != 0) fail(errno, true);
    if (!writeAll(fd, bytes)) fail(errno, true);
    if (::fsync(fd) != 0) fail(errno, true);
    if (::close(fd) != 0) fail(errno, false);
    if (::rename(temporary.c_str(), fileName.c_str()) != 0) fail(errno, false);

    // Make the rename itself durable; a failure here loses nothing written.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace kestrin::runtime
