// CReplacingFile on Windows, where every new file has a name from the start.
#include "support/ReplacingFile.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "support/ReplacingFileParts.h"

namespace {

// NUL, CON, COM1 and the like: the full path of a device is "\\.\NAME".
bool IsDevice(const char* path) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    return length >= 4 && length < MAX_PATH && strncmp(full, "\\\\.\\", 4) == 0;
}

}  // namespace

FILE* CReplacingFile::Open(const char* path, const char* mode, Handle& handle) {
    if (IsDevice(path)) return fopen(path, mode);
    DWORD attributes = GetFileAttributesA(path);
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return nullptr;
    int access = strchr(mode, '+') != nullptr ? _O_RDWR : _O_WRONLY;
    int fd = -1;
    char* fresh = nullptr;
    int error = ReplacingFileParts::MakeFresh(path, fresh, [&](const char* name) {
        return int(_sopen_s(&fd, name, _O_CREAT | _O_EXCL | _O_BINARY | access, _SH_DENYNO, _S_IREAD | _S_IWRITE));
    });
    if (error == 0) {
        FILE* file = _fdopen(fd, mode);
        if (file == nullptr) {
            _close(fd);
            remove(fresh);
            delete[] fresh;
            return nullptr;
        }
        handle.target = Handle::Target::Named;
        handle.fresh = fresh;
        return file;
    }
    // No new file can be made in the folder: an existing file is written in place.
    if (exists && error == EACCES) return fopen(path, mode);
    return nullptr;
}

// Virus scanners and indexers open new files for a moment, and an open file
// cannot be replaced: the move is tried again for up to a second while the
// old or the new file is in use.
bool ReplacingFileParts::Replace(FILE* file, const char* path, CReplacingFile::Handle& handle) {
    if (fclose(file) == EOF) return false;
    const int tries = 20;
    const DWORD pause = 50;  // milliseconds
    for (int i = 0;; ++i) {
        if (MoveFileExA(handle.fresh, path, MOVEFILE_REPLACE_EXISTING)) return true;
        DWORD error = GetLastError();
        if (i + 1 == tries || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) return false;
        Sleep(pause);
    }
}
