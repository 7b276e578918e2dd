// Small helpers to build TGA files byte by byte in tests, and temporary
// directories to put them in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct HeaderFields {
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 2;
    uint16_t colorMapFirst = 0;
    uint16_t colorMapLength = 0;
    uint8_t colorMapEntrySize = 0;
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    uint8_t pixelDepth = 32;
    uint8_t descriptor = 0x28;  // 8 alpha bits, top row first
};

// A header of the given image type, pixel depth, size and descriptor byte,
// with no ID field and no colour map.
HeaderFields Fields(uint8_t type, uint8_t depth, uint16_t width, uint16_t height, uint8_t descriptor);
// The same header with a colour map (type 1) of length entries of entrySize
// bits, the first of them for pixel value first.
HeaderFields WithMap(HeaderFields h, uint16_t first, uint16_t length, uint8_t entrySize);

Bytes HeaderBytes(const HeaderFields& h);
Bytes Concat(std::initializer_list<Bytes> parts);

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string Write(const std::string& name, const Bytes& bytes) const;
    // The names of everything in the directory, sorted.
    std::vector<std::string> Names() const;

private:
    std::string m_path;
};

Bytes ReadFileBytes(const std::string& path);
