// The one walk of a TGA file's pixel data, as it lies in the file.
//
// Uncompressed data (image types 1, 2, 3) is width x height pixel values one
// after the other; the walk hands it on a row at a time. Run-length data
// (types 9, 10, 11) is cut into packets: a header byte whose bits 0-6 hold
// the pixel count minus one (1 to 128 pixels), with bit 7 set for a repeated
// packet (one value stands for every pixel) or clear for a raw packet (every
// value follows). Packets run across row ends freely, and must cover exactly
// width x height pixels: one that would run past the last pixel is refused
// before its data is read.
//
// Every user of the pixel data goes through this walk: the size probe of a
// file too short for its header, the copy of a pipe's data, and the decode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tga/ByteReader.h"
#include "tga/TgaFormat.h"

// Walks the pixel data of an image of at least one pixel and hands each
// piece to sink in file order: sink.Row(values) for a row of uncompressed
// data, sink.Run(values, pixels, repeat) for a run-length packet of pixels
// pixels (repeat: one value stands for all). The values stay valid until the
// next call of the reader.
template <class Sink> void WalkPixelData(CByteReader& input, const TgaFormat::Header& header, Sink& sink) {
    using namespace TgaFormat;
    const size_t bytes = size_t(BytesPerPixel(header.pixelDepth));
    if (!IsRunLength(header.imageType)) {
        const size_t rowBytes = RowBytes(header.width, header.pixelDepth);
        for (size_t row = 0; row < header.height; ++row) sink.Row(input.Take(rowBytes));
        return;
    }
    // A packet's header byte: its pixel count, refused if more than are left,
    // and whether one value stands for all of them.
    uint64_t pixelsLeft = PixelCount(header.width, header.height);
    auto open = [&](uint8_t packet, bool& repeat) {
        const size_t pixels = (packet & kPacketCountMask) + 1u;
        if (pixels > pixelsLeft) Fatal("Wrong format", input.File());
        pixelsLeft -= pixels;
        repeat = (packet & kRepeatPacketBit) != 0;
        return pixels;
    };
    const size_t largest = 1 + kMaxPacketPixels * bytes;
    while (pixelsLeft != 0) {
        bool repeat = false;
        // Packets straight from what the reader holds, while the largest
        // packet would still fit in it: one test a packet, none a byte.
        size_t buffered = 0;
        const uint8_t* const start = input.Buffered(buffered);
        if (buffered >= largest) {
            const uint8_t* const last = start + (buffered - largest);
            const uint8_t* p = start;
            while (p <= last && pixelsLeft != 0) {
                const size_t pixels = open(p[0], repeat);
                sink.Run(p + 1, pixels, repeat);
                p += 1 + (repeat ? bytes : pixels * bytes);
            }
            input.Advance(size_t(p - start));
            continue;
        }
        // Near the end of what is held, one packet through the reader, which
        // reads on (from a pipe, exactly as far as the packet goes).
        const size_t pixels = open(input.Take(1)[0], repeat);
        sink.Run(input.Take(repeat ? bytes : pixels * bytes), pixels, repeat);
    }
}
