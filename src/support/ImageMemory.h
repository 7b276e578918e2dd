// Memory for the program's images: the decoded image buffers and the
// window's framebuffer, tens of megabytes each. An image is made by NewImage
// and released by ReleaseImage, never by array new and delete: its pixels are
// left for the caller to write (the decoder writes every one, some more than
// once), which spares a pass over fresh memory. CColor is trivially copyable and
// destructible, so its values live in this memory once written.
//
// Fresh memory costs more to touch than to fill: with the default 4 KiB
// pages, the first write to each page is a fault that the kernel answers by
// clearing the page. So on Linux, arrays of 2 MiB and more come from their
// own anonymous mapping, 2 MiB aligned and advised for transparent huge
// pages (512 times fewer faults), and a block freed while no other is live
// is kept for the next request of about its size: the round trip frees one
// image buffer and asks for another of the same size right away, which then
// costs no fault at all; the image released beside the window's framebuffer
// goes back to the system at once. Smaller images, other systems, and builds that define
// BRINDLO_PLAIN_ALLOC (sanitizers, valgrind, fuzzing: they must see every
// block on the ordinary heap) use the ordinary heap, where an image is a
// block of exactly its pixels: AddressSanitizer reports a write past its
// last place.
//
// One thread only, like the rest of the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/Color.h"

class CImageMemory {
public:
    // An image of count pixels, their values unwritten, or null when there
    // is no memory for it.
    CColor* NewImage(uint64_t count);
    // Takes back an image from NewImage (null is ignored).
    void ReleaseImage(CColor* image);
    // Returns the kept block to the system (for measurements that want each
    // image to start from fresh memory).
    void Trim();

    // The mapping under a large image, for other large blocks (SDL's): bytes
    // (at least 2 MiB) rounded up to 2 MiB, 2 MiB-aligned, advised for huge
    // pages, reading as zeros; null where there is none, and always where
    // images come from the ordinary heap. UnmapHugeBlock takes it back with
    // the same bytes.
    static void* MapHugeBlock(size_t bytes);
    static void UnmapHugeBlock(void* block, size_t bytes);
    static constexpr size_t kHugePage = size_t(2) << 20;

private:
    void* Allocate(size_t bytes);
    void Release(void* block);

    struct Block {
        void* start;
        size_t bytes;  // the mapping's length, a multiple of 2 MiB
    };
    static constexpr int kLiveBlocks = 8;  // more large arrays than that use the ordinary heap

    // Unused where the ordinary heap serves every request.
    [[maybe_unused]] Block m_live[kLiveBlocks] = {};
    [[maybe_unused]] Block m_spare = {};
};

extern CImageMemory g_ImageMemory;
