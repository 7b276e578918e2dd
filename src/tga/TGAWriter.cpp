// TGA writing, in one fixed form: image type 2 (or 10, run-length, when
// compressed), no ID field, no colour map, 32 bits per pixel with 8 alpha
// bits, bottom row first and each row left to right (descriptor 8). A pixel's
// four bytes are blue, green, red, alpha: exactly a CColor in memory.
#include "tga/TGA.h"

namespace {
constexpr uint8_t kTrueColor = 2;
constexpr uint8_t kTrueColorRunLength = 10;
constexpr uint8_t kPixelDepth = 32;
constexpr uint8_t kDescriptor = 8;  // 8 alpha bits, bottom-up, left to right
}  // namespace

void TGA::Save(const char* path, int width, int height, const CColor* pixels, bool compressed) {
    CBinaryFile::Handle* handle = g_BinaryFile.Open(path, "wb");
    WriteHeader(handle, width, height, compressed);
    WriteImageData(handle, width, height, pixels, compressed);
    g_BinaryFile.Close(handle);
}

void TGA::WriteHeader(CBinaryFile::Handle* handle, int width, int height, bool compressed) {
    g_BinaryFile.WriteUInt8(handle, 0);  // ID length
    g_BinaryFile.WriteUInt8(handle, 0);  // colour map type
    g_BinaryFile.WriteUInt8(handle, compressed ? kTrueColorRunLength : kTrueColor);
    g_BinaryFile.WriteUInt16(handle, 0);  // colour map first entry index
    g_BinaryFile.WriteUInt16(handle, 0);  // colour map length
    g_BinaryFile.WriteUInt8(handle, 0);   // colour map entry size
    g_BinaryFile.WriteUInt16(handle, 0);  // x origin
    g_BinaryFile.WriteUInt16(handle, 0);  // y origin
    g_BinaryFile.WriteUInt16(handle, uint16_t(width));
    g_BinaryFile.WriteUInt16(handle, uint16_t(height));
    g_BinaryFile.WriteUInt8(handle, kPixelDepth);
    g_BinaryFile.WriteUInt8(handle, kDescriptor);
}

void TGA::WriteImageData(CBinaryFile::Handle* handle, int width, int height, const CColor* pixels,
                         bool compressed) {
    if (!compressed) WritePixels(handle, width, height, pixels);
}

void TGA::WritePixels(CBinaryFile::Handle* handle, int width, int height, const CColor* pixels) {
    if (height <= 0) return;
    const CColor* row = pixels + size_t(height - 1) * size_t(width);
    for (int y = 0; y < height; ++y, row -= width)
        for (int x = 0; x < width; ++x) WritePixel(handle, row[x]);
}

void TGA::WritePixel(CBinaryFile::Handle* handle, CColor colour) {
    uint32_t v = colour.Word();
    g_BinaryFile.WriteUInt8(handle, uint8_t(v & 0xFF));
    g_BinaryFile.WriteUInt8(handle, uint8_t((v >> 8) & 0xFF));
    g_BinaryFile.WriteUInt8(handle, uint8_t((v >> 16) & 0xFF));
    g_BinaryFile.WriteUInt8(handle, uint8_t(v >> 24));
}
