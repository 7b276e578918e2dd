// TGA decoding.
//
// A TGA file is an 18-byte header, an image ID field of idLength bytes, an
// optional colour map, then the pixel data; everything after the pixel data
// (postage stamp, extension area, footer) is never read. Multi-byte numbers
// are little-endian. A pixel is (pixelDepth + 7) / 8 bytes read as a
// little-endian number; the image kind says what that number means: an index
// into the colour map, a 5-5-5 / 8-8-8 / 8-8-8-8 colour (blue lowest), or a
// grey level. Run-length types cut the same byte stream into packets of 1 to
// 128 pixels: a header byte (bit 7 set: one value repeated; clear: that many
// values follow), and packets may run across row ends.
//
// The pixel data is decoded in chunks of whole rows through a reused buffer,
// each row converted straight to its place in the image by a loop chosen once
// per image for its pixel format and pixel order.
#include "tga/TGA.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/ReadAhead.h"
#include "tga/PixelRows.h"
#include "tga/TgaFormat.h"

using namespace TgaFormat;

namespace {

// Rows are decoded this many bytes at a time (a whole row of 65535 4-byte
// pixels always fits); the reader keeps twice that so a refill moves little.
constexpr size_t kChunkBytes = CReadAhead::kCapacity / 2;
static_assert(kChunkBytes >= size_t(kMaxSide) * 4, "a chunk must hold a whole row");

// Run-length packets expand into this buffer, a chunk of rows at a time.
uint8_t s_rows[kChunkBytes];

}  // namespace

// A run-length packet that a chunk boundary has cut in two.
struct TGA::RunState {
    uint64_t bytesLeft;        // image bytes that no packet has claimed yet
    uint32_t pixels = 0;       // pixels of the current packet still to expand
    bool repeat = false;
    const uint8_t* raw = nullptr;  // a raw packet's remaining values (reader's buffer)
    uint8_t value[4] = {};     // a repeated packet's value
};

// --- Decoder ----------------------------------------------------------------

namespace {

// Pixel data read ahead of the image, in file order, from a stream whose size
// is unknown (a pipe): it grows with the data that actually arrives.
struct RawRows {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};

void Append(RawRows& raw, const uint8_t* src, size_t count, size_t total, CBinaryFile::Handle* handle) {
    if (raw.size + count > raw.capacity) {
        size_t capacity = std::min(total, std::max(raw.size + count, 2 * raw.capacity));
        uint8_t* data = new (std::nothrow) uint8_t[capacity];
        if (data == nullptr) g_TGA.Fatal("Not enough memory", handle);
        if (raw.size != 0) memcpy(data, raw.data, raw.size);
        delete[] raw.data;
        raw.data = data;
        raw.capacity = capacity;
    }
    memcpy(raw.data + raw.size, src, count);
    raw.size += count;
}

// Converts rows firstRow, firstRow + 1, ... of the file's pixel data, taken
// from src, to their places in image.
void PlaceRows(const TGA::Header& header, const uint8_t* src, size_t firstRow, size_t rows, CColor* image,
               const CPixelRows& convert) {
    const size_t rowBytes = size_t(header.width) * size_t(BytesPerPixel(header.pixelDepth));
    for (size_t r = 0; r < rows; ++r) {
        size_t fileRow = firstRow + r;
        size_t y = header.bottomUp ? header.height - 1 - fileRow : fileRow;
        convert.Convert(src + r * rowBytes, image + y * header.width, header.width);
    }
}

// Decodes the pixel data into image (or, with image null, only reads it as
// far as it goes, to find how a file too short for its header fails, keeping
// what it read in keep if that is given).
void DecodeData(CReadAhead& reader, const TGA::Header& header, CColor* image, const CPixelRows& convert,
                RawRows* keep = nullptr) {
    const int bytes = BytesPerPixel(header.pixelDepth);
    const size_t rowBytes = size_t(header.width) * size_t(bytes);
    const size_t rowsPerChunk = kChunkBytes / rowBytes;
    TGA::RunState run;
    run.bytesLeft = uint64_t(rowBytes) * header.height;
    for (size_t i = 0; i < header.height; i += rowsPerChunk) {
        size_t rows = std::min<size_t>(rowsPerChunk, header.height - i);
        const uint8_t* src;
        if (IsRunLength(header.imageType)) {
            g_TGA.ReadRLE(reader, run, s_rows, rows * rowBytes, bytes);
            src = s_rows;
        } else {
            src = reader.Take(rows * rowBytes);
        }
        if (keep != nullptr) Append(*keep, src, rows * rowBytes, rowBytes * header.height, reader.Handle());
        if (image == nullptr) continue;
        PlaceRows(header, src, i, rows, image, convert);
    }
}

// Stores one pixel value count times; a fixed size lets the compiler turn
// each copy into a plain store.
template <int Bytes> void Repeat(uint8_t* out, const uint8_t* value, size_t count) {
    for (size_t k = 0; k < count; ++k, out += Bytes) memcpy(out, value, Bytes);
}

}  // namespace

CColor* TGA::Load(const char* path, int& width, int& height) {
    CBinaryFile::Handle* handle = g_BinaryFile.Open(path, "rb");
    Header header;
    ReadHeader(handle, header);
    if (header.idLength != 0) g_BinaryFile.Seek(handle, header.idLength, SEEK_CUR);
    CReadAhead reader(handle);
    CColor* colorMap = ReadColorMap(reader, header);
    CColor* image = ReadPixels(reader, header, colorMap);
    width = header.width;
    height = header.height;
    delete[] colorMap;
    g_BinaryFile.Close(handle);
    return image;
}

// The header rules, in file order; the first that fails stops the decode
// before another byte is read.
void TGA::ReadHeader(CBinaryFile::Handle* handle, Header& header) {
    header.idLength = g_BinaryFile.ReadUInt8(handle);

    header.colorMapType = g_BinaryFile.ReadUInt8(handle);
    if (header.colorMapType != kNoColorMap && header.colorMapType != kHasColorMap)
        Fatal("Wrong format", handle);

    header.imageType = g_BinaryFile.ReadUInt8(handle);
    const ImageKind kind = KindOf(header.imageType);
    if (kind != ImageKind::ColorMapped && kind != ImageKind::TrueColor && kind != ImageKind::Grey)
        Fatal("Wrong format", handle);

    header.colorMapFirst = g_BinaryFile.ReadUInt16(handle);
    header.colorMapLength = g_BinaryFile.ReadUInt16(handle);
    header.colorMapEntrySize = g_BinaryFile.ReadUInt8(handle);
    if (header.colorMapType == kHasColorMap && header.colorMapLength != 0) {
        uint8_t size = header.colorMapEntrySize;
        if (size != 15 && size != 16 && size != 24 && size != 32) Fatal("Wrong format", handle);
    }

    header.xOrigin = g_BinaryFile.ReadUInt16(handle);
    header.yOrigin = g_BinaryFile.ReadUInt16(handle);
    header.width = g_BinaryFile.ReadUInt16(handle);
    header.height = g_BinaryFile.ReadUInt16(handle);

    header.pixelDepth = g_BinaryFile.ReadUInt8(handle);
    uint8_t depth = header.pixelDepth;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) Fatal("Wrong format", handle);

    uint8_t descriptor = g_BinaryFile.ReadUInt8(handle);
    if ((descriptor & kInterleaveMask) != 0) Fatal("Wrong format", handle);
    header.alphaBits = descriptor & kAlphaBitsMask;
    if (header.alphaBits != 0 && header.alphaBits != 1 && header.alphaBits != 8)
        Fatal("Wrong format", handle);
    header.rightToLeft = (descriptor & kRightToLeftBit) ? 1 : 0;
    header.bottomUp = (descriptor & kTopDownBit) ? 0 : 1;

    // The length alone decides, whatever the colour map type says.
    if (KindOf(header.imageType) == ImageKind::ColorMapped && header.colorMapLength == 0)
        Fatal("Wrong format", handle);
}

CColor* TGA::ReadColorMap(CReadAhead& reader, const Header& header) {
    const int entryBytes = (header.colorMapEntrySize + 7) / 8;
    if (KindOf(header.imageType) != ImageKind::ColorMapped) {
        // A map in a true-colour or grey file is skipped unread.
        long skip = long(header.colorMapLength) * entryBytes;
        if (skip != 0) reader.Skip(skip);
        return nullptr;
    }
    CColor* map = new (std::nothrow) CColor[header.colorMapLength];
    if (map == nullptr) Fatal("Not enough memory", reader.Handle());
    const uint8_t size = header.colorMapEntrySize;
    if (size != 15 && size != 16 && size != 24 && size != 32) {
        // Only possible without a colour map (type 0): no bytes, black entries.
        return map;
    }
    const uint8_t* entries = reader.Take(size_t(header.colorMapLength) * entryBytes);
    CPixelRows::ConvertEntries(entries, map, header.colorMapLength, entryBytes);
    return map;
}

CColor* TGA::ReadPixels(CReadAhead& reader, const Header& header, const CColor* colorMap) {
    const int bytes = BytesPerPixel(header.pixelDepth);
    const uint64_t pixels = uint64_t(header.width) * header.height;
    CPixelRows convert;
    convert.Select({KindOf(header.imageType), bytes, header.alphaBits, header.rightToLeft != 0, colorMap,
                    header.colorMapFirst, header.colorMapLength});

    // A file that cannot hold the pixel data its header announces is bound to
    // fail: find out how before allocating anything for it. Run-length data
    // needs at least one header and one value for every 128 pixels.
    uint64_t needed = IsRunLength(header.imageType)
                          ? (pixels + kMaxPacketPixels - 1) / uint64_t(kMaxPacketPixels) * (1 + uint64_t(bytes))
                          : pixels * uint64_t(bytes);
    uint64_t left = 0;
    const bool sized = reader.Remaining(left);
    if (pixels != 0 && sized && left < needed) {
        long start = reader.Position();
        DecodeData(reader, header, nullptr, convert);
        reader.Rewind(start);  // only reached if the file grew meanwhile
    }
    // A stream of unknown size (a pipe) cannot be measured beforehand: its
    // pixel data is read first, into memory that grows with the data that
    // arrives, and the image is allocated once all of it is there.
    RawRows raw;
    if (pixels != 0 && !sized) DecodeData(reader, header, nullptr, convert, &raw);

    if (pixels > SIZE_MAX / sizeof(CColor)) Fatal("Not enough memory", reader.Handle());
    // DecodeData writes every element exactly once, so the buffer comes from
    // CColor's array allocation function without the default construction,
    // which would write all of this fresh memory once more beforehand. It is
    // released with array delete like any array of CColor.
    CColor* image = static_cast<CColor*>(CColor::operator new[](size_t(pixels) * sizeof(CColor), std::nothrow));
    if (image == nullptr) Fatal("Not enough memory", reader.Handle());
    if (raw.data != nullptr) {
        PlaceRows(header, raw.data, 0, header.height, image, convert);
        delete[] raw.data;
    } else if (pixels != 0) {
        DecodeData(reader, header, image, convert);
    }
    return image;
}

// Expands the next count bytes of run-length data into buffer. A packet that
// the end of buffer cuts in two is finished by the next call.
void TGA::ReadRLE(CReadAhead& reader, RunState& run, uint8_t* buffer, size_t count, int bytesPerPixel) {
    uint8_t* out = buffer;
    uint8_t* const end = buffer + count;
    while (out < end) {
        if (run.pixels == 0) {
            uint8_t packet = reader.Take(1)[0];
            uint32_t pixels = (packet & kPacketCountMask) + 1u;
            uint64_t packetBytes = uint64_t(pixels) * bytesPerPixel;
            if (packetBytes > run.bytesLeft) Fatal("Wrong format", reader.Handle());
            run.bytesLeft -= packetBytes;
            run.pixels = pixels;
            run.repeat = (packet & kRepeatPacketBit) != 0;
            if (run.repeat)
                memcpy(run.value, reader.Take(size_t(bytesPerPixel)), size_t(bytesPerPixel));
            else
                run.raw = reader.Take(size_t(packetBytes));
        }
        size_t n = std::min<size_t>(run.pixels, size_t(end - out) / size_t(bytesPerPixel));
        size_t n_bytes = n * size_t(bytesPerPixel);
        if (!run.repeat) {
            memcpy(out, run.raw, n_bytes);
            run.raw += n_bytes;
        } else {
            switch (bytesPerPixel) {
            case 1: memset(out, run.value[0], n); break;
            case 2: Repeat<2>(out, run.value, n); break;
            case 3: Repeat<3>(out, run.value, n); break;
            default: Repeat<4>(out, run.value, n); break;
            }
        }
        out += n_bytes;
        run.pixels -= uint32_t(n);
    }
}

void TGA::Fatal(const char* message, CBinaryFile::Handle* handle) {
    printf("TGA %s : %s\n", handle->path, message);
    g_BinaryFile.Close(handle);
    exit(1);
}

void TGA::Fatal(const char* message, const char* path) {
    printf("TGA %s : %s\n", path, message);
    exit(1);
}
