// TGA decoding, in the order of the file: the 18-byte header, the image ID
// field (skipped), the colour map (read for colour-mapped images, skipped for
// the others), then the pixel data. Whatever follows the pixel data
// (postage stamp, extension area, footer) is never interpreted, though the
// reader's buffer may hold some of it. Multi-byte numbers are little-endian.
// Run-length types (9, 10, 11) cut the pixel data into packets of 1 to 128
// pixels, and packets may run across row ends.
//
// The pixel data goes through the byte reader's buffer and is converted
// straight to its place in the image by the row function that PixelRows
// chose for the image's pixel format and pixel order: uncompressed data a
// row at a time, run-length data a packet at a time.
//
// Nothing is allocated for the image before its data is known to be there: a
// regular file too short for what its header announces is read as far as it
// goes and fails first, and a pipe's pixel data is read first, into memory
// that grows with what actually arrives, and decoded from there.
#include "tga/TGA.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/ImageMemory.h"
#include "support/Poison.h"
#include "tga/ByteReader.h"
#include "tga/PixelData.h"
#include "tga/PixelRows.h"
#include "tga/TgaFormat.h"

using namespace TgaFormat;

static_assert(CByteReader::kCapacity >= size_t(kMaxSide) * 4, "a Take must hold a whole row or colour map");

namespace {

// Walks the pixel data without keeping any of it.
struct Discard {
    void Row(const uint8_t*) {}
    void Run(const uint8_t*, size_t, bool) {}
};

// A file that cannot hold the pixel data its header announces is bound to
// fail: find out how, by reading the data as far as it goes, before anything
// is allocated for it. Run-length data needs at least one header and one
// value for every 128 pixels.
void ProbeSize(CByteReader& input, const Header& header, uint64_t left) {
    const uint64_t pixels = PixelCount(header.width, header.height);
    const uint64_t bytes = uint64_t(BytesPerPixel(header.pixelDepth));
    const uint64_t needed = IsRunLength(header.imageType)
                                ? (pixels + kMaxPacketPixels - 1) / uint64_t(kMaxPacketPixels) * (1 + bytes)
                                : pixels * bytes;
    if (left >= needed) return;
    const int64_t start = input.Position();
    Discard discard;
    WalkPixelData(input, header, discard);
    input.Rewind(start);  // only reached if the file grew meanwhile
}

// A stream of unknown size (a pipe) cannot be measured beforehand: its pixel
// data, as it lies in the file, is copied first, into memory that grows with
// the data that arrives, and is followed by the reader's slack.
class CPipeCopy {
public:
    CPipeCopy(CByteReader& input, const Header& header)
        : m_input(input), m_bytesPerPixel(size_t(BytesPerPixel(header.pixelDepth))),
          m_rowBytes(RowBytes(header.width, header.pixelDepth)) {
        // The most there can be: every pixel's bytes, and for run-length data
        // a packet header for each pixel.
        const uint64_t pixels = PixelCount(header.width, header.height);
        m_most = pixels * m_bytesPerPixel + (IsRunLength(header.imageType) ? pixels : 0);
    }
    CPipeCopy(const CPipeCopy&) = delete;
    CPipeCopy& operator=(const CPipeCopy&) = delete;
    ~CPipeCopy() { delete[] m_data; }

    void Row(const uint8_t* values) { Append(values, m_rowBytes); }
    void Run(const uint8_t* values, size_t pixels, bool repeat) {
        const uint8_t packet = uint8_t((repeat ? kRepeatPacketBit : 0) | (pixels - 1));
        Append(&packet, 1);
        Append(values, repeat ? m_bytesPerPixel : pixels * m_bytesPerPixel);
    }

    // A reader over the copy, which is followed by the reader's slack; the
    // capacity past that is poisoned in a build with AddressSanitizer.
    void Read(const Header& header, const CPixelRows& rows, CColor* image) {
        memset(m_data + m_size, 0, CByteReader::kSlack);
        PoisonBytes(m_data + m_size + CByteReader::kSlack, m_capacity - m_size);
        CByteReader copy(m_input.File(), m_data, m_size);
        rows.Decode(copy, header, image);
    }

private:
    void Append(const uint8_t* bytes, size_t count) {
        if (m_size + count > m_capacity) {
            m_capacity = size_t(std::min<uint64_t>(m_most, std::max(m_size + count, 2 * m_capacity)));
            uint8_t* grown = new (std::nothrow) uint8_t[m_capacity + CByteReader::kSlack];
            if (grown == nullptr) Fatal("Not enough memory", m_input.File());
            if (m_size != 0) memcpy(grown, m_data, m_size);
            delete[] m_data;
            m_data = grown;
        }
        memcpy(m_data + m_size, bytes, count);
        m_size += count;
    }

    CByteReader& m_input;
    const size_t m_bytesPerPixel;
    const size_t m_rowBytes;
    uint64_t m_most = 0;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

}  // namespace

CColor* TGA::Load(const char* path, int& width, int& height) {
    CBinaryFile::Handle* handle = g_BinaryFile.Open(path, "rb");
    Header header;
    ReadHeader(handle, header);
    if (header.idLength != 0) g_BinaryFile.Seek(handle, header.idLength, SEEK_CUR);
    CByteReader input(handle);
    CColor* colorMap = ReadColorMap(input, header);
    CColor* image = ReadPixels(input, header, colorMap);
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
    if (header.colorMapType == kHasColorMap && header.colorMapLength != 0 && !IsEntrySize(header.colorMapEntrySize))
        Fatal("Wrong format", handle);

    header.xOrigin = g_BinaryFile.ReadUInt16(handle);
    header.yOrigin = g_BinaryFile.ReadUInt16(handle);
    header.width = g_BinaryFile.ReadUInt16(handle);
    header.height = g_BinaryFile.ReadUInt16(handle);

    header.pixelDepth = g_BinaryFile.ReadUInt8(handle);
    if (!IsPixelDepth(header.pixelDepth)) Fatal("Wrong format", handle);

    uint8_t descriptor = g_BinaryFile.ReadUInt8(handle);
    if ((descriptor & kInterleaveMask) != 0) Fatal("Wrong format", handle);
    header.alphaBits = descriptor & kAlphaBitsMask;
    if (header.alphaBits != 0 && header.alphaBits != 1 && header.alphaBits != 8)
        Fatal("Wrong format", handle);
    header.rightToLeft = (descriptor & kRightToLeftBit) != 0;
    header.bottomUp = (descriptor & kTopDownBit) == 0;

    // The length alone decides, whatever the colour map type says.
    if (kind == ImageKind::ColorMapped && header.colorMapLength == 0)
        Fatal("Wrong format", handle);
}

// A colour-mapped image's map has one opaque black entry after the stored
// ones, which stands for every value outside them.
CColor* TGA::ReadColorMap(CByteReader& input, const Header& header) {
    const int entryBytes = BytesPerPixel(header.colorMapEntrySize);
    if (KindOf(header.imageType) != ImageKind::ColorMapped) {
        // A map in a true-colour or grey file is skipped unread.
        const int64_t skip = int64_t(header.colorMapLength) * entryBytes;
        if (skip != 0) input.Skip(skip);
        return nullptr;
    }
    CColor* map = new (std::nothrow) CColor[size_t(header.colorMapLength) + 1];
    if (map == nullptr) Fatal("Not enough memory", input.File());
    // Without a colour map (type 0) the entry size is not tested: an entry of
    // another size takes no bytes and stays black.
    if (!IsEntrySize(header.colorMapEntrySize)) return map;
    const uint8_t* entries = input.Take(size_t(header.colorMapLength) * size_t(entryBytes));
    CPixelRows::ConvertEntries(entries, map, header.colorMapLength, entryBytes);
    return map;
}

// Makes sure that the pixel data is there (or, from a pipe, has arrived),
// and only then allocates the image, chooses the rows' converter and fills
// the image.
CColor* TGA::ReadPixels(CByteReader& input, const Header& header, const CColor* colorMap) {
    const uint64_t pixels = PixelCount(header.width, header.height);
    uint64_t left = 0;
    const bool sized = input.Remaining(left);
    CPipeCopy piped(input, header);
    if (pixels != 0) {
        if (sized) ProbeSize(input, header, left);
        else WalkPixelData(input, header, piped);
    }
    CColor* image = g_ImageMemory.NewImage(pixels);
    if (image == nullptr) Fatal("Not enough memory", input.File());
    if (pixels == 0) return image;
    CPixelRows rows;
    rows.Select({KindOf(header.imageType), BytesPerPixel(header.pixelDepth), header.alphaBits, header.rightToLeft,
                 colorMap, header.colorMapFirst, header.colorMapLength, pixels, input.File()});
    if (sized) rows.Decode(input, header, image);
    else piped.Read(header, rows, image);
    return image;
}

void TGA::Fatal(const char* message, CBinaryFile::Handle* handle) { TgaFormat::Fatal(message, handle); }

void TgaFormat::Fatal(const char* message, CBinaryFile::Handle* handle) {
    printf("TGA %s : %s\n", handle->path, message);
    g_BinaryFile.Close(handle);
    exit(1);
}

void TGA::Fatal(const char* message, const char* path) {
    printf("TGA %s : %s\n", path, message);
    exit(1);
}
