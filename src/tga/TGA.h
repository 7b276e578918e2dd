// The TGA codec: a decoder for the colour-mapped, true-colour and grey image
// types (uncompressed 1, 2, 3 and run-length 9, 10, 11) in any row and pixel
// order, and a writer of one fixed form (32-bit true colour, bottom row first).
//
// Every failure prints one line and ends the process: "TGA <path> : <message>"
// for a file the decoder refuses or an image too large for the written header,
// or the checked file class's own line for an input or output error.
#pragma once

#include <cstdint>

#include "support/BinaryFile.h"
#include "support/Color.h"
#include "support/ImageMemory.h"
#include "tga/TgaFormat.h"

class CByteReader;

class TGA {
public:
    // Decoder. Load returns an image buffer of width x height pixels, top row
    // first, made by g_ImageMemory.NewImage; the caller releases it with
    // g_ImageMemory.ReleaseImage.
    CColor* Load(const char* path, int& width, int& height);

    // Writer: type 2 (or run-length type 10 when compressed), 32 bits per
    // pixel with 8 alpha bits, bottom row first, rows left to right. Save
    // refuses a width or height outside 0-65535 ("Wrong size") before it
    // opens the file, so an existing file is left as it was.
    void Save(const char* path, int width, int height, const CColor* pixels, bool compressed);

    // Prints "TGA <path> : <message>", closes the file and ends the process
    // (the handle's form is TgaFormat::Fatal).
    [[noreturn]] void Fatal(const char* message, CBinaryFile::Handle* handle);
    [[noreturn]] void Fatal(const char* message, const char* path);

    // The file header as read (TgaFormat.h).
    using Header = TgaFormat::Header;

private:
    // The decoder's steps, in the order of TGA.cpp.
    void ReadHeader(CBinaryFile::Handle* handle, Header& header);
    CColor* ReadColorMap(CByteReader& input, const Header& header);
    CColor* ReadPixels(CByteReader& input, const Header& header, const CColor* colorMap);

    // The writer's steps, in TGAWriter.cpp.
    void WriteHeader(CBinaryFile::Handle* handle, int width, int height, bool compressed);
    void WriteImageData(CBinaryFile::Handle* handle, int width, int height, const CColor* pixels,
                        bool compressed);
    void WritePixels(CBinaryFile::Handle* handle, int width, int height, const CColor* pixels);
    void WritePixel(CBinaryFile::Handle* handle, CColor colour);
};

extern TGA g_TGA;
