// The memory functions the program gives SDL (SDL_SetMemoryFunctions), so
// that SDL's own large blocks cost what the program's images cost. SDL takes
// a block as large as the window for its software renderer's texture and
// clears it at once; from the C heap that is a fresh mapping of 4 KiB pages,
// each first write a fault the kernel answers by clearing the page (about
// 4 s a GiB on a virtual machine), inside one call that nothing can
// interrupt. Here, blocks of 2 MiB and more come from huge-page mappings as
// images do (CImageMemory::MapHugeBlock), and everything else, and every
// block where images come from the ordinary heap, from the C heap.
//
// A block SDL allocated before they were given to it (none: CScreen::Init
// gives them before its first SDL call) would still be released right: Free
// and Realloc tell the mappings by their address.
#pragma once

#include <cstddef>

namespace SDLMemory {

void* Malloc(size_t bytes);
void* Calloc(size_t count, size_t size);
void* Realloc(void* block, size_t bytes);
void Free(void* block);

}  // namespace SDLMemory
