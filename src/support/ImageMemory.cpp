// CImageMemory (ImageMemory.h): 2 MiB-aligned huge-page mappings for large
// arrays on Linux, the last freed block kept for the next; elsewhere, and in
// BRINDLO_PLAIN_ALLOC builds, the ordinary heap.
#include "support/ImageMemory.h"

#include <cstdint>
#include <new>

#if defined(__linux__) && !defined(BRINDLO_PLAIN_ALLOC)
#define BRINDLO_HUGE_PAGES 1
#include <sys/mman.h>
#endif

// Defined with the allocator rather than among the subsystems' globals: every
// build of the codec needs it, and it is constant-initialised, so arrays made
// during static initialisation find it ready.
CImageMemory g_ImageMemory;

CColor* CImageMemory::NewImage(uint64_t count) {
    if (count > SIZE_MAX / sizeof(CColor)) return nullptr;
    return static_cast<CColor*>(Allocate(size_t(count) * sizeof(CColor)));
}

void CImageMemory::ReleaseImage(CColor* image) { Release(image); }

#if BRINDLO_HUGE_PAGES

namespace {

constexpr size_t kHugePage = CImageMemory::kHugePage;

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

// A mapping of bytes (a multiple of 2 MiB) that starts on a 2 MiB boundary,
// so that the kernel can back all of it with huge pages.
void* MapAligned(size_t bytes) {
    const size_t over = bytes + kHugePage;
    void* raw = mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = RoundUp(first, kHugePage);
    if (start != first) munmap(raw, start - first);
    const size_t tail = (first + over) - (start + bytes);
    if (tail != 0) munmap(reinterpret_cast<void*>(start + bytes), tail);
    void* block = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
    madvise(block, bytes, MADV_HUGEPAGE);  // only advice: without it, plain pages
#endif
    return block;
}

}  // namespace

void* CImageMemory::MapHugeBlock(size_t bytes) {
    if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
    return MapAligned(RoundUp(bytes, kHugePage));
}

void CImageMemory::UnmapHugeBlock(void* block, size_t bytes) { munmap(block, RoundUp(bytes, kHugePage)); }

void* CImageMemory::Allocate(size_t bytes) {
    if (bytes < kHugePage) return ::operator new[](bytes, std::nothrow);
    Block* slot = nullptr;
    for (Block& live : m_live)
        if (live.start == nullptr) {
            slot = &live;
            break;
        }
    if (slot == nullptr) return ::operator new[](bytes, std::nothrow);
    if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
    const size_t mapped = RoundUp(bytes, kHugePage);

    // The kept block serves if it is large enough without wasting more than
    // it gives; otherwise it goes back before a new mapping is made.
    if (m_spare.start != nullptr && m_spare.bytes >= mapped && m_spare.bytes / 2 <= mapped) {
        *slot = m_spare;
        m_spare = {};
        return slot->start;
    }
    Trim();
    void* start = MapAligned(mapped);
    if (start == nullptr) return nullptr;
    *slot = {start, mapped};
    return start;
}

// The block is kept for the next image only when no other is live: the
// round trip releases an image and asks for one of the same size at once,
// while an image released beside another (the window's framebuffer, which
// holds the picture by then) has no image after it.
void CImageMemory::Release(void* block) {
    if (block == nullptr) return;
    Block* released = nullptr;
    bool others = false;
    for (Block& live : m_live) {
        if (live.start == block) released = &live;
        else others = others || live.start != nullptr;
    }
    if (released == nullptr) {
        ::operator delete[](block);
        return;
    }
    Trim();
    if (others) munmap(released->start, released->bytes);
    else m_spare = *released;
    *released = {};
}

void CImageMemory::Trim() {
    if (m_spare.start == nullptr) return;
    munmap(m_spare.start, m_spare.bytes);
    m_spare = {};
}

#else  // the ordinary heap

void* CImageMemory::Allocate(size_t bytes) { return ::operator new[](bytes, std::nothrow); }
void* CImageMemory::MapHugeBlock(size_t) { return nullptr; }
void CImageMemory::UnmapHugeBlock(void*, size_t) {}
void CImageMemory::Release(void* block) { ::operator delete[](block); }
void CImageMemory::Trim() {}

#endif
