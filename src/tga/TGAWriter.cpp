// TGA writing, in one fixed form: image type 2 (or 10, run-length, when
// compressed), no ID field, no colour map, 32 bits per pixel with 8 alpha
// bits, bottom row first and each row left to right (descriptor 8). A pixel's
// four bytes are blue, green, red, alpha: exactly a CColor in memory, so rows
// go to the file as they lie in the image buffer.
//
// The run-length form cuts each row into packets of 1 to 128 pixels: a header
// byte whose bits 0-6 hold the pixel count minus one, with bit 7 set for a
// repeated packet (one pixel value stands for all of them) and clear for a raw
// packet (every value follows). Every run of two or more equal pixels becomes
// a repeated packet, which is never larger than the same pixels in a raw one;
// no packet crosses the end of a row, as the format asks of writers.
#include <cstddef>
#include <cstring>

#include "tga/TGA.h"
#include "tga/TgaFormat.h"

using namespace TgaFormat;

namespace {
constexpr uint8_t kPixelDepth = 32;
constexpr uint8_t kDescriptor = 8;  // 8 alpha bits, bottom-up, left to right

// Uncompressed rows are written several at a time, up to this many bytes.
constexpr size_t kBatchBytes = size_t(1) << 20;
}  // namespace

// A row of CColor is written straight from memory: its bytes must be the
// file's blue, green, red, alpha; and the header's 16-bit fields are written
// as they lie in memory, which must be least significant byte first.
static_assert(sizeof(CColor) == 4 && offsetof(CColor, b) == 0 && offsetof(CColor, g) == 1 &&
                  offsetof(CColor, r) == 2 && offsetof(CColor, a) == 3,
              "a CColor must lie in memory as a 32-bit TGA pixel: blue, green, red, alpha");
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "TGA files are little-endian, as the target must be");
#endif

void TGA::Save(const char* path, int width, int height, const CColor* pixels, bool compressed) {
    // Refused before the open, so that an existing file is left as it was.
    if (width < 0 || width > kMaxSide || height < 0 || height > kMaxSide) Fatal("Wrong size", path);
    CBinaryFile::Handle* handle = g_BinaryFile.Open(path, "wb");
    WriteHeader(handle, width, height, compressed);
    WriteImageData(handle, width, height, pixels, compressed);
    g_BinaryFile.Close(handle);
}

void TGA::WriteHeader(CBinaryFile::Handle* handle, int width, int height, bool compressed) {
    g_BinaryFile.WriteUInt8(handle, 0);  // ID length
    g_BinaryFile.WriteUInt8(handle, kNoColorMap);
    g_BinaryFile.WriteUInt8(handle, ImageType(ImageKind::TrueColor, compressed));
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
    if (!compressed) {
        WritePixels(handle, width, height, pixels);
        return;
    }
    if (width <= 0 || height <= 0) return;
    for (int y = height - 1; y >= 0; --y) {
        const CColor* row = pixels + size_t(y) * size_t(width);
        int x = 0;
        while (x < width) {
            // The run of pixels equal to row[x], at most one packet long.
            int run = 1;
            while (run < kMaxPacketPixels && x + run < width && row[x + run] == row[x]) ++run;
            if (run >= 2) {
                g_BinaryFile.WriteUInt8(handle, uint8_t(kRepeatPacketBit | (run - 1)));
                WritePixel(handle, row[x]);
                x += run;
                continue;
            }
            // A raw packet, up to the next pixel that starts a run.
            int count = 1;
            while (count < kMaxPacketPixels && x + count < width &&
                   !(x + count + 1 < width && row[x + count + 1] == row[x + count]))
                ++count;
            g_BinaryFile.WriteUInt8(handle, uint8_t(count - 1));
            g_BinaryFile.Write(handle, row + x, size_t(count) * sizeof(CColor));
            x += count;
        }
    }
}

void TGA::WritePixels(CBinaryFile::Handle* handle, int width, int height, const CColor* pixels) {
    if (width <= 0 || height <= 0) return;
    const size_t rowBytes = size_t(width) * sizeof(CColor);
    // A write larger than the stream's own buffer is a system call of its
    // own: rows go out in batches of about a megabyte, bottom row first,
    // gathered in a reused buffer (a row of 65535 pixels always fits).
    static uint8_t batch[kBatchBytes];
    const size_t rowsPerBatch = kBatchBytes / rowBytes;
    for (int y = height - 1; y >= 0;) {
        uint8_t* out = batch;
        for (size_t r = 0; r < rowsPerBatch && y >= 0; ++r, --y, out += rowBytes)
            memcpy(out, pixels + size_t(y) * size_t(width), rowBytes);
        g_BinaryFile.Write(handle, batch, size_t(out - batch));
    }
}

void TGA::WritePixel(CBinaryFile::Handle* handle, CColor colour) {
    uint32_t v = colour.Word();
    g_BinaryFile.WriteUInt8(handle, uint8_t(v & 0xFF));
    g_BinaryFile.WriteUInt8(handle, uint8_t((v >> 8) & 0xFF));
    g_BinaryFile.WriteUInt8(handle, uint8_t((v >> 16) & 0xFF));
    g_BinaryFile.WriteUInt8(handle, uint8_t(v >> 24));
}
