// Preloaded into the program under test (LD_PRELOAD): its file system
// answers EOPNOTSUPP to O_TMPFILE, as some file systems do, so that files
// are written through named temporary files.  Each refusal is noted in the
// file KESTRIN_NO_TMPFILE_LOG names, so that a test can tell the shim was
// in the way.  Everything else goes to the system as it is.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

int refuse() {
    if (const char* log = std::getenv("KESTRIN_NO_TMPFILE_LOG")) {
        const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        if (fd >= 0) {
            [[maybe_unused]] const long n = ::syscall(SYS_write, fd, "O_TMPFILE refused\n", 18);
            ::syscall(SYS_close, fd);
        }
    }
    errno = EOPNOTSUPP;
    return -1;
}

int openAt(int folder, const char* name, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) return refuse();
    return static_cast<int>(::syscall(SYS_openat, folder, name, flags, mode));
}

}  // namespace

// The mode argument is there when O_CREAT or O_TMPFILE is given.
#define KESTRIN_MODE_ARGUMENT(flags)                                \
    mode_t mode = 0;                                                \
    if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) { \
        va_list rest;                                               \
        va_start(rest, flags);                                      \
        mode = static_cast<mode_t>(va_arg(rest, unsigned int));     \
        va_end(rest);                                               \
    }

extern "C" {

int openat(int folder, const char* name, int flags, ...) {
    KESTRIN_MODE_ARGUMENT(flags)
    return openAt(folder, name, flags, mode);
}

int openat64(int folder, const char* name, int flags, ...) {
    KESTRIN_MODE_ARGUMENT(flags)
    return openAt(folder, name, flags, mode);
}

int open(const char* name, int flags, ...) {
    KESTRIN_MODE_ARGUMENT(flags)
    return openAt(AT_FDCWD, name, flags, mode);
}

int open64(const char* name, int flags, ...) {
    KESTRIN_MODE_ARGUMENT(flags)
    return openAt(AT_FDCWD, name, flags, mode);
}

}  // extern "C"
