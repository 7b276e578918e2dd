// Buffered reading ahead over a checked file handle.
//
// Reads the file ahead into reused buffers, so that small reads (a byte, a
// packet, a row) cost no call of their own. For a regular file it never asks
// for more than the file holds, unless what the caller needs is itself
// missing: then the checked read fails with the file's own "Error while
// reading file". A stream of unknown size (a pipe) is read exactly as far as
// needed, so nothing beyond the data asked for is ever waited for.
//
// From a regular file larger than one fill, the next fill is read by a
// worker thread into the other of two buffers while the caller uses the
// current one, so that reading and decoding overlap. The worker reports
// nothing: what it did not get is read again through the checked read, on
// the caller's thread, which fails as it always did. Handle() waits for the
// worker and gives the handle back at Position(), so nothing else ever uses
// the file while the worker does.
//
// The buffers are static: one reader at a time, like the rest of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/BinaryFile.h"

class CReadAhead {
public:
    // The most that one Take may ask for.
    static constexpr size_t kCapacity = size_t(1) << 19;

    explicit CReadAhead(CBinaryFile::Handle* handle);
    ~CReadAhead();
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    // The file's handle, positioned at Position(), for a failure's message or
    // for closing the file.
    CBinaryFile::Handle* Handle();

    // The next count bytes (count <= kCapacity); valid until the next call.
    const uint8_t* Take(size_t count) {
        if (m_end - m_pos < count) Refill(count);
        const uint8_t* data = m_buffer + m_pos;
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
    class Worker;

    void Query();
    void Refill(size_t count);
    void ReadAheadInBackground();
    void DropReadAhead();

    // What the worker reads at a time: larger than a fill on the caller's
    // thread, since every hand-over between the threads costs a wake-up.
    static constexpr size_t kAhead = size_t(4) * kCapacity;
    // A buffer holds the bytes of a fill behind room for the kCapacity - 1
    // bytes at most that a refill keeps from before.
    static constexpr size_t kAheadBuffer = kCapacity + kAhead;

    // Fills on the caller's thread.
    static uint8_t s_buffer[2 * kCapacity];

    CBinaryFile::Handle* m_handle;
    uint8_t* m_buffer = s_buffer;
    // The two buffers that the worker fills in turn, made with the worker
    // and released with the reader: from the image allocator, whose huge
    // pages cost far fewer faults than megabytes of fresh small pages.
    uint8_t* m_aheadBuffers = nullptr;
    uint8_t* m_aheadInto = nullptr;  // the one that the worker fills
    size_t m_pos = kCapacity;  // m_buffer[m_pos, m_end) is read but not taken
    size_t m_end = kCapacity;
    bool m_sized = false;
    uint64_t m_fileLeft = 0;    // bytes after m_filePosition, read ahead or not
    long m_filePosition = 0;    // the file offset just after m_buffer[m_end - 1]
    size_t m_ahead = 0;         // bytes the worker was asked for, 0 when idle
    bool m_threadless = false;  // no thread could be made: every fill on the caller's
    std::unique_ptr<Worker> m_worker;
};
