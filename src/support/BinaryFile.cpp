#include "support/BinaryFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define BRINDLO_FILENO _fileno
#define BRINDLO_GETPID _getpid
// MinGW's struct stat holds a 32-bit st_size, which wraps silently for a file
// of 2 GiB or more; the 64-bit variant has the real size.
using FileStatus = struct _stat64;
#define BRINDLO_FSTAT _fstat64
#else
#include <fcntl.h>
#include <unistd.h>
#define BRINDLO_FILENO fileno
#define BRINDLO_GETPID getpid
using FileStatus = struct stat;
#define BRINDLO_FSTAT fstat
#endif

static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE 754 binary32 and binary64 expected");

void CBinaryFile::Fatal(const char* message, const char* path) {
    printf("%s : %s\n", path, message);
    exit(1);
}

static bool IsFolder(FILE* file) {
    FileStatus info;
    return BRINDLO_FSTAT(BRINDLO_FILENO(file), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

using Target = CBinaryFile::Handle::Target;

constexpr int kNameTries = 100;  // fresh names tried before giving up (each one taken already)

// A name for a new file beside path: "<path>.XXXXXX.tmp" with six random
// letters and digits, so that it lies in the same folder and renaming it over
// path is atomic. Null when out of memory. The names need not be unguessable
// (they are made with O_EXCL, and a name taken is tried again), only unlikely
// to meet those of another copy of the program.
char* FreshName(const char* path) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t state = 0;
    if (state == 0) {
        state = uint64_t(time(nullptr)) ^ (uint64_t(clock()) << 20) ^ (uint64_t(BRINDLO_GETPID()) << 40) ^
                uint64_t(reinterpret_cast<uintptr_t>(&state));
    }
    static const char kTail[] = ".tmp";
    const size_t letters = 6;
    size_t length = strlen(path);
    char* name = new (std::nothrow) char[length + 1 + letters + sizeof kTail];
    if (name == nullptr) return nullptr;
    memcpy(name, path, length);
    name[length] = '.';
    for (size_t i = 0; i < letters; ++i) {
        // splitmix64: every step a well-mixed 64-bit value
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        name[length + 1 + i] = kLetters[z % (sizeof kLetters - 1)];
    }
    memcpy(name + length + 1 + letters, kTail, sizeof kTail);
    return name;
}

#if defined(_WIN32)

// NUL, CON, COM1 and the like: the full path of a device is "\\.\NAME".
bool IsDevice(const char* path) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    return length >= 4 && length < MAX_PATH && strncmp(full, "\\\\.\\", 4) == 0;
}

// Opens a new file for a write mode, or the file itself where it is written
// in place; null when neither can be opened. Fills in the handle's target and
// fresh name.
FILE* OpenForWriting(const char* path, const char* mode, CBinaryFile::Handle& handle) {
    if (IsDevice(path)) return fopen(path, mode);
    DWORD attributes = GetFileAttributesA(path);
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return nullptr;
    int access = strchr(mode, '+') != nullptr ? _O_RDWR : _O_WRONLY;
    errno_t error = EEXIST;
    for (int i = 0; i < kNameTries && error == EEXIST; ++i) {
        char* fresh = FreshName(path);
        if (fresh == nullptr) return nullptr;
        int fd = -1;
        error = _sopen_s(&fd, fresh, _O_CREAT | _O_EXCL | _O_BINARY | access, _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (error == 0) {
            FILE* file = _fdopen(fd, mode);
            if (file == nullptr) {
                _close(fd);
                remove(fresh);
                delete[] fresh;
                return nullptr;
            }
            handle.target = Target::Named;
            handle.fresh = fresh;
            return file;
        }
        delete[] fresh;
    }
    // No new file can be made in the folder: an existing file is written in place.
    if (exists && error == EACCES) return fopen(path, mode);
    return nullptr;
}

// Renames the closed new file over the old one. Virus scanners and indexers
// open new files for a moment, and an open file cannot be replaced: the move
// is tried again for up to a second while the old or the new file is in use.
bool Replace(const char* fresh, const char* path) {
    const int tries = 20;
    const DWORD pause = 50;  // milliseconds
    for (int i = 0;; ++i) {
        if (MoveFileExA(fresh, path, MOVEFILE_REPLACE_EXISTING)) return true;
        DWORD error = GetLastError();
        if (i + 1 == tries || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) return false;
        Sleep(pause);
    }
}

#else

// Makes a file with a fresh name beside path; its descriptor, or -1 with
// errno set. The mode 0666 is narrowed by the umask as for any new file.
int OpenNamed(const char* path, int access, char*& fresh) {
    for (int i = 0; i < kNameTries; ++i) {
        fresh = FreshName(path);
        if (fresh == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        int fd = open(fresh, O_CREAT | O_EXCL | access | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        int error = errno;
        delete[] fresh;
        fresh = nullptr;
        errno = error;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// /proc/self/fd/N, the name through which an unnamed file is linked into
// its folder.
struct ProcFdPath {
    explicit ProcFdPath(int fd) { snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
    char text[32];
};

// An unnamed file in path's folder (O_TMPFILE); -1 with errno set. Only where
// /proc shows the descriptor, since Close links the file through it: linkat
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

// Opens a new file for a write mode, or the file itself where it is written
// in place; null with errno set when neither can be opened. Fills in the
// handle's target and fresh name. What is at path is learnt with lstat, so
// that an existing file (a pipe above all) is never opened to find out.
FILE* OpenForWriting(const char* path, const char* mode, CBinaryFile::Handle& handle) {
    struct stat info;
    bool exists = lstat(path, &info) == 0;
    if (!exists && errno != ENOENT) return fopen(path, mode);  // a folder on the way not searchable: as always
    bool regular = exists && S_ISREG(info.st_mode);
    if (exists && S_ISDIR(info.st_mode)) return nullptr;
    if (regular && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return nullptr;
    // Devices are written in place; links and pipes are replaced by a file.
    if (exists && !regular && !S_ISLNK(info.st_mode) && !S_ISFIFO(info.st_mode)) return fopen(path, mode);

    int access = strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY;
    Target target = Target::Unnamed;
    char* fresh = nullptr;
    int fd = OpenUnnamed(path, access);
    // Older kernels and some filesystems refuse O_TMPFILE, with one of these.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        target = Target::Named;
        fd = OpenNamed(path, access, fresh);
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

// Gives an unnamed file a fresh name in its folder; false when it cannot.
bool LinkUnnamed(CBinaryFile::Handle* handle) {
    ProcFdPath source(fileno(handle->file));
    for (int i = 0; i < kNameTries; ++i) {
        handle->fresh = FreshName(handle->path);
        if (handle->fresh == nullptr) return false;
        if (linkat(AT_FDCWD, source.text, AT_FDCWD, handle->fresh, AT_SYMLINK_FOLLOW) == 0) return true;
        int error = errno;
        delete[] handle->fresh;
        handle->fresh = nullptr;
        if (error != EEXIST) return false;
    }
    return false;
}

bool Replace(const char* fresh, const char* path) { return rename(fresh, path) == 0; }

#endif

}  // namespace

CBinaryFile::Handle* CBinaryFile::Open(const char* path, const char* mode) {
    Handle opened{nullptr, nullptr};
    opened.file = mode[0] == 'w' ? OpenForWriting(path, mode, opened) : fopen(path, mode);
    // Windows refuses to open a folder as a stream, while Linux opens it for
    // reading and fails at the first read; it is an open failure on both.
    if (opened.file != nullptr && IsFolder(opened.file)) {
        fclose(opened.file);
        opened.file = nullptr;
    }
    if (opened.file == nullptr) Fatal("Error while opening file", path);
    Handle* handle = new Handle(opened);
    size_t length = strlen(path) + 1;
    handle->path = new (std::nothrow) char[length];
    if (handle->path == nullptr) {
        if (handle->fresh != nullptr) remove(handle->fresh);
        Fatal("Error while opening file", path);
    }
    memcpy(handle->path, path, length);
    return handle;
}

void CBinaryFile::Close(Handle* handle) {
    if (handle->target == Target::InPlace) {
        if (fclose(handle->file) == EOF) Fatal("Error while closing file", handle->path);
    } else if (handle->discard) {
        // After a failed write, seek or tell: the new file goes, the old one
        // stays. A failed fclose here is not reported; the bytes it could not
        // write are being thrown away, and Fatal has printed the failure.
        fclose(handle->file);
        if (handle->fresh != nullptr) remove(handle->fresh);
    } else {
#if !defined(_WIN32)
        // An unnamed file is linked while its descriptor is still open, so
        // its bytes must all be there first.
        if (handle->target == Target::Unnamed && (fflush(handle->file) != 0 || !LinkUnnamed(handle)))
            Fatal("Error while closing file", handle->path);
#endif
        if (fclose(handle->file) == EOF || !Replace(handle->fresh, handle->path)) {
            remove(handle->fresh);
            Fatal("Error while closing file", handle->path);
        }
    }
    delete[] handle->fresh;
    delete[] handle->path;
    delete handle;
}

void CBinaryFile::Fatal(const char* message, Handle* handle) {
    printf("%s : %s\n", handle->path, message);
    handle->discard = true;
    Close(handle);
    exit(1);
}

void CBinaryFile::Seek(Handle* handle, long offset, int whence) {
    if (fseek(handle->file, offset, whence) != 0) Fatal("Error while seeking file", handle);
}

long CBinaryFile::Tell(Handle* handle) {
    long position = ftell(handle->file);
    if (position == -1) Fatal("Error while telling file", handle);
    return position;
}

// A transfer of 0 bytes succeeds without touching the buffer, which may then
// be null (the C library does not allow a null buffer even for 0 bytes).
size_t CBinaryFile::Read(Handle* handle, void* buffer, size_t count) {
    if (count == 0) return 0;
    if (fread(buffer, 1, count, handle->file) != count) Fatal("Error while reading file", handle);
    return count;
}

size_t CBinaryFile::Write(Handle* handle, const void* data, size_t count) {
    if (count == 0) return 0;
    if (fwrite(data, 1, count, handle->file) != count) Fatal("Error while writing file", handle);
    return count;
}

bool CBinaryFile::BytesLeft(Handle* handle, uint64_t& left) {
    FileStatus info;
    if (BRINDLO_FSTAT(BRINDLO_FILENO(handle->file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
#if defined(_WIN32)
    long long position = _ftelli64(handle->file);
#else
    off_t position = ftello(handle->file);
#endif
    if (position < 0) return false;
    uint64_t size = uint64_t(info.st_size);
    left = size > uint64_t(position) ? size - uint64_t(position) : 0;
    return true;
}

template <class T> T CBinaryFile::ReadValue(Handle* handle) {
    T value;
    Read(handle, &value, sizeof value);
    return value;
}

template <class T> void CBinaryFile::WriteValue(Handle* handle, T value) {
    Write(handle, &value, sizeof value);
}

uint8_t CBinaryFile::ReadUInt8(Handle* h) { return ReadValue<uint8_t>(h); }
int8_t CBinaryFile::ReadInt8(Handle* h) { return ReadValue<int8_t>(h); }
uint16_t CBinaryFile::ReadUInt16(Handle* h) { return ReadValue<uint16_t>(h); }
int16_t CBinaryFile::ReadInt16(Handle* h) { return ReadValue<int16_t>(h); }
uint32_t CBinaryFile::ReadUInt32(Handle* h) { return ReadValue<uint32_t>(h); }
int32_t CBinaryFile::ReadInt32(Handle* h) { return ReadValue<int32_t>(h); }
uint64_t CBinaryFile::ReadUInt64(Handle* h) { return ReadValue<uint64_t>(h); }
int64_t CBinaryFile::ReadInt64(Handle* h) { return ReadValue<int64_t>(h); }
float CBinaryFile::ReadFloat(Handle* h) { return ReadValue<float>(h); }
double CBinaryFile::ReadDouble(Handle* h) { return ReadValue<double>(h); }

void CBinaryFile::WriteUInt8(Handle* h, uint8_t v) { WriteValue(h, v); }
void CBinaryFile::WriteInt8(Handle* h, int8_t v) { WriteValue(h, v); }
void CBinaryFile::WriteUInt16(Handle* h, uint16_t v) { WriteValue(h, v); }
void CBinaryFile::WriteInt16(Handle* h, int16_t v) { WriteValue(h, v); }
void CBinaryFile::WriteUInt32(Handle* h, uint32_t v) { WriteValue(h, v); }
void CBinaryFile::WriteInt32(Handle* h, int32_t v) { WriteValue(h, v); }
void CBinaryFile::WriteUInt64(Handle* h, uint64_t v) { WriteValue(h, v); }
void CBinaryFile::WriteInt64(Handle* h, int64_t v) { WriteValue(h, v); }
void CBinaryFile::WriteFloat(Handle* h, float v) { WriteValue(h, v); }
void CBinaryFile::WriteDouble(Handle* h, double v) { WriteValue(h, v); }
