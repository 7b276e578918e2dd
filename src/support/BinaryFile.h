// Checked binary file access over the C library's buffered streams.
//
// Every operation either does exactly what was asked or prints one line
// "<path> : <message>" to standard output and ends the process with status 1,
// closing the file first where one is open. Callers therefore contain no error
// handling for file access. Values are transferred as they lie in memory,
// which on the little-endian processors we target is also TGA's byte order.
//
// A file opened for writing (a mode beginning with 'w') is written through
// CReplacingFile: as a new file that takes the name only at Close, and is
// thrown away after a failure, so the earlier file stays whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "support/ReplacingFile.h"

class CBinaryFile {
public:
    struct Handle {
        FILE* file;
        char* path;  // private copy of the path given to Open
        CReplacingFile::Handle replacing = {};  // where written bytes go until Close
        bool discard = false;  // set by Fatal: Close throws the new file away
    };

    [[noreturn]] void Fatal(const char* message, const char* path);
    Handle* Open(const char* path, const char* mode);
    void Close(Handle* handle);
    [[noreturn]] void Fatal(const char* message, Handle* handle);
    // Offsets are 64-bit on every system, so that files past 2 GiB seek and
    // tell where the C library's long is 32 bits (Windows).
    void Seek(Handle* handle, int64_t offset, int whence);
    int64_t Tell(Handle* handle);

    size_t Read(Handle* handle, void* buffer, size_t count);
    uint8_t ReadUInt8(Handle* handle);
    int8_t ReadInt8(Handle* handle);
    uint16_t ReadUInt16(Handle* handle);
    int16_t ReadInt16(Handle* handle);
    uint32_t ReadUInt32(Handle* handle);
    int32_t ReadInt32(Handle* handle);
    uint64_t ReadUInt64(Handle* handle);
    int64_t ReadInt64(Handle* handle);
    float ReadFloat(Handle* handle);
    double ReadDouble(Handle* handle);

    size_t Write(Handle* handle, const void* data, size_t count);
    void WriteUInt8(Handle* handle, uint8_t value);
    void WriteInt8(Handle* handle, int8_t value);
    void WriteUInt16(Handle* handle, uint16_t value);
    void WriteInt16(Handle* handle, int16_t value);
    void WriteUInt32(Handle* handle, uint32_t value);
    void WriteInt32(Handle* handle, int32_t value);
    void WriteUInt64(Handle* handle, uint64_t value);
    void WriteInt64(Handle* handle, int64_t value);
    void WriteFloat(Handle* handle, float value);
    void WriteDouble(Handle* handle, double value);

    // Bytes between the stream's position and the end of a regular file
    // (0 when positioned past the end). Prints nothing: returns false when the
    // stream is not a regular file or its position is unknown (a pipe).
    bool BytesLeft(Handle* handle, uint64_t& left);

private:
    template <class T> T ReadValue(Handle* handle);
    template <class T> void WriteValue(Handle* handle, T value);
};

extern CBinaryFile g_BinaryFile;
