// Buffered reading ahead over a checked file handle.
//
// Reads the file ahead into a reused buffer, so that small reads (a byte, a
// packet, a row) cost no call of their own. For a regular file it never asks
// for more than the file holds, unless what the caller needs is itself
// missing: then the checked read fails with the file's own "Error while
// reading file". A stream of unknown size (a pipe) is read exactly as far as
// needed, so nothing beyond the data asked for is ever waited for.
//
// The buffer is static: one reader at a time, like the rest of the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/BinaryFile.h"

class CReadAhead {
public:
    // The most that one Take may ask for.
    static constexpr size_t kCapacity = size_t(1) << 19;

    explicit CReadAhead(CBinaryFile::Handle* handle) : m_handle(handle) { Query(); }

    CBinaryFile::Handle* Handle() const { return m_handle; }

    // The next count bytes (count <= kCapacity); valid until the next call.
    const uint8_t* Take(size_t count) {
        if (m_end - m_pos < count) Refill(count);
        const uint8_t* data = s_buffer + m_pos;
        m_pos += count;
        return data;
    }

    // Skips count bytes with a relative seek, which fails on a pipe.
    void Skip(long count);

    // Bytes from here to the end of the file; false when that is unknown.
    bool Remaining(uint64_t& left) const {
        if (!m_sized) return false;
        left = (m_end - m_pos) + m_fileLeft;
        return true;
    }

    // The file offset of the next byte Take would return.
    long Position() const { return m_filePosition - long(m_end - m_pos); }

    // Drops the buffer and continues at an absolute file offset.
    void Rewind(long position);

private:
    void Query();
    void Refill(size_t count);

    static uint8_t s_buffer[kCapacity];

    CBinaryFile::Handle* m_handle;
    size_t m_pos = 0;
    size_t m_end = 0;
    bool m_sized = false;
    uint64_t m_fileLeft = 0;
    long m_filePosition = 0;
};
