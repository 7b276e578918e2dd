// CReplacingFile on Linux and other POSIX systems.
#include "support/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/ReplacingFileParts.h"

namespace {

using Target = CReplacingFile::Handle::Target;

// /proc/self/fd/N, the name through which an unnamed file is linked into
// its folder.
struct ProcFdPath {
    explicit ProcFdPath(int fd) { snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
    char text[32];
};

// An unnamed file in path's folder (O_TMPFILE); -1 with errno set. Only where
// /proc shows the descriptor, since Commit links the file through it: linkat
// with AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH before Linux 6.10.
int OpenUnnamed(const char* path, int access) {
    const char* slash = strrchr(path, '/');
    std::string folder = slash == nullptr ? std::string(".") : std::string(path, size_t(slash - path) + 1);
    int fd = open(folder.c_str(), O_TMPFILE | access | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat info;
    if (lstat(ProcFdPath(fd).text, &info) != 0) {
        close(fd);
        errno = EOPNOTSUPP;  // as where O_TMPFILE is not supported: a named file instead
        return -1;
    }
    return fd;
}

}  // namespace

// What is at path is learnt with lstat, so that an existing file (a pipe
// above all) is never opened to find out. The new file's mode is 0666
// narrowed by the umask, as for any new file.
FILE* CReplacingFile::Open(const char* path, const char* mode, Handle& handle) {
    struct stat info;
    bool exists = lstat(path, &info) == 0;
    // A folder on the way that cannot be searched: fopen meets the same error.
    if (!exists && errno != ENOENT) return fopen(path, mode);
    bool regular = exists && S_ISREG(info.st_mode);
    if (exists && S_ISDIR(info.st_mode)) return nullptr;
    if (regular && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return nullptr;
    // Devices are written in place; links and pipes are replaced by a file.
    if (exists && !regular && !S_ISLNK(info.st_mode) && !S_ISFIFO(info.st_mode)) return fopen(path, mode);

    int access = strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY;
    Target target = Target::Unnamed;
    char* fresh = nullptr;
    const bool namedOnly = ReplacingFileParts::NamedOnly();
    int fd = namedOnly ? -1 : OpenUnnamed(path, access);
    // Older kernels and some filesystems refuse O_TMPFILE, with one of these.
    if (namedOnly || (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))) {
        target = Target::Named;
        int error = ReplacingFileParts::MakeFresh(path, fresh, [&](const char* name) {
            fd = open(name, O_CREAT | O_EXCL | access | O_CLOEXEC, 0666);
            return fd >= 0 ? 0 : errno;
        });
        if (error != 0) errno = error;
    }
    if (fd < 0) {
        // No new file can be made in the folder: an existing file is written in place.
        if (regular && (errno == EACCES || errno == EPERM || errno == EROFS)) return fopen(path, mode);
        return nullptr;
    }
    FILE* file = fdopen(fd, mode);
    if (file == nullptr) {
        close(fd);
        if (fresh != nullptr) unlink(fresh);
        delete[] fresh;
        return nullptr;
    }
    handle.target = target;
    handle.fresh = fresh;
    return file;
}

// An unnamed file takes a fresh name while its descriptor is still open;
// fclose writes out what the stream still holds before the rename.
bool ReplacingFileParts::Replace(FILE* file, const char* path, CReplacingFile::Handle& handle) {
    bool named = handle.target == Target::Named;
    if (!named) {
        ProcFdPath source(fileno(file));
        named = MakeFresh(path, handle.fresh, [&](const char* name) {
                    return linkat(AT_FDCWD, source.text, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
                }) == 0;
    }
    bool closed = fclose(file) != EOF;
    return named && closed && rename(handle.fresh, path) == 0;
}
