// CByteReader (ByteReader.h): the buffer's refill from the file, and the
// seeks that drop what it holds.
#include "tga/ByteReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/Poison.h"

alignas(4096) uint8_t CByteReader::s_buffer[2 * kCapacity + kSlack];

CByteReader::CByteReader(CBinaryFile::Handle* handle) : m_handle(handle) { Restart(); }

CByteReader::CByteReader(CBinaryFile::Handle* handle, const uint8_t* data, size_t size)
    : m_handle(handle), m_data(data), m_pos(0), m_end(size), m_inMemory(true), m_sized(true),
      m_filePosition(int64_t(size)) {}

void CByteReader::Skip(int64_t count) {
    g_BinaryFile.Seek(m_handle, count - int64_t(m_end - m_pos), SEEK_CUR);
    Restart();
}

void CByteReader::Rewind(int64_t position) {
    g_BinaryFile.Seek(m_handle, position, SEEK_SET);
    Restart();
}

// An empty buffer at the handle's position.
void CByteReader::Restart() {
    m_pos = m_end = kCapacity;
    PoisonOutside(m_pos, m_end);
    m_sized = g_BinaryFile.BytesLeft(m_handle, m_fileLeft);
    // The position is only needed to skip or rewind, which a stream of
    // unknown size cannot do anyway.
    m_filePosition = m_sized ? g_BinaryFile.Tell(m_handle) : 0;
}

// Keeps what is still unread at the end of the buffer's first half and reads
// what count needs after it; from a regular file as much more as fits.
void CByteReader::Refill(size_t count) {
    if (m_inMemory) g_BinaryFile.Fatal("Error while reading file", m_handle);
    // A caller's error, not the file's: the buffer holds no more.
    if (count > kCapacity) abort();
    const size_t kept = m_end - m_pos;  // less than count, so less than kCapacity
    UnpoisonBytes(s_buffer, sizeof s_buffer);
    memmove(s_buffer + kCapacity - kept, s_buffer + m_pos, kept);
    m_pos = kCapacity - kept;
    m_end = kCapacity;
    size_t want = count - kept;
    if (m_sized) want = std::max<size_t>(want, size_t(std::min<uint64_t>(kCapacity, m_fileLeft)));
    g_BinaryFile.Read(m_handle, s_buffer + m_end, want);
    m_end += want;
    m_filePosition += int64_t(want);
    m_fileLeft -= std::min<uint64_t>(want, m_fileLeft);
    PoisonOutside(m_pos, m_end);
}

// In a build with AddressSanitizer, every byte of the buffer but those from
// first to end and the slack after them is poisoned.
void CByteReader::PoisonOutside(size_t first, size_t end) {
    UnpoisonBytes(s_buffer, sizeof s_buffer);
    PoisonBytes(s_buffer, first);
    PoisonBytes(s_buffer + end + kSlack, sizeof s_buffer - (end + kSlack));
}
