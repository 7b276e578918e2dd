// SDLMemory (SDLMemory.h): SDL's large blocks from huge-page mappings, each
// recorded with its size, the rest from the C heap.
#include "display/SDLMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/ImageMemory.h"

namespace {

// SDL holds only a few large blocks at a time (a texture's pixels, a window's
// framebuffer); more than this many at once come from the C heap.
constexpr int kMappedBlocks = 16;

struct Mapped {
    void* start;
    size_t bytes;  // as asked for
};

// SDL may allocate on threads of its own; the record is held for a few
// comparisons at a time, so a spin lock does (MinGW's std::mutex needs a
// POSIX thread model).
std::atomic_flag s_busy = ATOMIC_FLAG_INIT;
Mapped s_mapped[kMappedBlocks];

class Hold {
public:
    Hold() {
        while (s_busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Hold() { s_busy.clear(std::memory_order_release); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// A mapping of bytes, recorded; null if there is no mapping to be had or no
// room to record it.
void* Map(size_t bytes) {
    Hold hold;
    for (Mapped& slot : s_mapped) {
        if (slot.start != nullptr) continue;
        void* start = CImageMemory::MapHugeBlock(bytes);
        if (start != nullptr) slot = {start, bytes};
        return start;
    }
    return nullptr;
}

// The recorded size of a mapped block and forgets it (unmapping it if told
// to); 0 for a block of the C heap.
size_t Forget(void* block, bool unmap) {
    Hold hold;
    for (Mapped& slot : s_mapped) {
        if (slot.start != block) continue;
        size_t bytes = slot.bytes;
        if (unmap) CImageMemory::UnmapHugeBlock(block, bytes);
        slot = {};
        return bytes;
    }
    return 0;
}

bool IsLarge(size_t bytes) { return bytes >= CImageMemory::kHugePage; }

}  // namespace

namespace SDLMemory {

void* Malloc(size_t bytes) {
    void* block = IsLarge(bytes) ? Map(bytes) : nullptr;
    return block != nullptr ? block : malloc(bytes);
}

// A fresh mapping reads as zeros already.
void* Calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* block = IsLarge(count * size) ? Map(count * size) : nullptr;
    return block != nullptr ? block : calloc(count, size);
}

void* Realloc(void* block, size_t bytes) {
    if (block == nullptr) return Malloc(bytes);
    {
        Hold hold;
        bool mapped = false;
        for (const Mapped& slot : s_mapped) mapped = mapped || slot.start == block;
        if (!mapped) return realloc(block, bytes);
    }
    void* moved = Malloc(bytes);
    if (moved == nullptr) return nullptr;
    size_t old = Forget(block, false);
    memcpy(moved, block, old < bytes ? old : bytes);
    CImageMemory::UnmapHugeBlock(block, old);
    return moved;
}

void Free(void* block) {
    if (block == nullptr) return;
    if (Forget(block, true) == 0) free(block);
}

}  // namespace SDLMemory
