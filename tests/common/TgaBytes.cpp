/*
 * Builds TGA files from header fields and byte runs, and keeps them in temporary directories that
 * clean up after themselves.
 */
#include "common/TgaBytes.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

HeaderFields Fields(uint8_t type, uint8_t depth, uint16_t width, uint16_t height, uint8_t descriptor) {
    HeaderFields h;
    h.imageType = type;
    h.pixelDepth = depth;
    h.width = width;
    h.height = height;
    h.descriptor = descriptor;
    return h;
}

// h is a copy, so the caller's header keeps its own fields.
HeaderFields WithMap(HeaderFields h, uint16_t first, uint16_t length, uint8_t entrySize) {
    h.colorMapType = 1;
    h.colorMapFirst = first;
    h.colorMapLength = length;
    h.colorMapEntrySize = entrySize;
    return h;
}

// Lays out the 18 header bytes in file order, 16-bit fields low byte first: width 300 (0x012C)
// becomes 0x2C at offset 12 and 0x01 at 13.
Bytes HeaderBytes(const HeaderFields& h) {
    auto lo = [](uint16_t v) { return uint8_t(v & 0xFF); };
    auto hi = [](uint16_t v) { return uint8_t(v >> 8); };
    return Bytes{h.idLength,         h.colorMapType,       h.imageType,         lo(h.colorMapFirst),
                 hi(h.colorMapFirst), lo(h.colorMapLength), hi(h.colorMapLength), h.colorMapEntrySize,
                 lo(h.xOrigin),      hi(h.xOrigin),        lo(h.yOrigin),       hi(h.yOrigin),
                 lo(h.width),        hi(h.width),          lo(h.height),        hi(h.height),
                 h.pixelDepth,       h.descriptor};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brindlo-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have made the directory read-only (mode 0555), and its entries cannot be removed
    // without write permission. Errors go to a code, since a destructor must not throw.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const {
    std::string path = File(name);
    // An earlier file's contents are dropped. The stream closes on return, which flushes the bytes
    // before a program started next reads them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
