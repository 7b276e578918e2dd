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

// The most bytes that one packet takes: its header byte and 128 values of the
// widest pixel. A packet that starts at least this far before the end of what
// the reader holds lies whole in it.
constexpr size_t kLargestPacket = 1 + size_t(TgaFormat::kMaxPacketPixels) * TgaFormat::kMaxPixelBytes;
static_assert(kLargestPacket <= CByteReader::kCapacity, "the reader must hold the largest packet");

// Walks the pixel data of an image of at least one pixel and hands each
// piece to sink in file order: sink.Row(values) for a row of uncompressed
// data, sink.Run(values, pixels, repeat) for a run-length packet of pixels
// pixels (repeat: one value stands for all). The values are followed by at
// least CByteReader::kSlack readable bytes, and stay valid until the next
// call of the reader.
template <class Sink> void WalkPixelData(CByteReader& input, const TgaFormat::Header& header, Sink& sink) {
    using namespace TgaFormat;
    const size_t bytes = size_t(BytesPerPixel(header.pixelDepth));
    if (!IsRunLength(header.imageType)) {
        const size_t rowBytes = RowBytes(header.width, header.pixelDepth);
        for (size_t row = 0; row < header.height; ++row) sink.Row(input.Take(rowBytes));
        return;
    }
    // A packet's pixel count, refused if more than are left.
    uint64_t pixelsLeft = PixelCount(header.width, header.height);
    auto count = [&](uint8_t packet) {
        const size_t pixels = (packet & kPacketCountMask) + 1u;
        if (pixels > pixelsLeft) Fatal("Wrong format", input.File());
        return pixels;
    };
    // The packets are read in place from what the reader holds, from start
    // to end; p is the next packet's header byte.
    size_t held = 0;
    const uint8_t* start = input.Hold(0, held);
    const uint8_t* end = start + held;
    const uint8_t* p = start;
    while (pixelsLeft != 0) {
        if (size_t(end - p) < kLargestPacket) {
            // The packet may run past what is held: the reader reads on until
            // it holds the whole packet (from a pipe, exactly that far), once
            // its header has shown that its pixels fit in the image.
            input.Advance(size_t(p - start));
            const uint8_t packet = input.Hold(1, held)[0];
            const size_t pixels = count(packet);
            start = p = input.Hold(1 + ((packet & kRepeatPacketBit) != 0 ? bytes : pixels * bytes), held);
            end = start + held;
        }
        const size_t pixels = count(p[0]);
        const bool repeat = (p[0] & kRepeatPacketBit) != 0;
        pixelsLeft -= pixels;
        sink.Run(p + 1, pixels, repeat);
        p += 1 + (repeat ? bytes : pixels * bytes);
    }
    input.Advance(size_t(p - start));
}
