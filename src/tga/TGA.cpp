// TGA decoding, in the order of the file: the 18-byte header, the image ID
// field (skipped), the colour map (read for colour-mapped images, skipped for
// the others), then the pixel data. Whatever follows the pixel data
// (postage stamp, extension area, footer) is never interpreted, though the
// reader's buffer may hold some of it. Multi-byte numbers are little-endian.
// Run-length types (9, 10, 11) cut the pixel data into packets of 1 to 128
// pixels, and packets may run across row ends.
//
// The pixel data goes through the byte reader's buffer and is converted
// straight to its place in the image by the row loop that PixelRows chose for
// the image's pixel format and pixel order: uncompressed data a row at a
// time, run-length data a packet at a time (a raw packet's values converted
// where they lie, a repeated value converted once and stored as often as it
// stands).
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

#include "tga/ByteReader.h"
#include "tga/PixelRows.h"
#include "tga/TgaFormat.h"

using namespace TgaFormat;

static_assert(CByteReader::kCapacity >= size_t(kMaxSide) * 4, "a Take must hold a whole row or colour map");

namespace {

// One run-length packet: its pixel count, whether it is a repeated value,
// and its value (repeated) or values (raw) in the reader's buffer.
struct Packet {
    uint32_t pixels;
    bool repeat;
    const uint8_t* data;
};

// Reads the next packet of image data that has bytesLeft bytes of pixels
// still to come. A packet that claims more pixels than are left is refused
// before its data is read.
Packet NextPacket(CByteReader& input, uint64_t& bytesLeft, int bytesPerPixel) {
    const uint8_t packet = input.Take(1)[0];
    const uint32_t pixels = (packet & kPacketCountMask) + 1u;
    const uint64_t packetBytes = uint64_t(pixels) * uint64_t(bytesPerPixel);
    if (packetBytes > bytesLeft) g_TGA.Fatal("Wrong format", input.File());
    bytesLeft -= packetBytes;
    const bool repeat = (packet & kRepeatPacketBit) != 0;
    return {pixels, repeat, input.Take(repeat ? size_t(bytesPerPixel) : size_t(packetBytes))};
}

// Reads the pixel data (not empty) as it lies in the file, without decoding
// it, and hands every piece to use(bytes, count): rows of uncompressed data,
// packet headers and values of run-length data.
template <class Use> void WalkPixelData(CByteReader& input, const TGA::Header& header, Use use) {
    const int bytes = BytesPerPixel(header.pixelDepth);
    const size_t rowBytes = RowBytes(header.width, header.pixelDepth);
    if (!IsRunLength(header.imageType)) {
        for (size_t row = 0; row < header.height; ++row) use(input.Take(rowBytes), rowBytes);
        return;
    }
    uint64_t bytesLeft = uint64_t(rowBytes) * header.height;
    while (bytesLeft != 0) {
        const Packet packet = NextPacket(input, bytesLeft, bytes);
        const uint8_t packetHeader = uint8_t((packet.repeat ? kRepeatPacketBit : 0) | (packet.pixels - 1));
        use(&packetHeader, 1);
        use(packet.data, packet.repeat ? size_t(bytes) : packet.pixels * size_t(bytes));
    }
}

// A file that cannot hold the pixel data its header announces is bound to
// fail: find out how, by reading the data as far as it goes, before anything
// is allocated for it. Run-length data needs at least one header and one
// value for every 128 pixels.
void ProbeSize(CByteReader& input, const TGA::Header& header, uint64_t left) {
    const uint64_t pixels = uint64_t(header.width) * header.height;
    const uint64_t bytes = uint64_t(BytesPerPixel(header.pixelDepth));
    const uint64_t needed = IsRunLength(header.imageType)
                                ? (pixels + kMaxPacketPixels - 1) / uint64_t(kMaxPacketPixels) * (1 + bytes)
                                : pixels * bytes;
    if (left >= needed) return;
    const long start = input.Position();
    WalkPixelData(input, header, [](const uint8_t*, size_t) {});
    input.Rewind(start);  // only reached if the file grew meanwhile
}

// A stream of unknown size (a pipe) cannot be measured beforehand: its pixel
// data, as it lies in the file, is read first, into memory that grows with
// the data that arrives. Returns that memory (made with array new) and its
// size.
uint8_t* BufferPipe(CByteReader& input, const TGA::Header& header, size_t& size) {
    // The most there can be: every pixel's bytes, and for run-length data a
    // packet header for each pixel.
    const uint64_t pixels = uint64_t(header.width) * header.height;
    const uint64_t most = pixels * uint64_t(BytesPerPixel(header.pixelDepth)) +
                          (IsRunLength(header.imageType) ? pixels : 0);
    uint8_t* data = nullptr;
    size_t capacity = 0;
    size = 0;
    WalkPixelData(input, header, [&](const uint8_t* bytes, size_t count) {
        if (size + count > capacity) {
            capacity = size_t(std::min<uint64_t>(most, std::max(size + count, 2 * capacity)));
            uint8_t* grown = new (std::nothrow) uint8_t[capacity];
            if (grown == nullptr) g_TGA.Fatal("Not enough memory", input.File());
            if (size != 0) memcpy(grown, data, size);
            delete[] data;
            data = grown;
        }
        memcpy(data + size, bytes, count);
        size += count;
    });
    return data;
}

// The decode writes every element exactly once: image memory comes with its
// pixels unwritten.
CColor* AllocateImage(CBinaryFile::Handle* handle, uint64_t pixels) {
    CColor* image = g_ImageMemory.NewImage(pixels);
    if (image == nullptr) g_TGA.Fatal("Not enough memory", handle);
    return image;
}

// The image row that the file's row fileRow becomes.
CColor* ImageRow(const TGA::Header& header, CColor* image, size_t fileRow) {
    const size_t y = header.bottomUp ? header.height - 1 - fileRow : fileRow;
    return image + y * header.width;
}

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
    header.rightToLeft = (descriptor & kRightToLeftBit) != 0;
    header.bottomUp = (descriptor & kTopDownBit) == 0;

    // The length alone decides, whatever the colour map type says.
    if (KindOf(header.imageType) == ImageKind::ColorMapped && header.colorMapLength == 0)
        Fatal("Wrong format", handle);
}

CColor* TGA::ReadColorMap(CByteReader& input, const Header& header) {
    const int entryBytes = (header.colorMapEntrySize + 7) / 8;
    if (KindOf(header.imageType) != ImageKind::ColorMapped) {
        // A map in a true-colour or grey file is skipped unread.
        long skip = long(header.colorMapLength) * entryBytes;
        if (skip != 0) input.Skip(skip);
        return nullptr;
    }
    CColor* map = new (std::nothrow) CColor[header.colorMapLength];
    if (map == nullptr) Fatal("Not enough memory", input.File());
    const uint8_t size = header.colorMapEntrySize;
    if (size != 15 && size != 16 && size != 24 && size != 32) {
        // Only possible without a colour map (type 0): no bytes, black entries.
        return map;
    }
    const uint8_t* entries = input.Take(size_t(header.colorMapLength) * entryBytes);
    CPixelRows::ConvertEntries(entries, map, header.colorMapLength, entryBytes);
    return map;
}

// Chooses the rows' converter, makes sure that the pixel data is there (or,
// from a pipe, has arrived), and only then allocates the image and fills it.
CColor* TGA::ReadPixels(CByteReader& input, const Header& header, const CColor* colorMap) {
    CPixelRows rows;
    rows.Select({KindOf(header.imageType), BytesPerPixel(header.pixelDepth), header.alphaBits,
                 header.rightToLeft, colorMap, header.colorMapFirst, header.colorMapLength});
    const uint64_t pixels = uint64_t(header.width) * header.height;
    if (pixels == 0) return AllocateImage(input.File(), 0);

    uint64_t left = 0;
    uint8_t* piped = nullptr;
    size_t pipedSize = 0;
    if (input.Remaining(left))
        ProbeSize(input, header, left);
    else
        piped = BufferPipe(input, header, pipedSize);
    CColor* image = AllocateImage(input.File(), pixels);
    auto decode = [&](CByteReader& source) {
        if (IsRunLength(header.imageType)) {
            ReadRLE(source, header, rows, image);
            return;
        }
        const size_t rowBytes = RowBytes(header.width, header.pixelDepth);
        for (size_t fileRow = 0; fileRow < header.height; ++fileRow)
            rows.Convert(source.Take(rowBytes), ImageRow(header, image, fileRow), header.width);
    };
    if (piped == nullptr) {
        decode(input);
    } else {
        CByteReader buffered(input.File(), piped, pipedSize);
        decode(buffered);
        delete[] piped;
    }
    return image;
}

// Run-length data straight into the image, row by row: a raw packet's values
// are converted where they lie by the row's loop, a repeated packet's value
// once and then stored as often as it stands. A packet that runs across a row
// end is finished in the next row.
void TGA::ReadRLE(CByteReader& input, const Header& header, const CPixelRows& rows, CColor* image) {
    const int bytes = BytesPerPixel(header.pixelDepth);
    const size_t width = header.width;
    uint64_t bytesLeft = uint64_t(RowBytes(header.width, header.pixelDepth)) * header.height;
    Packet packet = {0, false, nullptr};
    CColor colour;  // a repeated packet's value, converted
    for (size_t fileRow = 0; fileRow < header.height; ++fileRow) {
        CColor* row = ImageRow(header, image, fileRow);
        for (size_t column = 0; column < width;) {
            if (packet.pixels == 0) {
                packet = NextPacket(input, bytesLeft, bytes);
                if (packet.repeat) rows.Convert(packet.data, &colour, 1);
            }
            const size_t n = std::min<size_t>(packet.pixels, width - column);
            // Right to left, file columns column .. column + n - 1 are image
            // columns width - column - 1 down to width - column - n.
            CColor* out = row + (header.rightToLeft ? width - column - n : column);
            if (packet.repeat) {
                CPixelRows::Fill(out, colour, n);
            } else {
                rows.Convert(packet.data, out, int(n));
                packet.data += n * size_t(bytes);
            }
            column += n;
            packet.pixels -= uint32_t(n);
        }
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
