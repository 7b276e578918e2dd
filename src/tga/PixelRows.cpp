// CPixelRows (PixelRows.h): the row loops for every pixel format and order,
// the choice among them, and the look-up tables some of them read.
#include "tga/PixelRows.h"

#include <algorithm>
#include <cstring>

using TgaFormat::ImageKind;

namespace {

using Palette = CPixelRows::Palette;
using Converter = CPixelRows::Converter;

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

// 24- and 32-bit colour-map indexes through the padded table: every value up
// to the last entry's has its colour there (opaque black below the first
// entry), and one opaque black after it stands for every larger value, so
// that a value clamped to that place needs no test of its own.
template <int Bytes> struct PaddedMap {
    CColor operator()(const uint8_t* p, const Palette& palette) const {
        return palette.lookup[std::min(PixelValue<Bytes>(p), palette.first + palette.length)];
    }
};

// Four pixels at a time, each index read as one little-endian word (a 3-byte
// index masked; its fourth byte is the next pixel's, so the last pixel of a
// row is left to the loop after). Kept out of line, so that a repeated
// value, a row of one, is converted without setting up for these loops.
template <int Bytes, bool RightToLeft>
[[gnu::noinline]] void ConvertPaddedMapRow(const uint8_t* src, CColor* dst, int width, const Palette& palette) {
    const CColor* const table = palette.lookup;
    const uint32_t limit = palette.first + palette.length;
    constexpr uint32_t kMask = Bytes == 3 ? 0xFFFFFFu : 0xFFFFFFFFu;
    auto colour = [table, limit](const uint8_t* p) {
        uint32_t value;
        memcpy(&value, p, 4);
        return table[std::min(value & kMask, limit)].Word();
    };
    const PaddedMap<Bytes> decode;
    int j = 0;
    for (; j + 4 <= (Bytes == 3 ? width - 1 : width); j += 4, src += 4 * Bytes)
        StoreFour<RightToLeft>(dst, width, j, colour(src), colour(src + Bytes), colour(src + 2 * Bytes),
                               colour(src + 3 * Bytes));
    for (; j < width; ++j, src += Bytes) dst[RightToLeft ? width - 1 - j : j] = decode(src, palette);
}
// A row of indexes; a row of one is a repeated value.
template <int Bytes, bool RightToLeft>
void ConvertIndexRow(const uint8_t* src, CColor* dst, int width, const Palette& palette) {
    if (width == 1) *dst = PaddedMap<Bytes>()(src, palette);
    else ConvertPaddedMapRow<Bytes, RightToLeft>(src, dst, width, palette);
}

template <class Decode> Converter Pick(bool rightToLeft) {
    return rightToLeft ? ConvertRow<Decode, true> : ConvertRow<Decode, false>;
}

Converter Choose(const CPixelRows::Format& format) {
    const bool rtl = format.rightToLeft;
    switch (format.kind) {
    case ImageKind::ColorMapped:
        switch (format.bytesPerPixel) {
        case 1: return Pick<MapIndex<1>>(rtl);
        case 2: return Pick<MapIndex<2>>(rtl);
        case 3: return rtl ? ConvertIndexRow<3, true> : ConvertIndexRow<3, false>;
        default: return rtl ? ConvertIndexRow<4, true> : ConvertIndexRow<4, false>;
        }
    case ImageKind::TrueColor:
        switch (format.bytesPerPixel) {
        case 1: return Pick<NoColor>(rtl);
        case 2: return Pick<Rgb555>(rtl);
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

}  // namespace

void CPixelRows::Select(const Format& format) {
    m_palette = {format.colorMap, format.colorMapFirst, format.colorMapLength, nullptr};
    m_convert = Choose(format);
    // Not for 8-bit true colour, which has nothing to look up, nor 16-bit
    // grey, whose two bytes are taken over faster than a large table is read
    // at random.
    const int bytes = format.bytesPerPixel;
    const ImageKind kind = format.kind;
    if ((bytes == 1 && kind != ImageKind::TrueColor) || (bytes == 2 && kind != ImageKind::Grey))
        TabulateValues(format);
    else if (bytes > 2 && kind == ImageKind::ColorMapped)
        PadColorMap(format);
}

// The colour of every value of an 8- or 16-bit pixel, each converted once by
// the loop just chosen (for colour-mapped pixels opaque black where the map
// has no entry); from then on the row loop looks the values up.
void CPixelRows::TabulateValues(const Format& format) {
    const uint32_t values = uint32_t(1) << (8 * format.bytesPerPixel);
    m_table.reset(new CColor[values]);
    for (uint32_t v = 0; v < values; ++v) {
        const uint8_t value[2] = {uint8_t(v), uint8_t(v >> 8)};
        m_convert(value, &m_table[v], 1, m_palette);
    }
    m_palette.lookup = m_table.get();
    const bool rtl = format.rightToLeft;
    m_convert = format.bytesPerPixel == 1 ? Pick<LookUp<1>>(rtl) : Pick<LookUp<2>>(rtl);
}

// The colour map from value 0 on (opaque black below the first entry) and
// one opaque black after its last entry, where every larger value is clamped
// to: up to 2 * 65535 + 1 entries, made anew for each image.
void CPixelRows::PadColorMap(const Format& format) {
    m_table.reset(new CColor[size_t(format.colorMapFirst) + format.colorMapLength + 1]);
    std::copy(format.colorMap, format.colorMap + format.colorMapLength, &m_table[format.colorMapFirst]);
    m_palette.lookup = m_table.get();
}

// Stored as words, which the compiler turns into wide stores.
void CPixelRows::Fill(CColor* dst, CColor colour, size_t count) {
    const uint32_t word = colour.Word();
    for (size_t k = 0; k < count; ++k) memcpy(static_cast<void*>(dst + k), &word, sizeof word);
}

void CPixelRows::ConvertEntries(const uint8_t* src, CColor* dst, int count, int entryBytes) {
    const Palette none{};
    switch (entryBytes) {
    case 2: ConvertRow<Rgb555, false>(src, dst, count, none); break;
    case 3: ConvertRow<Bgr, false>(src, dst, count, none); break;
    default: ConvertRow<Bgra, false>(src, dst, count, none); break;
    }
}
