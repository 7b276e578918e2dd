// One pixel as the program keeps it in memory.
//
// The fields lie in the order blue, green, red, alpha, so a CColor read as a
// little-endian 32-bit word is 0xAARRGGBB: the layout of SDL's ARGB8888 and of
// a 32-bit TGA pixel in the file. The decoder, the writer and the display all
// rely on that layout, which the static_asserts below pin down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CColor {
    uint8_t b;
    uint8_t g;
    uint8_t r;
    uint8_t a;

    // Red, green, blue, alpha; a default CColor is opaque black.
    CColor(uint8_t red = 0, uint8_t green = 0, uint8_t blue = 0, uint8_t alpha = 255)
        : b(blue), g(green), r(red), a(alpha) {}

    // Stores the word 0xAARRGGBB unchanged.
    explicit CColor(uint32_t word)
        : b(uint8_t(word)), g(uint8_t(word >> 8)), r(uint8_t(word >> 16)), a(uint8_t(word >> 24)) {}

    uint32_t Word() const {
        return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
    }

    bool operator==(const CColor& o) const { return Word() == o.Word(); }
    bool operator!=(const CColor& o) const { return !(*this == o); }
};

static_assert(sizeof(CColor) == 4, "CColor must be exactly four bytes");
static_assert(offsetof(CColor, b) == 0 && offsetof(CColor, g) == 1 &&
                  offsetof(CColor, r) == 2 && offsetof(CColor, a) == 3,
              "CColor must lie in memory as blue, green, red, alpha");
static_assert(std::is_trivially_copyable<CColor>::value &&
                  std::is_trivially_destructible<CColor>::value,
              "CColor rows are copied as raw bytes");
