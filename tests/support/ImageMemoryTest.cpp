// Image memory: arrays of CColor made by array new are default-constructed
// (opaque black), and on Linux large images from CImageMemory come from 2
// MiB-aligned memory that is reused once released.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/Color.h"
#include "support/ImageMemory.h"

namespace {

constexpr size_t kLarge = size_t(3) << 20;  // 12 MiB of pixels: the large path

bool AllOpaqueBlack(const CColor* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (pixels[i].Word() != 0xFF000000u) return false;
    return true;
}

TEST(ImageMemory, ArrayNewStillMakesOpaqueBlackElements) {
    for (size_t count : {size_t(0), size_t(1), size_t(1000), kLarge}) {
        CColor* pixels = new CColor[count];
        EXPECT_TRUE(AllOpaqueBlack(pixels, count)) << count;
        for (size_t i = 0; i < count; ++i) pixels[i] = CColor(0x12345678u);
        delete[] pixels;
        // Memory handed out again holds the old pixels until constructed anew.
        pixels = new CColor[count];
        EXPECT_TRUE(AllOpaqueBlack(pixels, count)) << count;
        delete[] pixels;
    }
    g_ImageMemory.Trim();
}

TEST(ImageMemory, LargeArraysAreHugePageAlignedAndReused) {
#if !defined(__linux__) || defined(BRINDLO_PLAIN_ALLOC)
    GTEST_SKIP() << "the ordinary heap serves every array in this build";
#else
    CColor* first = g_ImageMemory.NewImage(kLarge);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % (uintptr_t(2) << 20), 0u);
    g_ImageMemory.ReleaseImage(first);
    CColor* again = g_ImageMemory.NewImage(kLarge);
    EXPECT_EQ(again, first);  // the round trip's second buffer costs no fresh memory
    // Two live at once (the image and the framebuffer): distinct blocks.
    CColor* other = g_ImageMemory.NewImage(kLarge);
    EXPECT_NE(other, again);
    g_ImageMemory.ReleaseImage(other);
    g_ImageMemory.ReleaseImage(again);
    g_ImageMemory.Trim();
#endif
}

}  // namespace
