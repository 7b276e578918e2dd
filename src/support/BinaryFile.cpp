/*
 * Reads and writes binary files through a handle, and ends the process with a printed line and
 * status 1 when an operation fails, so callers need no error checks for these. Open yields a
 * handle that Close frees; between the two, the typed reads and writes funnel through Read and
 * Write, which move whole counts of bytes or fail. A file opened for writing goes through
 * CReplacingFile, and the discard flag in the handle decides whether Close commits or abandons it.
 * BytesLeft is the exception to the error rule: it reports failure by its result.
 */
#include "support/BinaryFile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(_WIN32)
// The plain fseek and ftell work in long, which has 32 bits on Windows, so offsets from 2 GiB up
// need these variants.
#define BRINDLO_FILENO _fileno
#define BRINDLO_FSEEK _fseeki64
#define BRINDLO_FTELL _ftelli64
// MinGW's struct stat holds a 32-bit st_size, which wraps silently for a file
// of 2 GiB or more; the 64-bit variant has the real size.
using FileStatus = struct _stat64;
#define BRINDLO_FSTAT _fstat64
#else
#define BRINDLO_FILENO fileno
#define BRINDLO_FSEEK fseeko
#define BRINDLO_FTELL ftello
static_assert(sizeof(off_t) == 8, "64-bit file offsets expected (define _FILE_OFFSET_BITS=64)");
using FileStatus = struct stat;
#define BRINDLO_FSTAT fstat
#endif

// Values are transferred as their bytes in memory, so these sizes are also the field widths in the
// file.
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE 754 binary32 and binary64 expected");

// For failures with no usable handle, or met while closing one; it closes nothing itself.
void CBinaryFile::Fatal(const char* message, const char* path) {
    printf("%s : %s\n", path, message);
    exit(1);
}

static bool IsFolder(FILE* file) {
    FileStatus info;
    return BRINDLO_FSTAT(BRINDLO_FILENO(file), &info) == 0 && S_ISDIR(info.st_mode);
}

CBinaryFile::Handle* CBinaryFile::Open(const char* path, const char* mode) {
    Handle opened{nullptr, nullptr};
    // Only a mode starting with 'w' is a replacement: "wb" goes to CReplacingFile, while "rb" or
    // "ab" opens the path directly and leaves replacing null.
    opened.file = mode[0] == 'w' ? CReplacingFile::Open(path, mode, opened.replacing) : fopen(path, mode);
    // Windows refuses to open a folder as a stream, while Linux opens it for
    // reading and fails at the first read; it is an open failure on both.
    if (opened.file != nullptr && IsFolder(opened.file)) {
        fclose(opened.file);
        opened.file = nullptr;
    }
    if (opened.file == nullptr) Fatal("Error while opening file", path);
    Handle* handle = new Handle(opened);
    size_t length = strlen(path) + 1;
    // The handle keeps its own copy of the path, terminator included, because Close and later
    // error lines need it after the caller's string may be gone.
    handle->path = new (std::nothrow) char[length];
    if (handle->path == nullptr) {
        CReplacingFile::Abandon(handle->file, handle->replacing);
        Fatal("Error while opening file", path);
    }
    memcpy(handle->path, path, length);
    return handle;
}

void CBinaryFile::Close(Handle* handle) {
    // After a failed write, seek or tell a new file goes and the old one
    // stays; Fatal has printed the failure.
    bool closed = handle->discard ? CReplacingFile::Abandon(handle->file, handle->replacing)
                                  : CReplacingFile::Commit(handle->file, handle->path, handle->replacing);
    // The path is freed only after this check, which may still print it. This Fatal takes a path,
    // not a handle, so it cannot call Close again.
    if (!closed) Fatal("Error while closing file", handle->path);
    delete[] handle->path;
    delete handle;
}

void CBinaryFile::Fatal(const char* message, Handle* handle) {
    printf("%s : %s\n", handle->path, message);
    // Must be set before Close, which would otherwise commit a half-written file.
    handle->discard = true;
    Close(handle);
    exit(1);
}

void CBinaryFile::Seek(Handle* handle, int64_t offset, int whence) {
    if (BRINDLO_FSEEK(handle->file, offset, whence) != 0) Fatal("Error while seeking file", handle);
}

int64_t CBinaryFile::Tell(Handle* handle) {
    const int64_t position = BRINDLO_FTELL(handle->file);
    if (position == -1) Fatal("Error while telling file", handle);
    return position;
}

// A transfer of 0 bytes succeeds without touching the buffer, which may then
// be null (the C library does not allow a null buffer even for 0 bytes).
size_t CBinaryFile::Read(Handle* handle, void* buffer, size_t count) {
    if (count == 0) return 0;
    // A short read is fatal even at the end of the file, so a caller unsure of the length asks
    // BytesLeft first.
    if (fread(buffer, 1, count, handle->file) != count) Fatal("Error while reading file", handle);
    return count;
}

size_t CBinaryFile::Write(Handle* handle, const void* data, size_t count) {
    if (count == 0) return 0;
    if (fwrite(data, 1, count, handle->file) != count) Fatal("Error while writing file", handle);
    return count;
}

// Returns false, leaving left unset, for anything but a regular file, such as a pipe. With 100
// bytes and position 40, left is 60; at position 120 it is 0, since the unsigned subtraction would
// wrap.
bool CBinaryFile::BytesLeft(Handle* handle, uint64_t& left) {
    FileStatus info;
    if (BRINDLO_FSTAT(BRINDLO_FILENO(handle->file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int64_t position = BRINDLO_FTELL(handle->file);
    if (position < 0) return false;
    uint64_t size = uint64_t(info.st_size);
    left = size > uint64_t(position) ? size - uint64_t(position) : 0;
    return true;
}

// Takes the bytes in the machine's own order, without conversion: 01 02 00 00 read as uint32_t
// gives 513 on a little-endian machine.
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

// T is deduced from the parameter's type, which therefore fixes the bytes written: two for
// WriteUInt16, whatever integer type the caller passed.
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
