// The decoder's rules on small hand-made files. Each file is decoded in a
// child process from a temporary folder as "in.tga", a regular file or, where
// a test says so, a pipe; the child prints the decoded image as
// "<width>x<height>" and one 0xAARRGGBB word per pixel (top row first), or
// the one failure line the decoder printed before exiting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/Child.h"
#include "common/FailingAllocation.h"
#include "common/InputFile.h"
#include "common/TgaBytes.h"
#include "tga/ByteReader.h"
#include "tga/TGA.h"

namespace {

const std::string kWrongFormat = "TGA in.tga : Wrong format\n";
const std::string kShortRead = "in.tga : Error while reading file\n";

void PrintImage(const char* path) {
    int width = -1, height = -1;
    CColor* image = g_TGA.Load(path, width, height);
    printf("%dx%d", width, height);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) printf(" %08x", image[i].Word());
    printf("\n");
    g_ImageMemory.ReleaseImage(image);
}

// before, if given, runs in the child before the decode.
ChildResult DecodeInChild(const Bytes& file, InputKind kind = InputKind::File, size_t addressSpace = 0,
                          const std::function<void()>& before = nullptr) {
    TempDir dir;
    InputFile input(dir, "in.tga", file, kind);
    return RunInChild(
        [&] {
            if (chdir(dir.Path().c_str()) != 0) _exit(99);
            if (before) before();
            PrintImage("in.tga");
        },
        addressSpace);
}

HeaderFields Mapped(uint8_t type, uint8_t depth, uint16_t first, uint16_t length, uint8_t entrySize,
                    uint16_t width, uint16_t height) {
    return WithMap(Fields(type, depth, width, height, 0x20), first, length, entrySize);
}

HeaderFields With(HeaderFields h, uint8_t idLength, uint8_t colorMapType = 0) {
    h.idLength = idLength;
    h.colorMapType = colorMapType;
    return h;
}

struct Case {
    const char* name;
    Bytes file;
    std::string expected;
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult r = DecodeInChild(c.file);
        EXPECT_EQ(r.output, c.expected);
        bool failure = c.expected.find(" : ") != std::string::npos;
        EXPECT_EQ(r.status, failure ? 1 : 0);
    }
}

TEST(Decoder, HeaderRulesInFileOrder) {
    HeaderFields truecolor = Fields(2, 32, 1, 1, 0x28);
    Bytes pixel = {1, 2, 3, 4};
    auto withType = [&](uint8_t type) { HeaderFields h = truecolor; h.imageType = type; return HeaderBytes(h); };
    auto withDepth = [&](uint8_t type, uint8_t depth) {
        HeaderFields h = truecolor; h.imageType = type; h.pixelDepth = depth; return HeaderBytes(h);
    };
    auto withDescriptor = [&](uint8_t d) { HeaderFields h = truecolor; h.descriptor = d; return HeaderBytes(h); };
    RunCases({
        // The image type is never read when the colour map type already fails.
        {"colour map type 2 in a 2-byte file", {0, 2}, kWrongFormat},
        {"a valid colour map type in a 2-byte file", {0, 1}, kShortRead},
        {"image type 0", withType(0), kWrongFormat},
        {"image type 4", withType(4), kWrongFormat},
        {"image type 8", withType(8), kWrongFormat},
        {"image type 32", withType(32), kWrongFormat},
        {"pixel depth 15, true colour", withDepth(2, 15), kWrongFormat},
        {"pixel depth 15, colour-mapped", withDepth(1, 15), kWrongFormat},
        {"pixel depth 0", withDepth(2, 0), kWrongFormat},
        {"descriptor bit 6", withDescriptor(0x48), kWrongFormat},
        {"descriptor bit 7", withDescriptor(0x88), kWrongFormat},
        {"alpha-bit count 2", withDescriptor(0x22), kWrongFormat},
        {"colour map entry size 8", HeaderBytes(Mapped(1, 8, 0, 4, 8, 1, 1)), kWrongFormat},
        // The entry size is tested only where the map has entries.
        {"colour map type 1, length 0, entry size 8, true colour",
         Concat({HeaderBytes(Mapped(2, 32, 0, 0, 8, 1, 1)), pixel}), "1x1 04030201\n"},
        {"colour-mapped without entries", HeaderBytes(Mapped(1, 8, 0, 0, 24, 1, 1)), kWrongFormat},
        {"run-length colour-mapped without entries, map type 0",
         HeaderBytes(With(Fields(9, 8, 1, 1, 0), 0, 0)), kWrongFormat},
        {"header one byte short", [&] { Bytes h = HeaderBytes(truecolor); h.pop_back(); return h; }(),
         kShortRead},
        {"alpha-bit count 1 on 32-bit pixels: alpha is still the fourth byte",
         Concat({withDescriptor(0x21), pixel}), "1x1 04030201\n"},
    });
}

TEST(Decoder, FieldsBeforeThePixelData) {
    Bytes map24;  // 256 junk entries of a colour map that a true-colour file carries
    for (int i = 0; i < 256 * 3; ++i) map24.push_back(uint8_t(i));
    HeaderFields mappedNoTable = Fields(1, 8, 2, 1, 0x20);  // map type 0, 4 entries of 8 bits
    mappedNoTable.colorMapLength = 4;
    mappedNoTable.colorMapEntrySize = 8;
    mappedNoTable.idLength = 2;
    RunCases({
        {"ID field skipped whatever it holds",
         Concat({HeaderBytes(With(Fields(2, 32, 1, 1, 0x28), 5)), {9, 9, 9, 9, 9}, {1, 2, 3, 4}}),
         "1x1 04030201\n"},
        {"colour map of a true-colour file skipped",
         Concat({HeaderBytes([] { HeaderFields h = Mapped(2, 24, 0, 256, 24, 1, 1); return h; }()), map24,
                 {0x10, 0x20, 0x30}}),
         "1x1 ff302010\n"},
        {"colour map entries that take no bytes stay black",
         Concat({HeaderBytes(mappedNoTable), {7, 7}, {0, 3}}), "2x1 ff000000 ff000000\n"},
        {"ID field longer than the file", HeaderBytes(With(Fields(2, 32, 1, 1, 0x28), 200)), kShortRead},
        {"colour map cut short", Concat({HeaderBytes(Mapped(1, 8, 0, 4, 24, 1, 1)), {1, 2, 3, 4, 5}}),
         kShortRead},
    });
}

TEST(Decoder, PixelEncodings) {
    auto grey16 = [](uint8_t descriptor) { return HeaderBytes(Fields(3, 16, 1, 1, descriptor)); };
    RunCases({
        {"first entry index 16: values 16-19 select entries 0-3, others black",
         Concat({HeaderBytes(Mapped(1, 8, 16, 4, 24, 6, 1)),
                 {1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5, 6},  // blue, green, red per entry
                 {16, 17, 18, 19, 15, 20}}),
         "6x1 ff000001 ff000200 ff030000 ff060504 ff000000 ff000000\n"},
        {"15-bit entries: 5-bit channels shifted left by 3, bit 15 ignored",
         Concat({HeaderBytes(Mapped(1, 8, 0, 3, 15, 3, 1)), {0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00}, {0, 1, 2}}),
         "3x1 fff8f8f8 ff000000 ff0000f8\n"},
        {"16-bit entries", Concat({HeaderBytes(Mapped(1, 8, 0, 1, 16, 1, 1)), {0x00, 0x7C}, {0}}),
         "1x1 fff80000\n"},
        {"32-bit entries keep their alpha",
         Concat({HeaderBytes(Mapped(1, 8, 0, 1, 32, 1, 1)), {1, 2, 3, 0x40}, {0}}), "1x1 40030201\n"},
        {"16-bit indexes", Concat({HeaderBytes(Mapped(1, 16, 0x100, 2, 24, 2, 1)), {1, 1, 1, 2, 2, 2},
                                   {0x01, 0x01, 0x00, 0x01}}),
         "2x1 ff020202 ff010101\n"},
        // Row 1 in the map; row 2 out of it, each value but the last a single
        // byte away from one inside it (0x010100, 0x010101, 0x010000,
        // 0x010100), the last below it (0xFF).
        {"24-bit indexes with the map at 0x100",
         Concat({HeaderBytes(Mapped(1, 24, 0x100, 2, 24, 5, 2)), {1, 1, 1, 2, 2, 2},
                 {0x00, 1, 0, 0x01, 1, 0, 0x00, 1, 0, 0x01, 1, 0, 0x00, 1, 0},
                 {0x00, 1, 1, 0x01, 1, 1, 0x00, 0, 1, 0x00, 1, 1, 0xFF, 0, 0}}),
         "5x2 ff010101 ff020202 ff010101 ff020202 ff010101 ff000000 ff000000 ff000000 ff000000 ff000000\n"},
        // Rows that read differently each way: 0x100 0x100 0x101 0x101 0x101,
        // then 0x100 and four values outside the map.
        {"24-bit indexes, right to left",
         Concat({[] { HeaderFields h = Mapped(1, 24, 0x100, 2, 24, 5, 2); h.descriptor = 0x30; return HeaderBytes(h); }(),
                 {1, 1, 1, 2, 2, 2},
                 {0x00, 1, 0, 0x00, 1, 0, 0x01, 1, 0, 0x01, 1, 0, 0x01, 1, 0},
                 {0x00, 1, 0, 0x01, 1, 1, 0x00, 0, 1, 0x00, 1, 1, 0xFF, 0, 0}}),
         "5x2 ff020202 ff020202 ff020202 ff010101 ff010101 ff000000 ff000000 ff000000 ff000000 ff010101\n"},
        {"32-bit indexes: the whole value counts",
         Concat({HeaderBytes(Mapped(1, 32, 0, 2, 24, 2, 1)), {1, 1, 1, 2, 2, 2}, {1, 0, 0, 0, 1, 0, 0, 1}}),
         "2x1 ff020202 ff000000\n"},
        {"16-bit true colour", Concat({HeaderBytes(Fields(2, 16, 2, 1, 0x20)), {0xFF, 0xFF, 0x1F, 0x00}}),
         "2x1 fff8f8f8 ff0000f8\n"},
        {"24-bit true colour is opaque", Concat({HeaderBytes(Fields(2, 24, 1, 1, 0x20)), {1, 2, 3}}),
         "1x1 ff030201\n"},
        {"8-bit true colour has no colours", Concat({HeaderBytes(Fields(2, 8, 2, 1, 0x20)), {0x55, 0xAA}}),
         "2x1 ff000000 ff000000\n"},
        {"16-bit grey: the second byte is the level", Concat({grey16(0x20), {0x12, 0x34}}), "1x1 ff343434\n"},
        {"16-bit grey, 1 alpha bit: still the second byte", Concat({grey16(0x21), {0x12, 0x34}}),
         "1x1 ff343434\n"},
        {"16-bit grey with 8 alpha bits: level, then alpha", Concat({grey16(0x28), {0x12, 0x34}}),
         "1x1 34121212\n"},
        {"24- and 32-bit grey: the last byte is the level",
         Concat({HeaderBytes(Fields(3, 24, 1, 1, 0x20)), {1, 2, 3}}), "1x1 ff030303\n"},
        {"32-bit grey", Concat({HeaderBytes(Fields(3, 32, 1, 1, 0x28)), {1, 2, 3, 4}}), "1x1 ff040404\n"},
    });
}

TEST(Decoder, RowAndPixelOrder) {
    Bytes pixels = {1, 2, 3, 4, 5, 6};  // 3 x 2 grey, in file order
    RunCases({
        {"bottom-up", Concat({HeaderBytes(Fields(3, 8, 3, 2, 0x00)), pixels}),
         "3x2 ff040404 ff050505 ff060606 ff010101 ff020202 ff030303\n"},
        {"bottom-up, right to left", Concat({HeaderBytes(Fields(3, 8, 3, 2, 0x10)), pixels}),
         "3x2 ff060606 ff050505 ff040404 ff030303 ff020202 ff010101\n"},
        {"top-down", Concat({HeaderBytes(Fields(3, 8, 3, 2, 0x20)), pixels}),
         "3x2 ff010101 ff020202 ff030303 ff040404 ff050505 ff060606\n"},
        {"top-down, right to left", Concat({HeaderBytes(Fields(3, 8, 3, 2, 0x30)), pixels}),
         "3x2 ff030303 ff020202 ff010101 ff060606 ff050505 ff040404\n"},
        {"no pixels: width 0", HeaderBytes(Fields(2, 32, 0, 3, 0x20)), "0x3\n"},
        {"no pixels: height 0, run-length", HeaderBytes(Fields(10, 32, 5, 0, 0x20)), "5x0\n"},
    });
}

TEST(Decoder, RunLengthPackets) {
    Bytes header = HeaderBytes(Fields(11, 8, 3, 2, 0x20));  // 3 x 2 grey, top-down
    RunCases({
        {"a repeated packet fills the end of one row and the start of the next",
         Concat({header, {0x00, 1, 0x83, 2, 0x00, 3}}),
         "3x2 ff010101 ff020202 ff020202 ff020202 ff020202 ff030303\n"},
        {"a raw packet runs across the row end", Concat({header, {0x05, 1, 2, 3, 4, 5, 6}}),
         "3x2 ff010101 ff020202 ff030303 ff040404 ff050505 ff060606\n"},
        {"the last packet ends exactly at the last pixel; trailing bytes unread",
         Concat({header, {0x84, 7, 0x00, 8, 0xFF}}),
         "3x2 ff070707 ff070707 ff070707 ff070707 ff070707 ff080808\n"},
        {"a packet one pixel past the end", Concat({header, {0x84, 7, 0x81, 8}}), kWrongFormat},
        {"overrun found before the packet's data is read", Concat({header, {0x84, 7, 0x01}}), kWrongFormat},
        {"packet header missing", Concat({header, {0x84, 7}}), kShortRead},
        {"repeated value missing", Concat({header, {0x84}}), kShortRead},
        {"raw packet data cut short", Concat({header, {0x05, 1, 2, 3}}), kShortRead},
        // Large enough for the walk to take packets straight from the
        // reader's buffer: the raw packet lacks only its last value.
        {"a full raw packet cut short by one value after a packet of one",
         Concat({HeaderBytes(Fields(11, 8, 129, 1, 0x20)), {0x80, 5, 0x7F}, [] {
                     Bytes values;
                     for (uint8_t v = 1; v < 128; ++v) values.push_back(v);
                     return values;
                 }()}),
         kShortRead},
        {"uncompressed data cut short", Concat({HeaderBytes(Fields(3, 8, 3, 2, 0x20)), {1, 2, 3, 4, 5}}),
         kShortRead},
        {"run-length 32-bit, bottom-up, right to left",
         Concat({HeaderBytes(Fields(10, 32, 2, 2, 0x18)), {0x81, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12}}),
         "2x2 0c0b0a09 08070605 04030201 04030201\n"},
    });
}

// Larger images cross the byte reader's refills: rows, packets and the
// reader's buffer all end at different places. Each case builds
// random pixels, encodes them with random packet lengths (packets freely
// crossing rows) and checks the decode against the pixels.
TEST(Decoder, LargeImagesAcrossChunkBoundaries) {
    std::mt19937 random(7);
    struct Shape { uint8_t type; uint8_t depth; uint16_t width; uint16_t height; uint8_t descriptor; };
    for (Shape s : {Shape{10, 32, 1500, 300, 0x28}, Shape{10, 24, 4099, 70, 0x10}, Shape{11, 8, 65535, 9, 0x20},
                    Shape{2, 32, 65535, 5, 0x08}, Shape{2, 24, 999, 333, 0x30}, Shape{3, 8, 3001, 401, 0x00},
                    Shape{11, 24, 1001, 301, 0x10}, Shape{3, 24, 4097, 70, 0x20}, Shape{11, 32, 777, 401, 0x30},
                    Shape{3, 32, 2049, 130, 0x00}, Shape{2, 24, 1601, 709, 0x10}, Shape{10, 32, 1531, 611, 0x28}}) {
        SCOPED_TRACE(testing::Message() << "type " << int(s.type) << " depth " << int(s.depth) << " "
                                        << s.width << "x" << s.height);
        const size_t bpp = s.depth / 8;
        const size_t count = size_t(s.width) * s.height;
        Bytes raw(count * bpp);
        for (size_t i = 0; i < count; ++i) {
            // Runs of equal pixels so that repeated packets have something to repeat.
            if (i > 0 && random() % 3 == 0) {
                std::copy_n(&raw[(i - 1) * bpp], bpp, &raw[i * bpp]);
            } else {
                for (size_t k = 0; k < bpp; ++k) raw[i * bpp + k] = uint8_t(random());
            }
        }
        Bytes data;
        if (s.type == 2 || s.type == 3) {
            data = raw;
        } else {
            for (size_t i = 0; i < count;) {
                size_t n = std::min<size_t>(count - i, 1 + random() % 128);
                bool same = true;
                for (size_t j = 1; j < n && same; ++j)
                    same = std::equal(&raw[i * bpp], &raw[(i + 1) * bpp], &raw[(i + j) * bpp]);
                if (same && n > 1) {
                    data.push_back(uint8_t(0x80 | (n - 1)));
                    data.insert(data.end(), &raw[i * bpp], &raw[(i + 1) * bpp]);
                } else {
                    data.push_back(uint8_t(n - 1));
                    data.insert(data.end(), &raw[i * bpp], &raw[(i + n) * bpp]);
                }
                i += n;
            }
        }
        TempDir dir;
        std::string path = dir.Write("in.tga", Concat({HeaderBytes(Fields(s.type, s.depth, s.width, s.height,
                                                                          s.descriptor)), data}));
        int width = 0, height = 0;
        CColor* image = g_TGA.Load(path.c_str(), width, height);
        ASSERT_EQ(width, s.width);
        ASSERT_EQ(height, s.height);
        bool rightToLeft = s.descriptor & 0x10, bottomUp = !(s.descriptor & 0x20);
        size_t wrong = 0;
        for (size_t i = 0; i < count; ++i) {
            size_t row = i / s.width, column = i % s.width;
            size_t x = rightToLeft ? s.width - 1 - column : column;
            size_t y = bottomUp ? s.height - 1 - row : row;
            const uint8_t* p = &raw[i * bpp];
            const bool grey = (s.type & 7) == 3;  // the level is the pixel's last byte
            CColor expected = grey       ? CColor(p[bpp - 1], p[bpp - 1], p[bpp - 1], 255)
                              : bpp == 4 ? CColor(p[2], p[1], p[0], p[3])
                                         : CColor(p[2], p[1], p[0], 255);
            wrong += image[x + y * s.width] != expected;
        }
        EXPECT_EQ(wrong, 0u);
        g_ImageMemory.ReleaseImage(image);
    }
}

// The reader's first refill holds the first CByteReader::kCapacity bytes of
// the pixel data. A full raw packet (128 pixels) that ends exactly there is
// taken from the buffer as it is; one that ends one byte further has its
// last byte only in the next refill. Each file, of 8- or 32-bit pixels, has
// a full raw packet ending at one of those two places, the packets before it
// putting it there; from a pipe the same data is decoded from the pipe's
// copy.
TEST(Decoder, FullRawPacketsAtTheReadersRefill) {
    constexpr uint16_t kWidth = 4096, kHeight = 70;
    constexpr size_t kPixels = size_t(kWidth) * kHeight;
    static_assert(kPixels > CByteReader::kCapacity + 2 * (1 + 128), "the data must run past the first refill");
    // Never 0, which the buffer's slack holds.
    auto byte = [](size_t i, size_t k) { return uint8_t(1 + (i * 37 + k * 101) % 255); };
    for (size_t bytes : {1, 4}) {
        const size_t full = 1 + 128 * bytes;
        for (size_t end : {CByteReader::kCapacity, CByteReader::kCapacity + 1}) {
            // Repeated packets of one pixel, then a raw packet of lead pixels,
            // take the bytes up to the first full packet's start.
            size_t repeats = 0, lead = 0;
            while (lead == 0) {
                for (size_t n = 1; n <= 128 && lead == 0; ++n)
                    if ((repeats * (1 + bytes) + 1 + n * bytes) % full == end % full) lead = n;
                if (lead == 0) ++repeats;
            }
            Bytes data;
            size_t i = 0;
            auto packet = [&](size_t n, bool repeat) {
                data.push_back(uint8_t((repeat ? 0x80 : 0) | (n - 1)));
                for (size_t j = 0; j < (repeat ? 1 : n); ++j)
                    for (size_t k = 0; k < bytes; ++k) data.push_back(byte(i + j, k));
                i += n;
            };
            for (size_t r = 0; r < repeats; ++r) packet(1, true);
            packet(lead, false);
            while (i < kPixels) packet(std::min<size_t>(128, kPixels - i), false);
            auto colour = [&](size_t j) {
                return bytes == 1 ? CColor(byte(j, 0), byte(j, 0), byte(j, 0), 255)
                                  : CColor(byte(j, 2), byte(j, 1), byte(j, 0), byte(j, 3));
            };
            const Bytes file = Concat({HeaderBytes(bytes == 1 ? Fields(11, 8, kWidth, kHeight, 0x20)
                                                              : Fields(10, 32, kWidth, kHeight, 0x28)),
                                       data});
            for (InputKind kind : {InputKind::File, InputKind::Pipe}) {
                SCOPED_TRACE(testing::Message() << 8 * bytes << "-bit, a full packet ending at " << end << ", "
                                                << KindName(kind));
                TempDir dir;
                InputFile input(dir, "in.tga", file, kind);
                ChildResult r = RunInChild([&] {
                    alarm(60);  // a walk that loses its place may never end
                    int width = 0, height = 0;
                    CColor* image = g_TGA.Load(dir.File("in.tga").c_str(), width, height);
                    size_t wrong = 0;
                    for (size_t j = 0; j < kPixels; ++j) wrong += image[j] != colour(j);
                    printf("%dx%d, %zu wrong\n", width, height, wrong);
                });
                EXPECT_EQ(r.output, "4096x70, 0 wrong\n");
                EXPECT_EQ(r.status, 0);
            }
        }
    }
}

// Run-length data decodes to the same image as the same pixels stored
// uncompressed, for every image kind and pixel depth and every row and pixel
// order: repeated and raw packets run across row ends, and in the larger
// images across the byte reader's refills. Colour-mapped values fall inside
// and outside the stored entries. Each image is coded twice, as mostly raw
// and as mostly repeated packets, and read from a regular file and from a
// pipe (whose data is read into memory first and decoded from there).
TEST(Decoder, RunLengthMatchesUncompressed) {
    std::mt19937 random(16);
    struct Shape {
        uint8_t kind;  // 1 colour-mapped, 2 true colour, 3 grey
        uint8_t depth;
        uint16_t width;
        uint16_t height;
        uint8_t descriptor;
        uint32_t maxPacket;
    };
    const Shape shapes[] = {
        {1, 8, 7, 5, 0x00, 12},   {1, 8, 7, 5, 0x10, 12},     {1, 16, 7, 5, 0x30, 12},
        {1, 24, 7, 5, 0x10, 12},  {1, 32, 7, 5, 0x00, 12},    {2, 8, 7, 5, 0x10, 12},
        {2, 16, 7, 5, 0x30, 12},  {2, 24, 7, 5, 0x10, 12},    {2, 32, 7, 5, 0x08, 12},
        {3, 8, 7, 5, 0x10, 12},   {3, 16, 7, 5, 0x18, 12},    {3, 16, 7, 5, 0x20, 12},
        {3, 24, 7, 5, 0x30, 12},  {3, 32, 7, 5, 0x10, 12},    {1, 8, 3001, 211, 0x10, 128},
        {1, 24, 1009, 333, 0x00, 128}, {1, 32, 517, 301, 0x30, 128}, {2, 16, 2049, 150, 0x10, 128},
        {1, 32, 1201, 701, 0x30, 128},  // several megabytes
    };
    for (const Shape& s : shapes) {
        for (bool mostlyRepeated : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(s.kind) << " depth " << int(s.depth) << " " << s.width
                                            << "x" << s.height << " descriptor " << int(s.descriptor)
                                            << (mostlyRepeated ? ", mostly repeated" : ", mostly raw"));
            const size_t bpp = s.depth / 8;
            const size_t count = size_t(s.width) * s.height;
            // A map of 200 entries for values 2 to 201; values run up to 204.
            const uint16_t mapFirst = 2, mapLength = 200;
            Bytes map;
            for (int i = 0; i < mapLength * 3; ++i) map.push_back(uint8_t(random()));
            auto value = [&](uint8_t* p) {
                const uint32_t v = uint32_t(s.kind == 1 ? random() % (mapFirst + mapLength + 3) : random());
                for (size_t k = 0; k < bpp; ++k) p[k] = uint8_t(v >> (8 * k));
            };
            Bytes raw(count * bpp), packets;
            for (size_t i = 0, packet = 0; i < count; ++packet) {
                const size_t n = std::min<size_t>(count - i, 1 + random() % s.maxPacket);
                uint8_t* first = &raw[i * bpp];
                if ((packet % 8 == 7) != mostlyRepeated) {  // a repeated packet
                    value(first);
                    for (size_t j = 1; j < n; ++j) std::copy_n(first, bpp, first + j * bpp);
                    packets.push_back(uint8_t(0x80 | (n - 1)));
                    packets.insert(packets.end(), first, first + bpp);
                } else {
                    for (size_t j = 0; j < n; ++j) value(first + j * bpp);
                    packets.push_back(uint8_t(n - 1));
                    packets.insert(packets.end(), first, first + n * bpp);
                }
                i += n;
            }
            ASSERT_EQ(packets.size() < raw.size() / 2, mostlyRepeated);
            auto header = [&](uint8_t type) {
                HeaderFields h = Fields(type, s.depth, s.width, s.height, s.descriptor);
                return HeaderBytes(s.kind == 1 ? WithMap(h, mapFirst, mapLength, 24) : h);
            };
            const Bytes mapBytes = s.kind == 1 ? map : Bytes();
            TempDir dir;
            const std::string plain = dir.Write("plain.tga", Concat({header(s.kind), mapBytes, raw}));
            int width = 0, height = 0;
            CColor* expected = g_TGA.Load(plain.c_str(), width, height);
            for (InputKind kind : {InputKind::File, InputKind::Pipe}) {
                SCOPED_TRACE(KindName(kind));
                const std::string name = kind == InputKind::File ? "runs.tga" : "runs-piped.tga";
                InputFile input(dir, name, Concat({header(uint8_t(s.kind | 8)), mapBytes, packets}), kind);
                int runWidth = 0, runHeight = 0;
                CColor* image = g_TGA.Load(dir.File(name).c_str(), runWidth, runHeight);
                ASSERT_EQ(runWidth, width);
                ASSERT_EQ(runHeight, height);
                size_t wrong = 0;
                for (size_t i = 0; i < count; ++i) wrong += image[i] != expected[i];
                EXPECT_EQ(wrong, 0u);
                g_ImageMemory.ReleaseImage(image);
            }
            g_ImageMemory.ReleaseImage(expected);
        }
    }
}

// Wide colour-map indexes are clamped to one black entry after the map: the
// entry past the second image's map is black, although the first image's
// larger map has a colour there.
TEST(Decoder, EachImageHasItsOwnColorMap) {
    for (int depth : {24, 32}) {
        SCOPED_TRACE(depth);
        const size_t bytes = size_t(depth) / 8;
        auto image = [&](uint16_t mapLength, std::vector<uint32_t> values) {
            Bytes map, pixels;
            for (uint16_t i = 0; i < mapLength; ++i) map.insert(map.end(), {uint8_t(i + 1), 0x20, 0x30});
            for (uint32_t v : values)
                for (size_t k = 0; k < bytes; ++k) pixels.push_back(uint8_t(v >> (8 * k)));
            return Concat({HeaderBytes(WithMap(Fields(1, uint8_t(depth), uint16_t(values.size()), 1, 0x20), 0, mapLength, 24)),
                           map, pixels});
        };
        TempDir dir;
        const std::string first = dir.Write("first.tga", image(8, {2, 3, 4}));
        const std::string second = dir.Write("second.tga", image(3, {2, 3, 4, 0x10000}));
        int width = 0, height = 0;
        CColor* colours = g_TGA.Load(first.c_str(), width, height);
        EXPECT_EQ(colours[1].Word(), 0xFF302004u);  // entry 3
        g_ImageMemory.ReleaseImage(colours);
        colours = g_TGA.Load(second.c_str(), width, height);
        EXPECT_EQ(colours[0].Word(), 0xFF302003u);
        for (int x = 1; x < 4; ++x) EXPECT_EQ(colours[x].Word(), 0xFF000000u) << "pixel " << x;
        g_ImageMemory.ReleaseImage(colours);
    }
}

// A file far too short for the image its header announces fails with the
// line its data gives, without allocating memory for the image first: a
// regular file is measured against the header, a pipe's data is read before
// the image is made. Outside AddressSanitizer builds the decode runs with
// its address space capped, so that even an allocation that would never be
// touched fails it.
TEST(Decoder, MemoryIsBoundedByTheFile) {
    HeaderFields huge = Fields(2, 32, 65535, 65535, 0x20);
    HeaderFields hugeRle = Fields(11, 8, 65535, 65535, 0x20);
    Bytes somePixels(100000, 0x11);
    struct BombCase { const char* name; Bytes file; std::string expected; } cases[] = {
        {"uncompressed, header only", HeaderBytes(huge), kShortRead},
        {"uncompressed, some data", Concat({HeaderBytes(huge), somePixels}), kShortRead},
        {"run-length, header only", HeaderBytes(hugeRle), kShortRead},
        {"run-length, valid packets then the end", Concat({HeaderBytes(hugeRle), {0xFF, 1, 0xFF, 2, 0x7F}}),
         kShortRead},
        {"run-length, a repeated value missing",
         Concat({HeaderBytes(Fields(11, 8, 1000, 1000, 0x20)), {0xFF, 1, 0x82}}), kShortRead},
    };
    const size_t addressSpace = BoundedAddressSpace();
    for (const BombCase& c : cases) {
        for (InputKind kind : {InputKind::File, InputKind::Pipe}) {
            SCOPED_TRACE(std::string(c.name) + ", " + KindName(kind));
            ChildResult r = DecodeInChild(c.file, kind, addressSpace);
            EXPECT_EQ(r.output, c.expected);
            EXPECT_EQ(r.status, 1);
            EXPECT_LT(r.rssGrowthKb, 200 * 1024);  // a 65535 x 65535 image would take 16 GiB
        }
    }
}

TEST(Decoder, OverrunInAShortFileIsStillAWrongFormat) {
    // 200 x 1 needs at least two packets; the file is shorter than that, but
    // its first packet already claims more pixels than the image has.
    ChildResult r = DecodeInChild(Concat({HeaderBytes(Fields(11, 8, 100, 1, 0x20)), {0xFF}}));
    EXPECT_EQ(r.output, kWrongFormat);
    EXPECT_EQ(r.status, 1);
}

TEST(Decoder, AnImageThatDoesNotFitInMemoryIsOneLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    // 16384 x 16384 run-length grey: a 4 MiB file for a 1 GiB image buffer.
    Bytes file = HeaderBytes(Fields(11, 8, 16384, 16384, 0x20));
    for (size_t i = 0; i < size_t(16384) * 16384 / 128; ++i) file.insert(file.end(), {0xFF, 0x40});
    ChildResult r = DecodeInChild(file, InputKind::File, size_t(512) << 20);
    EXPECT_EQ(r.output, "TGA in.tga : Not enough memory\n");
    EXPECT_EQ(r.status, 1);
#endif
}

TEST(Decoder, ATableThatDoesNotFitInMemoryIsOneLine) {
    // 1024 x 1024 16-bit true colour, in repeated packets: enough pixels for
    // the table of the colour of every 16-bit value, whose 65,536 entries are
    // the one block refused.
    Bytes file = HeaderBytes(Fields(10, 16, 1024, 1024, 0x20));
    for (size_t i = 0; i < size_t(1024) * 1024 / 128; ++i) file.insert(file.end(), {0xFF, 0x00, 0x7C});
    ChildResult r = DecodeInChild(file, InputKind::File, 0, [] { FailNothrowArrayNew(65536 * sizeof(CColor)); });
    // A decode that went on prints a million pixels: only their start is shown.
    ASSERT_EQ(r.status, 1) << r.output.substr(0, 80);
    EXPECT_EQ(r.output, "TGA in.tga : Not enough memory\n");
}

// A pipe has no size and cannot seek: the decoder reads it exactly as far
// as the data goes, and a field it would have to skip is a seek failure.
TEST(Decoder, ReadsFromAPipe) {
    struct PipeCase { const char* name; Bytes file; std::string expected; } cases[] = {
        {"plain run-length data", Concat({HeaderBytes(Fields(11, 8, 3, 1, 0x20)), {0x82, 9}}),
         "3x1 ff090909 ff090909 ff090909\n"},
        {"an ID field to skip", Concat({HeaderBytes(With(Fields(2, 32, 1, 1, 0x28), 3)), {0, 0, 0, 1, 2, 3, 4}}),
         "in.tga : Error while seeking file\n"},
        {"cut short", Concat({HeaderBytes(Fields(2, 32, 2, 1, 0x28)), {1, 2, 3, 4}}), kShortRead},
    };
    for (const PipeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult r = DecodeInChild(c.file, InputKind::Pipe);
        EXPECT_EQ(r.output, c.expected);
        EXPECT_EQ(r.status, c.expected.find(" : ") != std::string::npos ? 1 : 0);
    }
}

}  // namespace
