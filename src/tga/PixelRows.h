// Pixel conversion: a TGA image's pixel values, as they lie in the file, into
// CColor values at their places in the image.
//
// A pixel is 1 to 4 bytes read as a little-endian number, and its image kind
// says what that number means: an index into the colour map (the entry of
// value minus the first entry index; a value outside the stored entries has
// no colour and gives opaque black), a 5-5-5, 8-8-8 or 8-8-8-8 colour with
// blue lowest, or a grey level (the most significant byte; 16-bit grey with
// 8 alpha bits is level, then alpha). 8-bit true colour has no colour
// encoding: opaque black.
//
// Select chooses, once per image, the decoder for its pixel format and pixel
// order, and Decode runs it over the whole pixel data, uncompressed or
// run-length, placing every pixel at its place in the image. The bytes of
// pixel values it reads are followed by at least CByteReader::kSlack
// readable bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/BinaryFile.h"
#include "support/Color.h"
#include "tga/TgaFormat.h"

class CByteReader;

class CPixelRows {
public:
    // The pixels of one image, as its header describes them.
    struct Format {
        TgaFormat::ImageKind kind;
        int bytesPerPixel;       // 1 to 4
        uint8_t alphaBits;       // image descriptor bits 0-3
        bool rightToLeft;        // each row's first pixel is its rightmost
        const CColor* colorMap;  // colour-mapped: the colours of values first, first + 1, ...,
                                 // then one opaque black that stands for every other value
        uint16_t colorMapFirst;
        uint16_t colorMapLength;
        uint64_t pixels = 0;  // the image's: 8- and 16-bit indexes and 16-bit colours go through a table
                              // in large ones
        CBinaryFile::Handle* file = nullptr;  // named in the line of a failed allocation
    };

    // What a pixel's value is looked up in: the colour map, as in Format, or
    // the table of the colour of every 8- or 16-bit value.
    struct Palette {
        const CColor* entries;
        uint32_t first;
        uint32_t length;
    };

    CPixelRows() = default;
    CPixelRows(const CPixelRows&) = delete;  // the palette may point into the table
    CPixelRows& operator=(const CPixelRows&) = delete;

    // Chooses the decoder for format. The colour map must stay valid while
    // the image is decoded. A table that cannot be allocated is "Not enough
    // memory" for format.file.
    void Select(const Format& format);

    // Reads the pixel data described by header (at least one pixel) from
    // input into image, width x height pixels, top row first.
    void Decode(CByteReader& input, const TgaFormat::Header& header, CColor* image) const {
        m_decode(input, header, image, m_palette);
    }

    // Colour map entries of 2, 3 or 4 bytes, encoded like true-colour pixels
    // of that size, into count colours.
    static void ConvertEntries(const uint8_t* src, CColor* dst, int count, int entryBytes);

    using Decoder = void (*)(CByteReader& input, const TgaFormat::Header& header, CColor* image,
                             const Palette& palette);

private:
    Decoder m_decode = nullptr;
    Palette m_palette = {};
    Decoder Choose(const Format& format);
    template <class Pixel> bool Tabulate(const Format& format);

    std::unique_ptr<CColor[]> m_table;  // where m_palette points for a table
};
