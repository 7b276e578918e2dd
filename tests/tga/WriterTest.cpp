// The TGA writer: the exact bytes of the uncompressed form, the run-length
// form's packets, the refusal of sizes that do not fit the header, and the
// round trip through our decoder for every variant it reads. The run-length
// files are also held against stb_image_write's run-length TGA writer (ours
// must never be larger) and read back by Pillow and ImageMagick.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/Child.h"
#include "common/TgaBytes.h"
#include "tga/TGA.h"

namespace {

namespace fs = std::filesystem;

using Pixels = std::vector<CColor>;

// A named image for the tables of cases below.
struct ImageCase {
    const char* name;
    int width;
    int height;
    // Row by row from the top, each row left to right, width * height in all; an image with a zero
    // side has none.
    Pixels pixels;
};

// The macro must expand to a string literal, the root of the directory tree that the corpus test
// walks.
const std::string kCorpus = BRINDLO_CONFORMANCE_DIR;

// Builds the header expected of the writer: 32 bits per pixel and descriptor 8, which means eight
// alpha bits and the origin at the bottom left, so rows follow bottom first. Type 2 is the
// uncompressed form, type 10 the run-length one. The casts wrap above 65535, so callers pass only
// sizes that fit 16 bits.
Bytes Header(int width, int height, uint8_t imageType) {
    HeaderFields f;
    f.imageType = imageType;
    f.width = uint16_t(width);
    f.height = uint16_t(height);
    f.pixelDepth = 32;
    f.descriptor = 8;
    return HeaderBytes(f);
}

// Pixels are stored blue first: CColor(0x11, 0x22, 0x33, 0x44) becomes 33 22 11 44.
Bytes Bgra(CColor c) { return Bytes{c.b, c.g, c.r, c.a}; }
void Append(Bytes& out, CColor c) { out.insert(out.end(), {c.b, c.g, c.r, c.a}); }

// The name depends only on the form, so a second save in the same directory replaces the first.
// ReplacesAnExistingFile and ExpectRoundTrip rely on these two names.
Bytes SaveAndRead(const TempDir& dir, int width, int height, const Pixels& pixels, bool compressed) {
    std::string path = dir.File(compressed ? "packed.tga" : "plain.tga");
    g_TGA.Save(path.c_str(), width, height, pixels.data(), compressed);
    return ReadFileBytes(path);
}

// Copies the decoded pixels and hands the buffer back to g_ImageMemory, so callers own a plain
// vector. Load has to run first because it fills in the width and height that give the buffer's
// length.
Pixels LoadPixels(const std::string& path, int& width, int& height) {
    CColor* data = g_TGA.Load(path.c_str(), width, height);
    Pixels pixels(data, data + size_t(width) * size_t(height));
    g_ImageMemory.ReleaseImage(data);
    return pixels;
}

// --- The uncompressed form, byte for byte -----------------------------------

TEST(Writer, WritesTheFixedUncompressedForm) {
    // No two components are alike, so a swapped channel, pixel or row changes the bytes.
    const CColor p1(1, 2, 3, 4), p2(5, 6, 7, 8), p3(9, 10, 11, 12), p4(13, 14, 15, 16);
    Pixels wide(256, CColor(0xA0, 0xB0, 0xC0, 0xD0));
    Bytes wideData;
    for (CColor c : wide) Append(wideData, c);
    // 1.2 MB of pixels, each row its own: more than the writer's 1 MiB batch
    // of rows, so that a row lost or written twice at a batch's end shows.
    constexpr int kTallWidth = 1000, kTallHeight = 300;
    Pixels tall(size_t(kTallWidth) * kTallHeight);
    // The multiplier is odd, so the products modulo 2^32 differ for all 300000 indexes and no two
    // rows are alike.
    for (size_t i = 0; i < tall.size(); ++i) tall[i] = CColor(uint32_t(i) * 2654435761u);
    Bytes tallFile = Header(kTallWidth, kTallHeight, 2);
    for (int y = kTallHeight - 1; y >= 0; --y)
        for (int x = 0; x < kTallWidth; ++x) Append(tallFile, tall[size_t(y) * kTallWidth + size_t(x)]);
    struct Case {
        const char* name;
        int width;
        int height;
        Pixels pixels;
        Bytes expected;
    } cases[] = {
        {"1x1", 1, 1, {CColor(0x11, 0x22, 0x33, 0x44)},
         {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x01, 0x00, 0x01, 0x00, 0x20, 0x08, 0x33, 0x22, 0x11, 0x44}},
        // Bottom row first, each row left to right.
        {"2x2", 2, 2, {p1, p2, p3, p4}, Concat({Header(2, 2, 2), Bgra(p3), Bgra(p4), Bgra(p1), Bgra(p2)})},
        {"width 256", 256, 1, wide, Concat({Header(256, 1, 2), wideData})},
        {"more than one batch", kTallWidth, kTallHeight, tall, tallFile},
        {"alpha 0", 2, 1, {CColor(0x10, 0x20, 0x30, 0), CColor(0, 0, 0, 0)},
         Concat({Header(2, 1, 2), {0x30, 0x20, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00}})},
        {"0x0", 0, 0, {}, Header(0, 0, 2)},
        {"0x7", 0, 7, {}, Header(0, 7, 2)},
        {"300x0", 300, 0, {}, Header(300, 0, 2)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SaveAndRead(dir, c.width, c.height, c.pixels, false), c.expected);
    }
    Bytes wideFile = SaveAndRead(dir, 256, 1, wide, false);
    // The width is little-endian at offsets 12 and 13, and 256 is 0x0100, so the low byte 00 comes
    // first. Literal bytes are used here so that the check does not lean on Header().
    EXPECT_EQ(Bytes(wideFile.begin() + 12, wideFile.begin() + 14), (Bytes{0x00, 0x01}));  // width 256
}

TEST(Writer, ReplacesAnExistingFile) {
    TempDir dir;
    // The name must be the one SaveAndRead uses for the uncompressed form. The old file is far
    // longer than the new one of 18 + 4 = 22 bytes, so a tail left behind would show in the size.
    std::string path = dir.Write("plain.tga", Bytes(1000, 0x5A));
    Bytes written = SaveAndRead(dir, 1, 1, {CColor(0x11, 0x22, 0x33, 0x44)}, false);
    EXPECT_EQ(written.size(), 22u);
    EXPECT_EQ(ReadFileBytes(path), written);
}

// --- The run-length form, packet for packet ---------------------------------

TEST(Writer, CutsEachRowIntoRunLengthPackets) {
    const CColor a(1, 1, 1, 1), b(2, 2, 2, 2), c(3, 3, 3, 0), d(4, 4, 4, 4), e(5, 5, 5, 5), f(6, 6, 6, 6);
    // A repeated packet has the top bit set and the count less one in the low seven bits, then the
    // pixel once: 3 gives 0x82 and 128, the longest, gives 0xFF.
    auto repeat = [](int count, CColor p) { return Concat({{uint8_t(0x80 | (count - 1))}, Bgra(p)}); };
    // A raw packet has the top bit clear and the count less one, then every pixel: two pixels give
    // 0x01 and eight bytes.
    auto raw = [](std::initializer_list<CColor> ps) {
        Bytes out{uint8_t(ps.size() - 1)};
        for (CColor p : ps) Append(out, p);
        return out;
    };
    Pixels row128(128, d);
    Pixels row129(128, d);
    row129.push_back(e);
    Pixels row131(131, e);
    Pixels distinct;  // 129 pixels, no two neighbours equal, then a pair
    // Red runs from 0 to 128 and the last pixel is then doubled, giving 130 pixels. The first 128
    // fill one raw packet, whose leading byte is 127, and the pair with red 128 becomes a repeated
    // packet of two.
    for (int i = 0; i < 129; ++i) distinct.push_back(CColor(uint8_t(i), 0, 0, 255));
    distinct.push_back(distinct.back());
    Bytes distinctRaw{127};
    for (int i = 0; i < 128; ++i) Append(distinctRaw, distinct[size_t(i)]);
    struct Case {
        const char* name;
        int width;
        int height;
        Pixels pixels;
        Bytes packets;
    } cases[] = {
        // Top row a a a b c c, bottom row d e f f f f: the bottom row comes first.
        {"mixed", 6, 2, {a, a, a, b, c, c, d, e, f, f, f, f},
         Concat({raw({d, e}), repeat(4, f), repeat(3, a), raw({b}), repeat(2, c)})},
        {"one pixel", 1, 1, {c}, raw({c})},
        {"run ends at the row's end", 3, 2, {a, a, a, a, a, a}, Concat({repeat(3, a), repeat(3, a)})},
        {"raw ends at the row's end", 2, 2, {a, b, c, d}, Concat({raw({c, d}), raw({a, b})})},
        {"128 equal", 128, 1, row128, repeat(128, d)},
        {"129th pixel differs", 129, 1, row129, Concat({repeat(128, d), raw({e})})},
        {"131 equal", 131, 1, row131, Concat({repeat(128, e), repeat(3, e)})},
        {"130 different then a pair", 130, 1, distinct,
         Concat({distinctRaw, repeat(2, distinct.back())})},
        {"empty", 0, 3, {}, {}},
    };
    TempDir dir;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // Comparing whole files pins the choice of packets too; another valid cut of the same
        // pixels would fail.
        EXPECT_EQ(SaveAndRead(dir, t.width, t.height, t.pixels, true),
                  Concat({Header(t.width, t.height, 10), t.packets}));
    }
}

// --- Sizes that do not fit the header ---------------------------------------

TEST(Writer, RefusesSizesOutsideTheHeaderFieldsAndKeepsTheFile) {
    // Each pair has a side just outside 0 to 65535 or at the limit of int. In the last two the
    // other side is 0, so the size is refused even where the pixel count would be zero.
    const int cases[][2] = {{-1, 1}, {1, -1}, {65536, 1}, {1, 65536}, {INT_MIN, 0}, {0, INT_MAX}};
    TempDir dir;
    const Bytes old{'o', 'l', 'd'};
    std::string path = dir.Write("kept.tga", old);
    Pixels pixels(65536);
    for (const auto& size : cases) {
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                         (compressed ? " compressed" : ""));
            // A refusal ends the process with status 1, so it has to happen in a child for the
            // loop to go on.
            ChildResult r = RunInChild(
                [&] { g_TGA.Save(path.c_str(), size[0], size[1], pixels.data(), compressed); });
            EXPECT_EQ(r.output, "TGA " + path + " : Wrong size\n");
            EXPECT_EQ(r.status, 1);
            // The old content survives only if the size is checked before the file is opened for
            // writing.
            EXPECT_EQ(ReadFileBytes(path), old);
        }
    }
}

TEST(Writer, OpenFailureNamesThePath) {
    TempDir dir;
    std::string path = dir.File("missing/test.tga");
    ChildResult r = RunInChild([&] { g_TGA.Save(path.c_str(), 1, 1, Pixels(1).data(), false); });
    EXPECT_EQ(r.output, path + " : Error while opening file\n");
    EXPECT_EQ(r.status, 1);
    // The open failed because the parent directory does not exist, and the writer must not create
    // it.
    EXPECT_FALSE(fs::exists(dir.File("missing")));
}

// --- Round trips ------------------------------------------------------------

// The size of stb_image_write's run-length TGA of the same image, with 4
// components so that it writes 32-bit pixels as we do.
size_t StbRunLengthSize(int width, int height, const Pixels& pixels) {
    std::vector<unsigned char> rgba;
    // The library takes its input as red, green, blue, alpha, unlike the order in our files.
    for (CColor c : pixels) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    size_t size = 0;
    stbi_write_tga_with_rle = 1;
    // The callback only adds up the lengths it is given and stores no bytes. It must convert to a
    // plain function pointer, so it captures nothing and reaches the total through the context
    // pointer.
    int ok = stbi_write_tga_to_func(
        [](void* context, void*, int n) { *static_cast<size_t*>(context) += size_t(n); }, &size, width,
        height, 4, rgba.data());
    EXPECT_NE(ok, 0);
    return size;
}

// Walks our run-length packets without our decoder: each row is covered
// exactly, no raw pixel equals its right neighbour in the row (such a pair
// belongs in a repeated packet), and the pixels are the image's.
void ExpectWellFormedPackets(const Bytes& file, int width, int height, const Pixels& pixels) {
    // Packets start right after the 18-byte header, as the writer's files have neither an
    // identification field nor a colour map.
    size_t pos = 18;
    // Reads the pixel at pos without moving on. Raw packets advance pos after each pixel, repeated
    // ones once at their end, so every pixel of a run is compared with the same four bytes.
    auto next = [&] { return CColor(file[pos + 2], file[pos + 1], file[pos], file[pos + 3]); };
    for (int y = height - 1; y >= 0; --y) {
        const CColor* row = pixels.data() + size_t(y) * size_t(width);
        int x = 0;
        while (x < width) {
            ASSERT_LT(pos, file.size());
            uint8_t packet = file[pos++];
            int count = (packet & 0x7F) + 1;
            ASSERT_LE(x + count, width) << "a packet crosses the end of row " << y;
            // Checked before next() reads, since indexing the vector past its end is undefined.
            ASSERT_LE(pos + ((packet & 0x80) ? 4 : 4 * size_t(count)), file.size());
            for (int k = 0; k < count; ++k, ++x) {
                ASSERT_EQ(next(), row[x]) << "x=" << x << " y=" << y;
                if (!(packet & 0x80)) {
                    // The neighbour may lie in the following packet, so a raw packet that takes
                    // the first pixel of a run is caught as well. The last pixel of a row has no
                    // neighbour to compare, because runs stop there.
                    if (x + 1 < width) {
                        ASSERT_NE(row[x], row[x + 1]) << "a run in a raw packet at x=" << x;
                    }
                    pos += 4;
                }
            }
            if (packet & 0x80) pos += 4;
        }
    }
    // Nothing may follow the last packet.
    EXPECT_EQ(pos, file.size());
}

// Saves the image in both forms and reads each back.
void ExpectRoundTrip(const TempDir& dir, int width, int height, const Pixels& pixels) {
    // The expected file is put together here from the pixels, so the writer is checked without the
    // decoder's help.
    Bytes expected = Header(width, height, 2);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) Append(expected, pixels[size_t(x) + size_t(y) * size_t(width)]);
    EXPECT_EQ(SaveAndRead(dir, width, height, pixels, false), expected);

    Bytes packed = SaveAndRead(dir, width, height, pixels, true);
    // Has to be fatal: the next line takes the first 18 bytes and would run past the end of a
    // shorter file.
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 18), Header(width, height, 10));
    ExpectWellFormedPackets(packed, width, height, pixels);
    EXPECT_LE(packed.size(), StbRunLengthSize(width, height, pixels));

    // These are the files that the two SaveAndRead calls above left in the directory.
    for (const char* name : {"plain.tga", "packed.tga"}) {
        SCOPED_TRACE(name);
        int w = -1, h = -1;
        Pixels back = LoadPixels(dir.File(name), w, h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_TRUE(back == pixels) << "the pixels read back differ";
    }
}

// A file of any variant the decoder reads, with runs and noise in its pixel
// values; run-length packets are cut without regard to row ends.
struct Variant {
    // The low three bits give the kind (1 colour-mapped, 2 true colour, 3 grey); adding 8 makes it
    // run-length.
    uint8_t imageType;
    uint8_t depth;
    uint8_t mapBits;  // colour map entry size, colour-mapped kinds only
    // The low four bits count the alpha bits; 0x10 stores rows right to left and 0x20 stores the
    // top row first.
    uint8_t descriptor;
};

Bytes BuildFile(const Variant& v, int width, int height, std::mt19937& rng) {
    const int bytes = v.depth / 8;
    const bool mapped = (v.imageType & 7) == 1;
    const bool runLength = (v.imageType & 8) != 0;
    // The map holds only entries 3 to 42, so pixel indexes start at 3 and a decoder that ignores
    // the first index picks wrong colours. The largest index still fits one byte, as depth 8
    // needs.
    const uint16_t first = 3, entries = 40;
    HeaderFields f;
    f.imageType = v.imageType;
    f.width = uint16_t(width);
    f.height = uint16_t(height);
    f.pixelDepth = v.depth;
    f.descriptor = v.descriptor;
    Bytes map;
    if (mapped) {
        f.colorMapType = 1;
        f.colorMapFirst = first;
        f.colorMapLength = entries;
        f.colorMapEntrySize = v.mapBits;
        // Entry sizes round up to whole bytes: 15 and 16 bits take 2, 24 takes 3 and 32 takes 4.
        map.resize(size_t(entries) * ((v.mapBits + 7) / 8));
        for (uint8_t& byte : map) byte = uint8_t(rng());
    }
    auto value = [&] {
        Bytes out(size_t(bytes), 0);
        if (mapped) {
            uint32_t index = first + uint32_t(rng() % entries);
            // Stays within 3 to 42 and is stored low byte first, padded with zeros to the pixel's
            // depth.
            for (int k = 0; k < bytes; ++k) out[size_t(k)] = uint8_t(index >> (8 * k));
        } else {
            for (uint8_t& byte : out) byte = uint8_t(rng());
        }
        return out;
    };
    Bytes data;
    for (int left = width * height; left > 0;) {
        // Mixes counts of up to 4 with counts of up to 128, the most a packet can hold, and never
        // takes more than the pixels left.
        int count = std::min(left, 1 + int(rng() % (rng() % 2 ? 4 : 128)));
        bool repeat = rng() % 2 == 0;
        if (runLength) data.push_back(uint8_t((repeat ? 0x80 : 0) | (count - 1)));
        Bytes one = value();
        for (int k = 0; k < count; ++k) {
            if (!repeat && k > 0) one = value();
            // A repeat of three is 0x82 and one value in the run-length form, but three equal
            // values in the uncompressed one. Without a repeat, each pixel gets a fresh value in
            // both forms.
            if (k == 0 || !(repeat && runLength)) data.insert(data.end(), one.begin(), one.end());
        }
        left -= count;
    }
    return Concat({HeaderBytes(f), map, data});
}

TEST(Writer, RoundTripsEveryVariantTheDecoderReads) {
    std::vector<Variant> variants;
    for (int type : {1, 2, 3, 9, 10, 11})
        for (int depth : {8, 16, 24, 32})
            for (int mapBits : {15, 16, 24, 32})
                for (int alpha : {0, 1, 8})
                    for (int orientation : {0x00, 0x10, 0x20, 0x30}) {
                        bool mapped = (type & 7) == 1;
                        if (!mapped && mapBits != 15) continue;  // one pass without a map
                        // The two mapped types give 2 * 4 * 4 * 3 * 4 = 384 variants and the other
                        // four 4 * 4 * 3 * 4 = 192, 576 in all.
                        variants.push_back({uint8_t(type), uint8_t(depth), uint8_t(mapped ? mapBits : 0),
                                            uint8_t(alpha | orientation)});
                    }
    std::mt19937 rng(20261216);
    TempDir dir;
    for (const Variant& v : variants) {
        SCOPED_TRACE("type " + std::to_string(v.imageType) + ", depth " + std::to_string(v.depth) +
                     ", map " + std::to_string(v.mapBits) + ", descriptor " + std::to_string(v.descriptor));
        // A width of 131 exceeds the 128 pixels of one packet, so even a row of one colour needs
        // two. The input has its own name because ExpectRoundTrip overwrites plain.tga and
        // packed.tga.
        std::string input = dir.Write("input.tga", BuildFile(v, 131, 3, rng));
        int width = 0, height = 0;
        // The decoder's own result is the reference from here on: the test shows that saving keeps
        // it, not that the variant was decoded correctly.
        Pixels pixels = LoadPixels(input, width, height);
        ExpectRoundTrip(dir, width, height, pixels);
        // A fatal assertion leaves only the helper it is in, so the loop has to stop itself.
        if (HasFatalFailure()) return;
    }
}

TEST(Writer, RoundTripsSyntheticImages) {
    std::mt19937 rng(7);
    // A small palette makes equal neighbours, and so runs, frequent. Up to 256 colours the indexes
    // stay distinct through blue, which is the index itself; a palette of 2 gives (0, 0, 0, 0) and
    // (37, 91, 1, 53).
    auto make = [&](int width, int height, int palette) {
        Pixels pixels(size_t(width) * size_t(height));
        for (CColor& c : pixels) {
            uint32_t i = uint32_t(rng() % uint32_t(palette));
            c = CColor(uint8_t(i * 37), uint8_t(i * 91), uint8_t(i), uint8_t(i * 53));
        }
        return pixels;
    };
    // Each 1000-pixel row of one colour needs seven packets of 128 and one of 104. 65535 is the
    // largest width the header can hold, and the images without pixels must come out as a header
    // alone.
    const ImageCase cases[] = {
        {"noise", 300, 7, make(300, 7, 1 << 24)},
        {"two colours", 257, 5, make(257, 5, 2)},
        {"four colours", 129, 9, make(129, 9, 4)},
        {"one colour", 1000, 3, Pixels(3000, CColor(9, 8, 7, 0))},
        {"one column", 1, 200, make(1, 200, 3)},
        {"widest", 65535, 1, make(65535, 1, 5)},
        {"empty", 0, 0, {}},
        {"no rows", 65535, 0, {}},
    };
    TempDir dir;
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRoundTrip(dir, c.width, c.height, c.pixels);
    }
}

TEST(Writer, RoundTripsEveryDecodableFileOfTheCorpus) {
    TempDir dir;
    // Refused files are skipped without failing, so the count is what keeps the test from passing
    // when nothing was decoded.
    int decoded = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        if (entry.path().extension() != ".tga") continue;
        std::string path = entry.path().string();
        SCOPED_TRACE(path);
        // Files the decoder refuses end the process: find those in a child.
        ChildResult probe = RunInChild([&] {
            int w, h;
            g_ImageMemory.ReleaseImage(g_TGA.Load(path.c_str(), w, h));
        });
        if (probe.status != 0) continue;
        int width = 0, height = 0;
        Pixels pixels = LoadPixels(path, width, height);
        ExpectRoundTrip(dir, width, height, pixels);
        ++decoded;
    }
    EXPECT_GE(decoded, 50);  // the corpus holds 54 decodable files
}

// --- Other readers of the run-length form -----------------------------------

TEST(Writer, PillowAndImageMagickReadTheRunLengthFormBack) {
    std::mt19937 rng(99);
    Pixels mixed(300 * 7);
    // About one pixel in three draws a new colour and the rest copy the pixel before, even across
    // a row's end, where the writer must still cut the run. The first pixel has none before it and
    // falls back to a fixed colour.
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = rng() % 3 == 0 ? CColor(uint32_t(rng())) : (i ? mixed[i - 1] : CColor(1, 2, 3, 0));
    const ImageCase cases[] = {
        {"mixed", 300, 7, mixed},
        {"single", 1, 1, {CColor(0x11, 0x22, 0x33, 0x44)}},
        {"flat", 130, 3, Pixels(390, CColor(200, 100, 50, 0))},
    };
    TempDir dir;
    // One command gathers four arguments for each image: the TGA file, the expected pixels, the
    // width and the height. The script therefore runs once, after the loop.
    std::string command = "/usr/bin/python3 '" BRINDLO_READ_BACK_SCRIPT "'";
    for (const ImageCase& c : cases) {
        std::string tga = dir.File(std::string(c.name) + ".tga");
        g_TGA.Save(tga.c_str(), c.width, c.height, c.pixels.data(), true);
        Bytes rgba;
        for (CColor p : c.pixels) rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
        // The expected pixels are bare RGBA bytes, top row first, with no header.
        std::string expected = dir.Write(std::string(c.name) + ".rgba", rgba);
        command += " '" + tga + "' '" + expected + "' " + std::to_string(c.width) + " " +
                   std::to_string(c.height);
    }
    // Error output joins the pipe so that the script's complaints appear in the failure message.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[256];
    while (fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
    // The output has been read to its end by now, so the script cannot be stuck on a full pipe
    // while pclose waits for it.
    EXPECT_EQ(pclose(pipe), 0) << output;
}

}  // namespace
