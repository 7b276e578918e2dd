// The TGA codec: a decoder for the colour-mapped, true-colour and grey image
// types (uncompressed 1, 2, 3 and run-length 9, 10, 11) in any row and pixel
// order, and a writer of one fixed form (32-bit true colour, bottom row first).
//
// Every failure prints one line and ends the process: "TGA <path> : <message>"
// for a file the decoder refuses or an image too large for the written header,
// or the checked file class's own line for an input or output error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/BinaryFile.h"
#include "support/Color.h"

class CPixelRows;
class CReadAhead;

class TGA {
public:
    // Decoder. Load returns an image buffer of width x height pixels, top row
    // first, made with array new; the caller releases it with array delete.
    CColor* Load(const char* path, int& width, int& height);

    // Writer: type 2 (or run-length type 10 when compressed), 32 bits per
    // pixel with 8 alpha bits, bottom row first, rows left to right. Save
    // refuses a width or height outside 0-65535 ("Wrong size") before it
    // opens the file, so an existing file is left as it was.
    void Save(const char* path, int width, int height, const CColor* pixels, bool compressed);

private:
    // The 18-byte file header as read; the descriptor byte is split into its
    // alpha-bit count and the two orientation flags.
    struct Header {
        uint8_t idLength;
        uint8_t colorMapType;
        uint8_t imageType;
        uint16_t colorMapFirst;
        uint16_t colorMapLength;
        uint8_t colorMapEntrySize;
        uint16_t xOrigin;
        uint16_t yOrigin;
        uint16_t width;
        uint16_t height;
        uint8_t pixelDepth;
        uint8_t alphaBits;
        int32_t rightToLeft;  // descriptor bit 4 set: each row stored right to left
        int32_t bottomUp;     // descriptor bit 5 clear: bottom row stored first
    };
    struct RunState;  // a run-length packet in progress, in TGA.cpp

    // The decoder's steps, in the order of TGA.cpp.
    void ReadHeader(CBinaryFile::Handle* handle, Header& header);
    CColor* ReadColorMap(CReadAhead& input, const Header& header);
    CColor* ReadPixels(CReadAhead& input, const Header& header, const CColor* colorMap);
    void ProbeSize(CReadAhead& input, const Header& header);
    uint8_t* BufferPipe(CReadAhead& input, const Header& header);
    CColor* AllocateImage(CReadAhead& input, uint64_t pixels);
    template <class UseRows> void ReadRows(CReadAhead& input, const Header& header, UseRows use);
    void PlaceRows(const Header& header, const uint8_t* src, size_t firstRow, size_t count, const CPixelRows& rows,
                   CColor* image);
    bool MostlyRepeated(const CReadAhead& input, const Header& header);
    void DecodeRuns(CReadAhead& input, const Header& header, const CPixelRows& rows, CColor* image);
    void ReadRLE(CReadAhead& input, RunState& run, uint8_t* buffer, size_t count, int bytesPerPixel);
    void NextPacket(CReadAhead& input, RunState& run, int bytesPerPixel);
    [[noreturn]] void Fatal(const char* message, CBinaryFile::Handle* handle);
    [[noreturn]] void Fatal(const char* message, const char* path);

    // The writer's steps, in TGAWriter.cpp.
    void WriteHeader(CBinaryFile::Handle* handle, int width, int height, bool compressed);
    void WriteImageData(CBinaryFile::Handle* handle, int width, int height, const CColor* pixels,
                        bool compressed);
    void WritePixels(CBinaryFile::Handle* handle, int width, int height, const CColor* pixels);
    void WritePixel(CBinaryFile::Handle* handle, CColor colour);
};

extern TGA g_TGA;
