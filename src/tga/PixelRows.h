// Pixel conversion: rows of a TGA image's pixel data, as they lie in the
// file, into CColor values at their places in the image.
//
// A pixel is 1 to 4 bytes read as a little-endian number, and its image kind
// says what that number means: an index into the colour map (the entry of
// value minus the first entry index; a value outside the stored entries has
// no colour and gives opaque black), a 5-5-5, 8-8-8 or 8-8-8-8 colour with
// blue lowest, or a grey level (the most significant byte; 16-bit grey with
// 8 alpha bits is level, then alpha). 8-bit true colour has no colour
// encoding: opaque black.
//
// Select chooses the row loop once per image, specialised for its pixel
// format and pixel order, and then fills the table that loop looks colours up
// in, if it has one; Convert runs it on one row at a time. 8- and 16-bit
// pixels have at most 65536 values: each is converted once, into the table,
// and their loop becomes a look-up. 24- and 32-bit indexes look up a copy of
// the colour map, padded with black so that a value outside it is clamped
// instead of tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/Color.h"
#include "tga/TgaFormat.h"

class CPixelRows {
public:
    // The pixels of one image, as its header describes them.
    struct Format {
        TgaFormat::ImageKind kind;
        int bytesPerPixel;        // 1 to 4
        uint8_t alphaBits;        // image descriptor bits 0-3
        bool rightToLeft;         // each row's first pixel is its rightmost
        const CColor* colorMap;   // colour-mapped: the colours of values first, first + 1, ...
        uint16_t colorMapFirst;
        uint16_t colorMapLength;
    };

    // What the row loops look colours up in.
    struct Palette {
        const CColor* entries;
        uint32_t first;
        uint32_t length;
        const CColor* lookup;  // 8- and 16-bit pixels: the colour of every value; wider
                               // indexes: the map from value 0 on, black after it
    };
    using Converter = void (*)(const uint8_t* src, CColor* dst, int width, const Palette& palette);

    CPixelRows() = default;
    CPixelRows(const CPixelRows&) = delete;  // the palette points into the table
    CPixelRows& operator=(const CPixelRows&) = delete;

    // Chooses the row loop for format and fills its table. The colour map
    // must stay valid while rows are converted.
    void Select(const Format& format);

    // Converts the width pixels at src into the image row dst.
    void Convert(const uint8_t* src, CColor* dst, int width) const { m_convert(src, dst, width, m_palette); }

    // Stores colour count times from dst on: a repeated run-length value.
    static void Fill(CColor* dst, CColor colour, size_t count);

    // Colour map entries of 2, 3 or 4 bytes, encoded like true-colour pixels
    // of that size, into count colours.
    static void ConvertEntries(const uint8_t* src, CColor* dst, int count, int entryBytes);

private:
    void TabulateValues(const Format& format);
    void PadColorMap(const Format& format);

    Converter m_convert = nullptr;
    Palette m_palette = {};
    std::unique_ptr<CColor[]> m_table;  // what m_palette.lookup points to
};
