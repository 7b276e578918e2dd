#include "support/ReadAhead.h"

#include <algorithm>
#include <cstring>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "support/ImageMemory.h"

uint8_t CReadAhead::s_buffer[2 * kCapacity];

// One read at a time on a thread of its own: Start hands it over, Finish
// waits for it and says how many bytes arrived (fewer at the end of the file
// or on an error, which the caller's checked read then meets again).
class CReadAhead::Worker {
public:
    Worker() : m_thread([this] { Run(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void Start(FILE* file, uint8_t* into, size_t count) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_file = file;
            m_into = into;
            m_count = count;
            m_busy = true;
        }
        m_wake.notify_one();
    }

    size_t Finish() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return !m_busy; });
        return m_got;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_busy || m_quit; });
            if (m_quit) return;
            FILE* file = m_file;
            uint8_t* into = m_into;
            const size_t count = m_count;
            lock.unlock();
            const size_t got = fread(into, 1, count, file);
            lock.lock();
            m_got = got;
            m_busy = false;
            m_done.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;  // work or quit for the thread
    std::condition_variable m_done;  // the read is over
    FILE* m_file = nullptr;
    uint8_t* m_into = nullptr;
    size_t m_count = 0;
    size_t m_got = 0;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;  // last: it starts once every field above is ready
};

CReadAhead::CReadAhead(CBinaryFile::Handle* handle) : m_handle(handle) { Query(); }

CReadAhead::~CReadAhead() {
    // The handle may be closed by now: the worker's end waits for a read
    // under way, and nothing else touches the file.
    m_worker.reset();
    g_ImageMemory.Release(m_aheadBuffers);
}

CBinaryFile::Handle* CReadAhead::Handle() {
    DropReadAhead();
    return m_handle;
}

void CReadAhead::Skip(long count) {
    DropReadAhead();
    g_BinaryFile.Seek(m_handle, count - long(m_end - m_pos), SEEK_CUR);
    m_pos = m_end = kCapacity;
    Query();
}

void CReadAhead::Rewind(long position) {
    DropReadAhead();
    g_BinaryFile.Seek(m_handle, position, SEEK_SET);
    m_pos = m_end = kCapacity;
    Query();
}

void CReadAhead::Query() {
    m_sized = g_BinaryFile.BytesLeft(m_handle, m_fileLeft);
    // The position is only needed to skip or rewind, which a stream of
    // unknown size cannot do anyway.
    m_filePosition = m_sized ? g_BinaryFile.Tell(m_handle) : 0;
}

// Takes over the bytes read ahead, if any, keeps what is still unread just
// before them and reads whatever else count needs; from a regular file as
// much more as fits. Then the next fill is read ahead.
void CReadAhead::Refill(size_t count) {
    const size_t kept = m_end - m_pos;  // less than count, so less than kCapacity
    uint8_t* next = m_buffer;
    size_t got = 0;
    if (m_ahead != 0) {
        got = m_worker->Finish();
        m_ahead = 0;
        next = m_aheadInto;
    }
    memmove(next + kCapacity - kept, m_buffer + m_pos, kept);
    m_buffer = next;
    m_pos = kCapacity - kept;
    m_end = kCapacity + got;
    m_filePosition += long(got);
    m_fileLeft -= std::min<uint64_t>(got, m_fileLeft);

    if (m_end - m_pos < count) {
        size_t want = count - (m_end - m_pos);
        if (m_sized) want = std::max<size_t>(want, size_t(std::min<uint64_t>(kCapacity, m_fileLeft)));
        g_BinaryFile.Read(m_handle, m_buffer + m_end, want);
        m_end += want;
        m_filePosition += long(want);
        m_fileLeft -= std::min<uint64_t>(want, m_fileLeft);
    }
    ReadAheadInBackground();
}

// Starts reading the next fill into the other buffer, from a regular file
// that has more to give. The thread is made once a whole read ahead is left,
// so that a small file never waits for one; without a thread, every fill is
// read when it is needed.
void CReadAhead::ReadAheadInBackground() {
    if (!m_sized || m_fileLeft == 0 || m_threadless) return;
    if (!m_worker) {
        if (m_fileLeft < kAhead) return;
        m_aheadBuffers = static_cast<uint8_t*>(g_ImageMemory.Allocate(2 * kAheadBuffer));
        if (m_aheadBuffers == nullptr) {
            m_threadless = true;
            return;
        }
        try {
            m_worker = std::make_unique<Worker>();
        } catch (const std::exception&) {  // no thread or no memory for one
            m_threadless = true;
            return;
        }
    }
    // The ahead buffer that the caller is not using.
    m_aheadInto = m_buffer == m_aheadBuffers ? m_aheadBuffers + kAheadBuffer : m_aheadBuffers;
    m_ahead = size_t(std::min<uint64_t>(kAhead, m_fileLeft));
    m_worker->Start(m_handle->file, m_aheadInto + kCapacity, m_ahead);
}

// Waits for a read ahead and puts the file back where the caller's view of
// it ends, as if it had never been made.
void CReadAhead::DropReadAhead() {
    if (m_ahead == 0) return;
    const size_t got = m_worker->Finish();
    m_ahead = 0;
    if (got != 0) g_BinaryFile.Seek(m_handle, -long(got), SEEK_CUR);
}
