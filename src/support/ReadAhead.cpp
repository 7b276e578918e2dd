#include "support/ReadAhead.h"

#include <algorithm>
#include <cstring>

uint8_t CReadAhead::s_buffer[kCapacity];

void CReadAhead::Skip(long count) {
    g_BinaryFile.Seek(m_handle, count - long(m_end - m_pos), SEEK_CUR);
    m_pos = m_end = 0;
    Query();
}

void CReadAhead::Rewind(long position) {
    g_BinaryFile.Seek(m_handle, position, SEEK_SET);
    m_pos = m_end = 0;
    Query();
}

void CReadAhead::Query() {
    m_sized = g_BinaryFile.BytesLeft(m_handle, m_fileLeft);
    // The position is only needed to skip or rewind, which a stream of
    // unknown size cannot do anyway.
    m_filePosition = m_sized ? g_BinaryFile.Tell(m_handle) : 0;
}

// Keeps what is still unread at the start of the buffer and reads at least
// the rest of count behind it; from a regular file as much more as fits.
void CReadAhead::Refill(size_t count) {
    size_t kept = m_end - m_pos;
    memmove(s_buffer, s_buffer + m_pos, kept);
    m_pos = 0;
    m_end = kept;
    size_t want = count - kept;
    if (m_sized) want = std::max<size_t>(want, size_t(std::min<uint64_t>(kCapacity - kept, m_fileLeft)));
    g_BinaryFile.Read(m_handle, s_buffer + kept, want);
    m_end += want;
    m_filePosition += long(want);
    m_fileLeft -= std::min<uint64_t>(want, m_fileLeft);
}
