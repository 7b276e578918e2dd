// The names of the TGA format that the decoder and the writer share: the
// image kinds, the bits of the image type, image descriptor and run-length
// packet header bytes, the small rules over them, the header as read, and the
// line that refuses a file.
//
// The 18-byte file header holds, in this order: ID length, colour map type,
// image type, colour map first entry index (2 bytes), colour map length (2),
// colour map entry size, x and y origin (2 each), width and height (2 each),
// pixel depth and image descriptor; numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/BinaryFile.h"

namespace TgaFormat {

// Image type byte: the kind in bits 0-2, bit 3 set for run-length data.
enum class ImageKind : uint8_t {
    ColorMapped = 1,
    TrueColor = 2,
    Grey = 3,
};
constexpr uint8_t kRunLengthBit = 0x08;

// Colour map type byte.
constexpr uint8_t kNoColorMap = 0;
constexpr uint8_t kHasColorMap = 1;

// Image descriptor byte.
constexpr uint8_t kAlphaBitsMask = 0x0F;   // bits 0-3: alpha bits per pixel
constexpr uint8_t kRightToLeftBit = 0x10;  // bit 4: rows stored right to left
constexpr uint8_t kTopDownBit = 0x20;      // bit 5: top row stored first
constexpr uint8_t kInterleaveMask = 0xC0;  // bits 6-7: interleaving, unsupported

// Run-length packet header byte: bit 7 set for a repeated packet (one value
// stands for every pixel), clear for a raw packet (every value follows).
constexpr uint8_t kRepeatPacketBit = 0x80;
constexpr uint8_t kPacketCountMask = 0x7F;  // pixel count minus one
constexpr int kMaxPacketPixels = 128;

// The widest pixel: 32 bits.
constexpr int kMaxPixelBytes = 4;

// Width and height are 16-bit header fields.
constexpr int kMaxSide = 65535;

constexpr ImageKind KindOf(uint8_t imageType) { return ImageKind(imageType & ~kRunLengthBit); }
constexpr bool IsRunLength(uint8_t imageType) { return (imageType & kRunLengthBit) != 0; }
constexpr uint8_t ImageType(ImageKind kind, bool runLength) {
    return uint8_t(uint8_t(kind) | (runLength ? kRunLengthBit : 0));
}
// Bits per pixel, and bits per colour map entry (a 15-bit entry takes two
// bytes, like a 16-bit one), that the decoder accepts.
constexpr bool IsPixelDepth(uint8_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }
constexpr bool IsEntrySize(uint8_t bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

constexpr int BytesPerPixel(uint8_t bits) { return (bits + 7) / 8; }
constexpr size_t RowBytes(uint16_t width, uint8_t pixelDepth) {
    return size_t(width) * size_t(BytesPerPixel(pixelDepth));
}
// The pixels of a width x height image, widened before the product so that
// 65535 x 65535 cannot wrap around; every size derived from it stays in 64
// bits.
constexpr uint64_t PixelCount(uint16_t width, uint16_t height) { return uint64_t(width) * uint64_t(height); }

// The 18-byte file header as read; the descriptor byte is split into its
// alpha-bit count and the two orientation flags.
struct Header {
    uint8_t idLength;
    uint8_t colorMapType;
    uint8_t imageType;
    uint16_t colorMapFirst;
    uint16_t colorMapLength;
    uint8_t colorMapEntrySize;
    uint16_t xOrigin;
    uint16_t yOrigin;
    uint16_t width;
    uint16_t height;
    uint8_t pixelDepth;
    uint8_t alphaBits;
    bool rightToLeft;  // descriptor bit 4 set: each row stored right to left
    bool bottomUp;     // descriptor bit 5 clear: bottom row stored first
};

// Prints "TGA <path> : <message>" for the file being decoded, closes it and
// ends the process: a file the decoder refuses ("Wrong format"), or memory
// it cannot have for it ("Not enough memory").
[[noreturn]] void Fatal(const char* message, CBinaryFile::Handle* handle);

}  // namespace TgaFormat
