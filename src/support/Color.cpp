// CColor's array allocation and release, through CImageMemory
// (ImageMemory.h).
#include "support/Color.h"

#include "support/ImageMemory.h"

// A throwing new expression constructs its pixels without a null check, so Allocate's null must
// become an exception here.
void* CColor::operator new[](size_t bytes) {
    void* block = g_ImageMemory.Allocate(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* CColor::operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    return g_ImageMemory.Allocate(bytes);
}

void CColor::operator delete[](void* block) noexcept { g_ImageMemory.Release(block); }

// Called only when a constructor throws inside a nothrow array new; a delete[] expression uses the
// form above.
void CColor::operator delete[](void* block, const std::nothrow_t&) noexcept { g_ImageMemory.Release(block); }
