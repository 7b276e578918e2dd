// TGA decoding, in the order of the file: the 18-byte header, the image ID
// field (skipped), the colour map (read for colour-mapped images, skipped for
// the others), then the pixel data; whatever follows it (postage stamp,
// extension area, footer) is never read. Multi-byte numbers are little-endian.
// Run-length types (9, 10, 11) cut the pixel data into packets of 1 to 128
// pixels, and packets may run across row ends.
//
// The pixel data is read through the read-ahead buffer and converted straight
// to its place in the image by the loop that PixelRows chose for the image's
// pixel format and pixel order: uncompressed data in chunks of whole rows;
// run-length data of mostly repeated packets packet by packet, each raw
// packet's values converted where they lie and each repeated value converted
// once; other run-length data, and data that has to be read before the image
// is made (a pipe, a file too short), expanded into a reused buffer of whole
// rows first.
//
// Nothing is allocated for the image before its data is known to be there:
// a regular file too short for what its header announces fails first, and a
// pipe's data is read into memory that grows with what actually arrives.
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
// pixels always fits); the read-ahead buffer holds twice that, so that a
// refill moves little.
constexpr size_t kChunkBytes = CReadAhead::kCapacity / 2;
static_assert(kChunkBytes >= size_t(kMaxSide) * 4, "a chunk must hold a whole row");

// Run-length packets expand into this buffer, a chunk of rows at a time.
uint8_t s_rows[kChunkBytes];

// Stores one pixel value count times; a fixed size lets the compiler turn
// each copy into a plain store.
template <int Bytes> void Repeat(uint8_t* out, const uint8_t* value, size_t count) {
    for (size_t k = 0; k < count; ++k, out += Bytes) memcpy(out, value, Bytes);
}

}  // namespace

// A run-length packet that a chunk or row boundary has cut in two.
struct TGA::RunState {
    uint64_t bytesLeft;            // image bytes that no packet has claimed yet
    uint32_t pixels = 0;           // pixels of the current packet still to expand
    bool repeat = false;
    const uint8_t* raw = nullptr;  // a raw packet's remaining values (read-ahead buffer)
    uint8_t value[4] = {};         // a repeated packet's value
    CColor colour;                 // the same, converted, when decoding straight into the image
};

CColor* TGA::Load(const char* path, int& width, int& height) {
    CBinaryFile::Handle* handle = g_BinaryFile.Open(path, "rb");
    Header header;
    ReadHeader(handle, header);
    if (header.idLength != 0) g_BinaryFile.Seek(handle, header.idLength, SEEK_CUR);
    CReadAhead input(handle);
    CColor* colorMap = ReadColorMap(input, header);
    CColor* image = ReadPixels(input, header, colorMap);
    width = header.width;
    height = header.height;
    delete[] colorMap;
    g_BinaryFile.Close(input.Handle());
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

CColor* TGA::ReadColorMap(CReadAhead& input, const Header& header) {
    const int entryBytes = (header.colorMapEntrySize + 7) / 8;
    if (KindOf(header.imageType) != ImageKind::ColorMapped) {
        // A map in a true-colour or grey file is skipped unread.
        long skip = long(header.colorMapLength) * entryBytes;
        if (skip != 0) input.Skip(skip);
        return nullptr;
    }
    CColor* map = new (std::nothrow) CColor[header.colorMapLength];
    if (map == nullptr) Fatal("Not enough memory", input.Handle());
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
CColor* TGA::ReadPixels(CReadAhead& input, const Header& header, const CColor* colorMap) {
    CPixelRows rows;
    rows.Select({KindOf(header.imageType), BytesPerPixel(header.pixelDepth), header.alphaBits,
                 header.rightToLeft != 0, colorMap, header.colorMapFirst, header.colorMapLength});
    const uint64_t pixels = uint64_t(header.width) * header.height;
    if (pixels == 0) return AllocateImage(input, 0);

    ProbeSize(input, header);
    uint8_t* piped = BufferPipe(input, header);
    CColor* image = AllocateImage(input, pixels);
    if (piped != nullptr) {
        PlaceRows(header, piped, 0, header.height, rows, image);
        delete[] piped;
    } else if (IsRunLength(header.imageType) && MostlyRepeated(input, header)) {
        DecodeRuns(input, header, rows, image);
    } else {
        ReadRows(input, header, [&](const uint8_t* src, size_t firstRow, size_t count) {
            PlaceRows(header, src, firstRow, count, rows, image);
        });
    }
    return image;
}

// A file that cannot hold the pixel data its header announces is bound to
// fail: find out how, by reading the data as far as it goes, before anything
// is allocated for it. Run-length data needs at least one header and one
// value for every 128 pixels. A stream of unknown size is not measured here.
void TGA::ProbeSize(CReadAhead& input, const Header& header) {
    const uint64_t pixels = uint64_t(header.width) * header.height;
    const uint64_t bytes = uint64_t(BytesPerPixel(header.pixelDepth));
    const uint64_t needed = IsRunLength(header.imageType)
                                ? (pixels + kMaxPacketPixels - 1) / uint64_t(kMaxPacketPixels) * (1 + bytes)
                                : pixels * bytes;
    uint64_t left = 0;
    if (!input.Remaining(left) || left >= needed) return;
    const long start = input.Position();
    ReadRows(input, header, [](const uint8_t*, size_t, size_t) {});
    input.Rewind(start);  // only reached if the file grew meanwhile
}

// A stream of unknown size (a pipe) cannot be measured beforehand: its pixel
// data, in file order, is read first, into memory that grows with the data
// that arrives, so that the image is allocated only once all of it is there.
// Null for a file of known size, whose data is decoded straight into the
// image.
uint8_t* TGA::BufferPipe(CReadAhead& input, const Header& header) {
    uint64_t left = 0;
    if (input.Remaining(left)) return nullptr;
    const size_t rowBytes = RowBytes(header.width, header.pixelDepth);
    const size_t total = rowBytes * header.height;
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    ReadRows(input, header, [&](const uint8_t* src, size_t, size_t count) {
        const size_t chunk = count * rowBytes;
        if (size + chunk > capacity) {
            capacity = std::min(total, std::max(size + chunk, 2 * capacity));
            uint8_t* grown = new (std::nothrow) uint8_t[capacity];
            if (grown == nullptr) Fatal("Not enough memory", input.Handle());
            if (size != 0) memcpy(grown, data, size);
            delete[] data;
            data = grown;
        }
        memcpy(data + size, src, chunk);
        size += chunk;
    });
    return data;
}

// The decode writes every element exactly once, so the buffer comes from
// CColor's array allocation function without the default construction, which
// would write all of this fresh memory once more beforehand. It is released
// with array delete like any array of CColor.
CColor* TGA::AllocateImage(CReadAhead& input, uint64_t pixels) {
    if (pixels > SIZE_MAX / sizeof(CColor)) Fatal("Not enough memory", input.Handle());
    CColor* image = static_cast<CColor*>(CColor::operator new[](size_t(pixels) * sizeof(CColor), std::nothrow));
    if (image == nullptr) Fatal("Not enough memory", input.Handle());
    return image;
}

// Reads the pixel data (not empty) in chunks of whole rows, run-length packets
// expanded, and hands each chunk to use(src, first file row, row count).
template <class UseRows> void TGA::ReadRows(CReadAhead& input, const Header& header, UseRows use) {
    const int bytes = BytesPerPixel(header.pixelDepth);
    const size_t rowBytes = RowBytes(header.width, header.pixelDepth);
    const size_t rowsPerChunk = kChunkBytes / rowBytes;
    RunState run;
    run.bytesLeft = uint64_t(rowBytes) * header.height;
    for (size_t i = 0; i < header.height; i += rowsPerChunk) {
        const size_t count = std::min<size_t>(rowsPerChunk, header.height - i);
        const uint8_t* src;
        if (IsRunLength(header.imageType)) {
            ReadRLE(input, run, s_rows, count * rowBytes, bytes);
            src = s_rows;
        } else {
            src = input.Take(count * rowBytes);
        }
        use(src, i, count);
    }
}

// Converts file rows firstRow, firstRow + 1, ... taken from src to their
// places in image.
void TGA::PlaceRows(const Header& header, const uint8_t* src, size_t firstRow, size_t count,
                    const CPixelRows& rows, CColor* image) {
    const size_t rowBytes = RowBytes(header.width, header.pixelDepth);
    for (size_t r = 0; r < count; ++r) {
        const size_t fileRow = firstRow + r;
        const size_t y = header.bottomUp ? header.height - 1 - fileRow : fileRow;
        rows.Convert(src + r * rowBytes, image + y * header.width, header.width);
    }
}

// Whether run-length data is better decoded straight into the image: when
// the file holds less than half the bytes of the pixels it stands for, most
// of them come from repeated packets, each converted once and stored as a
// fill. Data of mostly raw packets converts faster a whole row at a time,
// once expanded.
bool TGA::MostlyRepeated(const CReadAhead& input, const Header& header) {
    uint64_t left = 0;
    if (!input.Remaining(left)) return false;
    return left < uint64_t(RowBytes(header.width, header.pixelDepth)) * header.height / 2;
}

// Run-length data straight into the image, row by row, without expanding it
// first: a raw packet's values are converted in bulk by the row's loop, a
// repeated packet's value once and then stored as often as it stands.
void TGA::DecodeRuns(CReadAhead& input, const Header& header, const CPixelRows& rows, CColor* image) {
    const int bytes = BytesPerPixel(header.pixelDepth);
    const size_t width = header.width;
    RunState run;
    run.bytesLeft = uint64_t(RowBytes(header.width, header.pixelDepth)) * header.height;
    for (size_t fileRow = 0; fileRow < header.height; ++fileRow) {
        const size_t y = header.bottomUp ? header.height - 1 - fileRow : fileRow;
        CColor* row = image + y * width;
        for (size_t column = 0; column < width;) {
            if (run.pixels == 0) {
                NextPacket(input, run, bytes);
                if (run.repeat) rows.Convert(run.value, &run.colour, 1);
            }
            const size_t n = std::min<size_t>(run.pixels, width - column);
            // Right to left, file columns column .. column + n - 1 are image
            // columns width - column - 1 down to width - column - n.
            CColor* out = row + (header.rightToLeft ? width - column - n : column);
            if (run.repeat) {
                CPixelRows::Fill(out, run.colour, n);
            } else {
                rows.Convert(run.raw, out, int(n));
                run.raw += n * size_t(bytes);
            }
            column += n;
            run.pixels -= uint32_t(n);
        }
    }
}

// Expands the next count bytes of run-length data into buffer. A packet that
// the end of buffer cuts in two is finished by the next call.
void TGA::ReadRLE(CReadAhead& input, RunState& run, uint8_t* buffer, size_t count, int bytesPerPixel) {
    uint8_t* out = buffer;
    uint8_t* const end = buffer + count;
    while (out < end) {
        if (run.pixels == 0) NextPacket(input, run, bytesPerPixel);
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

// Reads a packet header and then the packet's value or values, which the
// read-ahead buffer keeps in place until the packet is used up. A packet that
// claims more pixels than are left is refused before its data is read.
void TGA::NextPacket(CReadAhead& input, RunState& run, int bytesPerPixel) {
    const uint8_t packet = input.Take(1)[0];
    const uint32_t pixels = (packet & kPacketCountMask) + 1u;
    const uint64_t packetBytes = uint64_t(pixels) * bytesPerPixel;
    if (packetBytes > run.bytesLeft) Fatal("Wrong format", input.Handle());
    run.bytesLeft -= packetBytes;
    run.pixels = pixels;
    run.repeat = (packet & kRepeatPacketBit) != 0;
    if (run.repeat)
        memcpy(run.value, input.Take(size_t(bytesPerPixel)), size_t(bytesPerPixel));
    else
        run.raw = input.Take(size_t(packetBytes));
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
