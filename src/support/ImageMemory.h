// Memory for the program's large arrays of CColor: the image buffers and the
// window's framebuffer, tens of megabytes each.
//
// Fresh memory costs more to touch than to fill: with the default 4 KiB
// pages, the first write to each page is a fault that the kernel answers by
// clearing the page. So on Linux, arrays of 2 MiB and more come from their
// own anonymous mapping, 2 MiB aligned and advised for transparent huge
// pages (512 times fewer faults), and the block freed last is kept for the
// next request of about its size: the round trip frees one image buffer and
// asks for another of the same size right away, which then costs no fault at
// all. Smaller arrays, other systems, and builds that define
// BRINDLO_PLAIN_ALLOC (sanitizers, valgrind, fuzzing: they must see every
// block on the ordinary heap) use the ordinary array allocation.
//
// One thread only, like the rest of the program.
#pragma once

#include <cstddef>

class CImageMemory {
public:
    // A block of at least bytes bytes, or null when there is no memory.
    void* Allocate(size_t bytes);
    // Takes back a block from Allocate (null is ignored).
    void Release(void* block);
    // Returns the kept block to the system.
    void Trim();

private:
    struct Block {
        void* start;
        size_t bytes;  // the mapping's length, a multiple of 2 MiB
    };
    static constexpr int kLiveBlocks = 8;  // more large arrays than that use the ordinary heap

    Block m_live[kLiveBlocks] = {};
    Block m_spare = {};
};

extern CImageMemory g_ImageMemory;
