// Buffered reading of a TGA file's colour map and pixel data through a
// checked file handle, so that a packet header, a packet or a row costs no
// call of its own.
//
// From a regular file it reads as much as fits, but never more than the file
// holds unless what the caller needs is itself missing: then the checked read
// fails with the file's own "Error while reading file". A stream of unknown
// size (a pipe) is read exactly as far as the caller needs, so that nothing
// after the data asked for is ever waited for. A reader can also run over
// bytes already in memory: a pipe's pixel data, read before the image is made.
//
// The buffer is static: the program decodes one file at a time. The bytes that
// Take and Hold hand out are always followed by kSlack more that may be read
// (and mean nothing), so that a loop may load a few pixels past a short
// packet in fixed-width steps. In a build with AddressSanitizer the bytes
// after those are poisoned: a read past the slack is reported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/BinaryFile.h"

class CByteReader {
public:
    // The most that one Take may ask for: a row of 65535 4-byte pixels, or a
    // colour map of 65535 4-byte entries.
    static constexpr size_t kCapacity = size_t(1) << 18;
    // Readable bytes after the last one taken: eight 4-byte pixels.
    static constexpr size_t kSlack = 32;

    // Reads the file from the handle's position on.
    explicit CByteReader(CBinaryFile::Handle* handle);
    // Reads the size bytes at data, followed by kSlack more, which stay the
    // caller's; the handle only names the file in a failure's line.
    CByteReader(CBinaryFile::Handle* handle, const uint8_t* data, size_t size);
    CByteReader(const CByteReader&) = delete;
    CByteReader& operator=(const CByteReader&) = delete;

    // The file read, for a failure's line and for closing it.
    CBinaryFile::Handle* File() const { return m_handle; }

    // The next count bytes (count <= kCapacity); valid until the next call.
    const uint8_t* Take(size_t count) {
        size_t held = 0;
        const uint8_t* data = Hold(count, held);
        m_pos += count;
        return data;
    }

    // The bytes read and not yet taken, at least count of them (count <=
    // kCapacity; held says how many), without taking them: for a loop that
    // takes several pieces at a time from what is held, and then Advances
    // past what it used. Valid until the next call.
    const uint8_t* Hold(size_t count, size_t& held) {
        if (m_end - m_pos < count) Refill(count);
        held = m_end - m_pos;
        return m_data + m_pos;
    }
    void Advance(size_t count) { m_pos += count; }

    // Bytes from here to the end of the input; false when that is unknown (a
    // pipe).
    bool Remaining(uint64_t& left) const {
        if (!m_sized) return false;
        left = (m_end - m_pos) + m_fileLeft;
        return true;
    }

    // The file offset of the next byte Take returns.
    int64_t Position() const { return m_filePosition - int64_t(m_end - m_pos); }

    // A file reader's seeks: count bytes on from Position() (which fails on
    // a pipe), or to an absolute offset. Both drop what the buffer holds.
    void Skip(int64_t count);
    void Rewind(int64_t position);

private:
    void Restart();
    void Refill(size_t count);
    void PoisonOutside(size_t first, size_t end);

    alignas(4096) static uint8_t s_buffer[2 * kCapacity + kSlack];

    CBinaryFile::Handle* m_handle;
    const uint8_t* m_data = s_buffer;  // m_data[m_pos, m_end) is read but not taken
    size_t m_pos = kCapacity;
    size_t m_end = kCapacity;
    bool m_inMemory = false;
    bool m_sized = false;
    uint64_t m_fileLeft = 0;  // bytes after m_filePosition
    int64_t m_filePosition = 0;  // the file offset just after m_data[m_end - 1]
};
