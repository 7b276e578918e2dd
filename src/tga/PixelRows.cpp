// CPixelRows (PixelRows.h): one decoder per pixel format, the row function
// that runs it in either pixel order, and the placing of uncompressed rows
// and run-length packets in the image.
#include "tga/PixelRows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "tga/PixelData.h"

using TgaFormat::ImageKind;

namespace {

using Palette = CPixelRows::Palette;

// The bytes that PixelValue loads for a pixel of Bytes bytes: three are
// loaded as a word and masked, the byte after them always there to read (the
// next pixel's, or the reader's slack).
template <int Bytes> constexpr size_t kLoadedBytes = Bytes == 3 ? 4 : Bytes;

// A pixel's bytes as a little-endian number.
template <int Bytes> uint32_t PixelValue(const uint8_t* p) {
    uint32_t word = 0;
    memcpy(&word, p, kLoadedBytes<Bytes>);
    return Bytes == 3 ? word & 0xFFFFFFu : word;
}

// A table of the colour of every 8- or 16-bit index (256 or 65,536 entries)
// saves a subtraction and a clamp a pixel, and one of every 16-bit true
// colour its shifts and masks; it pays only where the image has many more
// pixels than the table has entries: it is made, after the size check, for
// images of at least 16 times as many.
constexpr uint64_t kTablePays = 16;

constexpr uint32_t kOpaque = 0xFF000000u;

// Each pixel format: its size in bytes, and its value's colour as the word
// 0xAARRGGBB.

// An index outside the stored entries (below the first, where the
// subtraction wraps around, or past the last) is clamped to the black entry
// after them.
template <int Bytes> struct MapIndex {
    static constexpr int kBytes = Bytes;
    uint32_t operator()(const uint8_t* p, const Palette& palette) const {
        return palette.entries[std::min(PixelValue<Bytes>(p) - palette.first, palette.length)].Word();
    }
};
template <int Bytes> struct Tabled {  // a value through the table of every value
    static constexpr int kBytes = Bytes;
    uint32_t operator()(const uint8_t* p, const Palette& palette) const {
        return palette.entries[PixelValue<Bytes>(p)].Word();
    }
};
struct NoColor {  // 8-bit true colour has no colour encoding
    static constexpr int kBytes = 1;
    uint32_t operator()(const uint8_t*, const Palette&) const { return kOpaque; }
};
// 5-bit channels widen by a left shift of 3 (31 becomes 248); bit 15 is ignored.
struct Rgb555 {
    static constexpr int kBytes = 2;
    uint32_t operator()(const uint8_t* p, const Palette&) const {
        const uint32_t v = PixelValue<2>(p);
        return (v & 0x7C00u) << 9 | (v & 0x03E0u) << 6 | (v & 0x001Fu) << 3 | kOpaque;
    }
};
struct Bgr {
    static constexpr int kBytes = 3;
    uint32_t operator()(const uint8_t* p, const Palette&) const { return PixelValue<3>(p) | kOpaque; }
};
struct Bgra {  // stored as a CColor lies in memory
    static constexpr int kBytes = 4;
    uint32_t operator()(const uint8_t* p, const Palette&) const { return PixelValue<4>(p); }
};
template <int Bytes> struct GreyLevel {  // the most significant byte is the level
    static constexpr int kBytes = Bytes;
    uint32_t operator()(const uint8_t* p, const Palette&) const { return p[Bytes - 1] * 0x010101u | kOpaque; }
};
struct GreyAlpha {  // 16-bit grey with 8 alpha bits: level, then alpha
    static constexpr int kBytes = 2;
    uint32_t operator()(const uint8_t* p, const Palette&) const { return p[0] * 0x010101u | uint32_t(p[1]) << 24; }
};

// The place of a row's k-th stored pixel from at, the place of its first:
// to the right, or for a row stored right to left, to the left.
template <bool RightToLeft> CColor* Step(CColor* at, size_t k) { return RightToLeft ? at - k : at + k; }

void Put(CColor* at, uint32_t word) { memcpy(static_cast<void*>(at), &word, sizeof word); }

// The row function: count stored pixels from src, the first placed at at.
// 32-bit colours stored left to right lie in the file as they lie in the
// image: they are copied as they are, by the C library's fastest copy.
template <class Pixel, bool RightToLeft>
void ConvertPixels(const uint8_t* src, CColor* at, size_t count, Palette palette) {
    if constexpr (std::is_same_v<Pixel, Bgra> && !RightToLeft) {
        memcpy(static_cast<void*>(at), src, count * sizeof(CColor));
    } else {
        const Pixel pixel;
        for (size_t k = 0; k < count; ++k) Put(Step<RightToLeft>(at, k), pixel(src + k * Pixel::kBytes, palette));
    }
}

// A repeated value, count times from at.
template <bool RightToLeft> void Fill(CColor* at, uint32_t word, size_t count) {
    for (size_t k = 0; k < count; ++k) Put(Step<RightToLeft>(at, k), word);
}

// A whole row, dst its leftmost pixel. Out of line, so that the loop is
// compiled (and vectorised) on its own, away from the state of its caller.
template <class Pixel, bool RightToLeft>
[[gnu::noinline]] void ConvertRow(const uint8_t* src, CColor* dst, size_t width, Palette palette) {
    if (width != 0) ConvertPixels<Pixel, RightToLeft>(src, RightToLeft ? dst + width - 1 : dst, width, palette);
}

// Where the walk of the pixel data has got to in the image: the place of
// the next stored pixel, and the pixels of its file row still to come. Two
// words, so that it goes to and from a function in registers.
struct Cursor {
    CColor* at;
    size_t rowLeft;
};

// The image that the pixels go into.
struct Frame {
    CColor* image;
    size_t width;
    size_t height;
    bool bottomUp;
};

// The cursor at the first stored pixel of the row whose leftmost pixel is
// at leftmost.
template <bool RightToLeft> Cursor RowStart(CColor* leftmost, size_t width) {
    return {leftmost + (RightToLeft ? width - 1 : 0), width};
}

// The cursor at the first pixel of the file's first row.
template <bool RightToLeft> Cursor FirstRow(const Frame& frame) {
    const size_t y = frame.bottomUp ? frame.height - 1 : 0;
    return RowStart<RightToLeft>(frame.image + y * frame.width, frame.width);
}

// The cursor pixels stored pixels on, which stay inside its row; after the
// file's last row, one that takes no more pixels.
template <bool RightToLeft> Cursor Advance(Cursor cursor, size_t pixels, const Frame& frame) {
    if (pixels != cursor.rowLeft) return {Step<RightToLeft>(cursor.at, pixels), cursor.rowLeft - pixels};
    // At the row's end: the next file row is the image row above or below.
    const size_t done = frame.width - cursor.rowLeft;  // the row's pixels stored before at
    CColor* const leftmost = RightToLeft ? cursor.at + done - (frame.width - 1) : cursor.at - done;
    CColor* const lastRow = frame.bottomUp ? frame.image : frame.image + (frame.height - 1) * frame.width;
    if (leftmost == lastRow) return {nullptr, 0};
    return RowStart<RightToLeft>(frame.bottomUp ? leftmost - frame.width : leftmost + frame.width, frame.width);
}

// A run-length packet of any length, across row ends. The cursor goes in and
// comes out by value, so that the placer's state never needs an address and
// the loop over the packets keeps it in registers.
template <class Pixel, bool RightToLeft>
[[gnu::always_inline]] inline Cursor PlaceRun(Cursor cursor, const Frame& frame, Palette palette,
                                              const uint8_t* values, size_t pixels, bool repeat) {
    const uint32_t word = Pixel()(values, palette);  // a repeated packet's value
    for (;;) {
        const size_t n = std::min(pixels, cursor.rowLeft);
        if (repeat) {
            Fill<RightToLeft>(cursor.at, word, n);
        } else {
            ConvertPixels<Pixel, RightToLeft>(values, cursor.at, n, palette);
            values += n * Pixel::kBytes;
        }
        pixels -= n;
        cursor = Advance<RightToLeft>(cursor, n, frame);
        if (pixels == 0) return cursor;
    }
}

// Runs of pixels from the walk of the pixel data, placed one after another
// from the image row of the first file row on, across row ends.
//
// Short packets are most of a photograph's run-length data, so a packet of
// up to eight pixels is stored as eight where the row leaves room: the values
// past the packet are written again by the packets that follow (they must
// cover every pixel of the image, or the decode fails), and the bytes read
// past it lie in the reader's slack.
template <class Pixel, bool RightToLeft> class CImagePlacer {
public:
    static constexpr size_t kShort = 8;
    // The furthest read: a short store of a one-pixel packet loads kShort
    // values (PixelValue) where the packet holds one.
    static_assert((kShort - 1) * Pixel::kBytes + kLoadedBytes<Pixel::kBytes> - Pixel::kBytes <= CByteReader::kSlack,
                  "a short store reads no further than the reader's slack");

    CImagePlacer(const TgaFormat::Header& header, CColor* image, const Palette& palette)
        : m_frame{image, header.width, header.height, header.bottomUp}, m_palette(palette),
          m_cursor(FirstRow<RightToLeft>(m_frame)) {}

    void Row(const uint8_t* values) {
        const size_t width = m_frame.width;
        ConvertRow<Pixel, RightToLeft>(values, RightToLeft ? m_cursor.at - (width - 1) : m_cursor.at, width, m_palette);
        m_cursor = Advance<RightToLeft>(m_cursor, width, m_frame);
    }

    [[gnu::always_inline]] void Run(const uint8_t* values, size_t pixels, bool repeat) {
        if (pixels > kShort || m_cursor.rowLeft < kShort) {
            m_cursor = PlaceRun<Pixel, RightToLeft>(m_cursor, m_frame, m_palette, values, pixels, repeat);
            return;
        }
        // A short packet: eight places written, with its repeated value or
        // with eight pixels converted, and no loop.
        const Pixel pixel;
        if (repeat) {
            const uint32_t word = pixel(values, m_palette);
            for (size_t k = 0; k < kShort; ++k) Put(Step<RightToLeft>(m_cursor.at, k), word);
        } else {
            for (size_t k = 0; k < kShort; ++k)
                Put(Step<RightToLeft>(m_cursor.at, k), pixel(values + k * Pixel::kBytes, m_palette));
        }
        m_cursor = Advance<RightToLeft>(m_cursor, pixels, m_frame);
    }

private:
    const Frame m_frame;
    const Palette m_palette;
    Cursor m_cursor;
};

template <class Pixel, bool RightToLeft>
void DecodeImage(CByteReader& input, const TgaFormat::Header& header, CColor* image, const Palette& palette) {
    CImagePlacer<Pixel, RightToLeft> placer(header, image, palette);
    WalkPixelData(input, header, placer);
}

// The decoder of one pixel format, in the given order.
template <class Pixel> CPixelRows::Decoder Pick(bool rightToLeft) {
    return rightToLeft ? DecodeImage<Pixel, true> : DecodeImage<Pixel, false>;
}

}  // namespace

void CPixelRows::Select(const Format& format) {
    m_palette = {format.colorMap, format.colorMapFirst, format.colorMapLength};
    m_decode = Choose(format);
}

// The decoder for format's pixels; for 8- and 16-bit indexes and 16-bit true
// colour in a large image, through the table that Tabulate makes.
CPixelRows::Decoder CPixelRows::Choose(const Format& format) {
    const bool rtl = format.rightToLeft;
    switch (format.kind) {
    case ImageKind::ColorMapped:
        switch (format.bytesPerPixel) {
        case 1: return Tabulate<MapIndex<1>>(format) ? Pick<Tabled<1>>(rtl) : Pick<MapIndex<1>>(rtl);
        case 2: return Tabulate<MapIndex<2>>(format) ? Pick<Tabled<2>>(rtl) : Pick<MapIndex<2>>(rtl);
        case 3: return Pick<MapIndex<3>>(rtl);
        default: return Pick<MapIndex<4>>(rtl);
        }
    case ImageKind::TrueColor:
        switch (format.bytesPerPixel) {
        case 1: return Pick<NoColor>(rtl);
        case 2: return Tabulate<Rgb555>(format) ? Pick<Tabled<2>>(rtl) : Pick<Rgb555>(rtl);
        case 3: return Pick<Bgr>(rtl);
        default: return Pick<Bgra>(rtl);
        }
    default:  // grey
        switch (format.bytesPerPixel) {
        case 1: return Pick<GreyLevel<1>>(rtl);
        case 2: return format.alphaBits == 8 ? Pick<GreyAlpha>(rtl) : Pick<GreyLevel<2>>(rtl);
        case 3: return Pick<GreyLevel<3>>(rtl);
        default: return Pick<GreyLevel<4>>(rtl);
        }
    }
}

// The colour of every value of Pixel's 1 or 2 bytes (an index through the
// colour map, or a 16-bit true colour), in an image where that pays; false
// where it does not.
template <class Pixel> bool CPixelRows::Tabulate(const Format& format) {
    constexpr uint32_t kEntries = uint32_t(1) << (8 * Pixel::kBytes);
    if (format.pixels < kTablePays * kEntries) return false;
    m_table.reset(new (std::nothrow) CColor[kEntries]);
    if (m_table == nullptr) TgaFormat::Fatal("Not enough memory", format.file);
    const Pixel colour;
    for (uint32_t value = 0; value < kEntries; ++value) {
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), 0, 0};
        m_table[value] = CColor(colour(bytes, m_palette));
    }
    m_palette = {m_table.get(), 0, kEntries};
    return true;
}

void CPixelRows::ConvertEntries(const uint8_t* src, CColor* dst, int count, int entryBytes) {
    const Palette none{};
    switch (entryBytes) {
    case 2: ConvertRow<Rgb555, false>(src, dst, size_t(count), none); break;
    case 3: ConvertRow<Bgr, false>(src, dst, size_t(count), none); break;
    default: ConvertRow<Bgra, false>(src, dst, size_t(count), none); break;
    }
}
