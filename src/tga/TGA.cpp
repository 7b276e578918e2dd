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
#include "tga/TgaFormat.h"

using namespace TgaFormat;

namespace {

// Rows are decoded this many bytes at a time (a whole row of 65535 4-byte
// pixels always fits); the reader keeps twice that so a refill moves little.
constexpr size_t kChunkBytes = CReadAhead::kCapacity / 2;
static_assert(kChunkBytes >= size_t(kMaxSide) * 4, "a chunk must hold a whole row");

// Run-length packets expand into this buffer, a chunk of rows at a time.
uint8_t s_rows[kChunkBytes];

// --- Pixel conversion -------------------------------------------------------

struct Palette {
    const CColor* entries;
    uint32_t first;
    uint32_t length;
    const CColor* lookup;  // 8- and 16-bit pixels: the colour of every value
};

// The colour of every value of an 8- or 16-bit pixel, for the image being
// decoded (for colour-mapped pixels opaque black where the map has no entry).
CColor s_lookup[1 << 16];

template <int Bytes> uint32_t PixelValue(const uint8_t* p) {
    uint32_t value = 0;
    for (int k = 0; k < Bytes; ++k) value |= uint32_t(p[k]) << (8 * k);
    return value;
}

// 5-bit channels widen by a left shift of 3 (31 becomes 248); bit 15 is ignored.
CColor From555(uint32_t v) {
    return CColor(uint8_t(((v >> 10) & 0x1F) << 3), uint8_t(((v >> 5) & 0x1F) << 3),
                  uint8_t((v & 0x1F) << 3), 255);
}

template <int Bytes> struct MapIndex {
    static constexpr int kBytes = Bytes;
    CColor operator()(const uint8_t* p, const Palette& palette) const {
        // An index outside the stored entries has no colour: opaque black.
        uint32_t index = PixelValue<Bytes>(p) - palette.first;
        return index < palette.length ? palette.entries[index] : CColor();
    }
};
template <int Bytes> struct LookUp {
    static constexpr int kBytes = Bytes;
    CColor operator()(const uint8_t* p, const Palette& palette) const {
        return palette.lookup[PixelValue<Bytes>(p)];
    }
};
struct NoColor {  // 8-bit true colour has no colour encoding
    static constexpr int kBytes = 1;
    CColor operator()(const uint8_t*, const Palette&) const { return CColor(); }
};
struct Rgb555 {
    static constexpr int kBytes = 2;
    CColor operator()(const uint8_t* p, const Palette&) const { return From555(PixelValue<2>(p)); }
};
struct Bgr {
    static constexpr int kBytes = 3;
    // Built as one word, so that each pixel is one store.
    CColor operator()(const uint8_t* p, const Palette&) const {
        return CColor(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u);
    }
};
struct Bgra {
    static constexpr int kBytes = 4;
    CColor operator()(const uint8_t* p, const Palette&) const { return CColor(p[2], p[1], p[0], p[3]); }
};
template <int Bytes> struct GreyLevel {  // the most significant byte is the level
    static constexpr int kBytes = Bytes;
    CColor operator()(const uint8_t* p, const Palette&) const {
        return CColor(uint32_t(p[Bytes - 1]) * 0x010101u | 0xFF000000u);
    }
};
struct GreyAlpha {  // 16-bit grey with 8 alpha bits: level, then alpha
    static constexpr int kBytes = 2;
    CColor operator()(const uint8_t* p, const Palette&) const { return CColor(p[0], p[0], p[0], p[1]); }
};

using RowConverter = void (*)(const uint8_t* src, CColor* dst, int width, const Palette& palette);

template <class Decode, bool RightToLeft>
void ConvertRow(const uint8_t* src, CColor* dst, int width, const Palette& palette) {
    Decode decode;
    if (RightToLeft) {
        CColor* out = dst + width;
        for (int j = 0; j < width; ++j) *--out = decode(src + size_t(j) * Decode::kBytes, palette);
    } else {
        for (int j = 0; j < width; ++j) dst[j] = decode(src + size_t(j) * Decode::kBytes, palette);
    }
}

// 32-bit pixels are stored as CColor lies in memory: a left-to-right row is
// one copy.
template <> void ConvertRow<Bgra, false>(const uint8_t* src, CColor* dst, int width, const Palette&) {
    memcpy(dst, src, size_t(width) * sizeof(CColor));
}

// Four 3-byte pixels as three little-endian words, and four converted pixels
// stored at j of a row, in reverse order at the other end when the row is
// stored right to left.
void LoadThree(const uint8_t* src, uint32_t& w0, uint32_t& w1, uint32_t& w2) {
    memcpy(&w0, src, 4);
    memcpy(&w1, src + 4, 4);
    memcpy(&w2, src + 8, 4);
}
template <bool RightToLeft>
void StoreFour(CColor* dst, int width, int j, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
    const uint32_t out[4] = {RightToLeft ? p3 : p0, RightToLeft ? p2 : p1, RightToLeft ? p1 : p2,
                             RightToLeft ? p0 : p3};
    memcpy(static_cast<void*>(dst + (RightToLeft ? width - j - 4 : j)), out, sizeof out);
}

// 24-bit pixels four at a time: three little-endian words in, four out, each
// the stored blue, green and red under an alpha of 255. Right to left, the
// four land in reverse order at the other end of the row.
template <bool RightToLeft> void ConvertBgrRow(const uint8_t* src, CColor* dst, int width) {
    constexpr uint32_t kOpaque = 0xFF000000u;
    int j = 0;
    for (; j + 4 <= width; j += 4, src += 12) {
        uint32_t w0, w1, w2;  // b0 g0 r0 b1 | g1 r1 b2 g2 | r2 b3 g3 r3
        LoadThree(src, w0, w1, w2);
        const uint32_t p0 = w0 | kOpaque, p1 = (w0 >> 24) | (w1 << 8) | kOpaque,
                       p2 = (w1 >> 16) | (w2 << 16) | kOpaque, p3 = (w2 >> 8) | kOpaque;
        StoreFour<RightToLeft>(dst, width, j, p0, p1, p2, p3);
    }
    const Bgr decode;
    const Palette none{};
    for (; j < width; ++j, src += 3) dst[RightToLeft ? width - 1 - j : j] = decode(src, none);
}
template <> void ConvertRow<Bgr, false>(const uint8_t* src, CColor* dst, int width, const Palette&) {
    ConvertBgrRow<false>(src, dst, width);
}
template <> void ConvertRow<Bgr, true>(const uint8_t* src, CColor* dst, int width, const Palette&) {
    ConvertBgrRow<true>(src, dst, width);
}

// An opaque grey pixel's word, built with shifts, which vectorise well.
uint32_t GreyWord(uint32_t level) { return level | level << 8 | level << 16 | 0xFF000000u; }

// 32-bit grey: the level is the top byte of each little-endian word, spread
// to the three colour bytes.
template <bool RightToLeft> void ConvertGrey32Row(const uint8_t* src, CColor* dst, int width) {
    for (int j = 0; j < width; ++j) {
        uint32_t word;
        memcpy(&word, src + size_t(j) * 4, 4);
        const uint32_t out = GreyWord(word >> 24);  // stored as a word: the loop vectorises
        memcpy(static_cast<void*>(dst + (RightToLeft ? width - 1 - j : j)), &out, 4);
    }
}
template <> void ConvertRow<GreyLevel<4>, false>(const uint8_t* src, CColor* dst, int width, const Palette&) {
    ConvertGrey32Row<false>(src, dst, width);
}
template <> void ConvertRow<GreyLevel<4>, true>(const uint8_t* src, CColor* dst, int width, const Palette&) {
    ConvertGrey32Row<true>(src, dst, width);
}

// 24-bit grey four pixels at a time, like 24-bit colour above: three words
// in, the third byte of each pixel spread to four words out.
template <bool RightToLeft> void ConvertGrey24Row(const uint8_t* src, CColor* dst, int width) {
    int j = 0;
    for (; j + 4 <= width; j += 4, src += 12) {
        uint32_t w0, w1, w2;  // x x L0 x | x L1 x x | L2 x x L3
        LoadThree(src, w0, w1, w2);
        const uint32_t p0 = GreyWord((w0 >> 16) & 0xFF), p1 = GreyWord((w1 >> 8) & 0xFF), p2 = GreyWord(w2 & 0xFF),
                       p3 = GreyWord(w2 >> 24);
        StoreFour<RightToLeft>(dst, width, j, p0, p1, p2, p3);
    }
    for (; j < width; ++j, src += 3) dst[RightToLeft ? width - 1 - j : j] = CColor(GreyWord(src[2]));
}
template <> void ConvertRow<GreyLevel<3>, false>(const uint8_t* src, CColor* dst, int width, const Palette&) {
    ConvertGrey24Row<false>(src, dst, width);
}
template <> void ConvertRow<GreyLevel<3>, true>(const uint8_t* src, CColor* dst, int width, const Palette&) {
    ConvertGrey24Row<true>(src, dst, width);
}

// 24-bit colour-map indexes four at a time, read as words like 24-bit colour.
template <bool RightToLeft>
void ConvertMap24Row(const uint8_t* src, CColor* dst, int width, const Palette& palette) {
    auto colour = [&palette](uint32_t value) {
        const uint32_t index = value - palette.first;
        return index < palette.length ? palette.entries[index].Word() : 0xFF000000u;
    };
    int j = 0;
    for (; j + 4 <= width; j += 4, src += 12) {
        uint32_t w0, w1, w2;  // i0 i0 i0 i1 | i1 i1 i2 i2 | i2 i3 i3 i3
        LoadThree(src, w0, w1, w2);
        StoreFour<RightToLeft>(dst, width, j, colour(w0 & 0xFFFFFF), colour((w0 >> 24) | (w1 & 0xFFFF) << 8),
                               colour((w1 >> 16) | (w2 & 0xFF) << 16), colour(w2 >> 8));
    }
    const MapIndex<3> decode;
    for (; j < width; ++j, src += 3) dst[RightToLeft ? width - 1 - j : j] = decode(src, palette);
}
template <> void ConvertRow<MapIndex<3>, false>(const uint8_t* src, CColor* dst, int width, const Palette& palette) {
    ConvertMap24Row<false>(src, dst, width, palette);
}
template <> void ConvertRow<MapIndex<3>, true>(const uint8_t* src, CColor* dst, int width, const Palette& palette) {
    ConvertMap24Row<true>(src, dst, width, palette);
}

template <class Decode> RowConverter Pick(bool rightToLeft) {
    return rightToLeft ? ConvertRow<Decode, true> : ConvertRow<Decode, false>;
}

RowConverter SelectConverter(const TGA::Header& header) {
    bool rtl = header.rightToLeft != 0;
    int bytes = BytesPerPixel(header.pixelDepth);
    switch (KindOf(header.imageType)) {
    case ImageKind::ColorMapped:
        switch (bytes) {
        case 1: return Pick<MapIndex<1>>(rtl);
        case 2: return Pick<MapIndex<2>>(rtl);
        case 3: return Pick<MapIndex<3>>(rtl);
        default: return Pick<MapIndex<4>>(rtl);
        }
    case ImageKind::TrueColor:
        switch (bytes) {
        case 1: return Pick<NoColor>(rtl);
        case 2: return Pick<Rgb555>(rtl);
        case 3: return Pick<Bgr>(rtl);
        default: return Pick<Bgra>(rtl);
        }
    default:  // grey
        switch (bytes) {
        case 1: return Pick<GreyLevel<1>>(rtl);
        case 2: return header.alphaBits == 8 ? Pick<GreyAlpha>(rtl) : Pick<GreyLevel<2>>(rtl);
        case 3: return Pick<GreyLevel<3>>(rtl);
        default: return Pick<GreyLevel<4>>(rtl);
        }
    }
}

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
               RowConverter convert, const Palette& palette) {
    const size_t rowBytes = size_t(header.width) * size_t(BytesPerPixel(header.pixelDepth));
    for (size_t r = 0; r < rows; ++r) {
        size_t fileRow = firstRow + r;
        size_t y = header.bottomUp ? header.height - 1 - fileRow : fileRow;
        convert(src + r * rowBytes, image + y * header.width, header.width, palette);
    }
}

// Decodes the pixel data into image (or, with image null, only reads it as
// far as it goes, to find how a file too short for its header fails, keeping
// what it read in keep if that is given).
void DecodeData(CReadAhead& reader, const TGA::Header& header, CColor* image,
                RowConverter convert, const Palette& palette, RawRows* keep = nullptr) {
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
        PlaceRows(header, src, i, rows, image, convert, palette);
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
    const uint8_t* p = reader.Take(size_t(header.colorMapLength) * entryBytes);
    for (uint32_t i = 0; i < header.colorMapLength; ++i, p += entryBytes) {
        switch (entryBytes) {
        case 2: map[i] = From555(PixelValue<2>(p)); break;
        case 3: map[i] = CColor(p[2], p[1], p[0], 255); break;
        default: map[i] = CColor(p[2], p[1], p[0], p[3]); break;
        }
    }
    return map;
}

CColor* TGA::ReadPixels(CReadAhead& reader, const Header& header, const CColor* colorMap) {
    const int bytes = BytesPerPixel(header.pixelDepth);
    const uint64_t pixels = uint64_t(header.width) * header.height;
    const Palette palette{colorMap, header.colorMapFirst, header.colorMapLength, s_lookup};
    RowConverter convert = SelectConverter(header);
    // 8- and 16-bit pixels have at most 65536 values: each is converted once,
    // into a table, and the pixel loop becomes a look-up. Not for 8-bit true
    // colour, which has nothing to look up, nor 16-bit grey, whose two bytes
    // are taken over faster than a large table is read at random.
    const ImageKind kind = KindOf(header.imageType);
    if ((bytes == 1 && kind != ImageKind::TrueColor) || (bytes == 2 && kind != ImageKind::Grey)) {
        const uint32_t values = uint32_t(1) << (8 * bytes);
        for (uint32_t v = 0; v < values; ++v) {
            const uint8_t value[2] = {uint8_t(v), uint8_t(v >> 8)};
            convert(value, &s_lookup[v], 1, palette);
        }
        const bool rtl = header.rightToLeft != 0;
        convert = bytes == 1 ? Pick<LookUp<1>>(rtl) : Pick<LookUp<2>>(rtl);
    }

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
        DecodeData(reader, header, nullptr, convert, palette);
        reader.Rewind(start);  // only reached if the file grew meanwhile
    }
    // A stream of unknown size (a pipe) cannot be measured beforehand: its
    // pixel data is read first, into memory that grows with the data that
    // arrives, and the image is allocated once all of it is there.
    RawRows raw;
    if (pixels != 0 && !sized) DecodeData(reader, header, nullptr, convert, palette, &raw);

    if (pixels > SIZE_MAX / sizeof(CColor)) Fatal("Not enough memory", reader.Handle());
    // DecodeData writes every element exactly once, so the buffer comes from
    // CColor's array allocation function without the default construction,
    // which would write all of this fresh memory once more beforehand. It is
    // released with array delete like any array of CColor.
    CColor* image = static_cast<CColor*>(CColor::operator new[](size_t(pixels) * sizeof(CColor), std::nothrow));
    if (image == nullptr) Fatal("Not enough memory", reader.Handle());
    if (raw.data != nullptr) {
        PlaceRows(header, raw.data, 0, header.height, image, convert, palette);
        delete[] raw.data;
    } else if (pixels != 0) {
        DecodeData(reader, header, image, convert, palette);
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
