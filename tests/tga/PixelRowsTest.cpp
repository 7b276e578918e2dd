// The pixel decoders in process: every pixel format the decoder accepts, in
// both pixel orders, each on one uncompressed row of five pixels holding the
// edge values of its format, read from bytes in memory followed by the
// reader's slack and placed between guard pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tga/ByteReader.h"
#include "tga/PixelRows.h"

namespace {

using TgaFormat::ImageKind;

constexpr int kWidth = 5;

// Three colour map entries, the colours of pixel values first to first + 2,
// and the opaque black after them that a decoded colour map ends with.
const CColor kMap[4] = {CColor(0x11223344u), CColor(0x55667788u), CColor(0x99AABBCCu), CColor()};
constexpr uint32_t kBlack = 0xFF000000u;

struct RowCase {
    const char* name;
    ImageKind kind;
    int bytesPerPixel;
    uint8_t alphaBits;
    uint16_t colorMapFirst;        // colour-mapped only
    std::vector<uint8_t> src;      // kWidth pixels as stored in the file
    std::vector<uint32_t> colors;  // their colours, first stored pixel first, as 0xAARRGGBB
};

const RowCase kRows[] = {
    // Indexes below the first entry or past the last have no colour: black.
    {"Mapped8", ImageKind::ColorMapped, 1, 0, 2, {2, 3, 4, 1, 5},
     {0x11223344, 0x55667788, 0x99AABBCC, kBlack, kBlack}},
    {"Mapped16", ImageKind::ColorMapped, 2, 0, 0x0102, {0x04, 0x01, 0x02, 0x01, 0x03, 0x01, 0x01, 0x01, 0xFF, 0xFF},
     {0x99AABBCC, 0x11223344, 0x55667788, kBlack, kBlack}},
    // Wider indexes: any byte above the first two takes them out of range.
    {"Mapped24", ImageKind::ColorMapped, 3, 0, 0x0102,
     {0x02, 0x01, 0x00, 0x04, 0x01, 0x00, 0x03, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x01},
     {0x11223344, 0x99AABBCC, 0x55667788, kBlack, kBlack}},
    {"Mapped32", ImageKind::ColorMapped, 4, 8, 0x0102,
     {0x03, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x02, 0x01,
      0x00, 0x01},
     {0x55667788, 0x11223344, kBlack, 0x99AABBCC, kBlack}},
    // 8-bit true colour has no colour encoding.
    {"TrueColor8", ImageKind::TrueColor, 1, 0, 0, {0x00, 0xFF, 0x12, 0x34, 0x56},
     {kBlack, kBlack, kBlack, kBlack, kBlack}},
    // 5-5-5, blue lowest; bit 15 ignored, channels widened by a shift of 3.
    {"TrueColor16", ImageKind::TrueColor, 2, 1, 0, {0xFF, 0xFF, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x00, 0x80},
     {0xFFF8F8F8, 0xFFF80000, 0xFF00F800, 0xFF0000F8, kBlack}},
    {"TrueColor24", ImageKind::TrueColor, 3, 0, 0,
     {0x01, 0x02, 0x03, 0x10, 0x20, 0x30, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF},
     {0xFF030201, 0xFF302010, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000}},
    // Alpha is the fourth byte whatever the descriptor's alpha-bit count.
    {"TrueColor32", ImageKind::TrueColor, 4, 1, 0,
     {0x01, 0x02, 0x03, 0x04, 0x10, 0x20, 0x30, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x80, 0x00, 0x00,
      0xFF, 0x7F},
     {0x04030201, 0x00302010, 0xFF0000FF, 0x8000FF00, 0x7FFF0000}},
    // Grey: the most significant byte is the level.
    {"Grey8", ImageKind::Grey, 1, 0, 0, {0x00, 0x7F, 0xFF, 0x12, 0x34},
     {kBlack, 0xFF7F7F7F, 0xFFFFFFFF, 0xFF121212, 0xFF343434}},
    {"Grey16", ImageKind::Grey, 2, 0, 0, {0x12, 0x34, 0xFF, 0x00, 0x00, 0xFF, 0x56, 0x78, 0x9A, 0x01},
     {0xFF343434, kBlack, 0xFFFFFFFF, 0xFF787878, 0xFF010101}},
    // 16-bit grey with 8 alpha bits: the level, then the alpha.
    {"GreyAlpha16", ImageKind::Grey, 2, 8, 0, {0x12, 0x34, 0xFF, 0x00, 0x00, 0xFF, 0x56, 0x78, 0x9A, 0x01},
     {0x34121212, 0x00FFFFFF, 0xFF000000, 0x78565656, 0x019A9A9A}},
    {"Grey24", ImageKind::Grey, 3, 0, 0,
     {0x01, 0x02, 0x56, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x10, 0x20, 0x30, 0xAA, 0xBB, 0x9C},
     {0xFF565656, kBlack, 0xFFFFFFFF, 0xFF303030, 0xFF9C9C9C}},
    {"Grey32", ImageKind::Grey, 4, 8, 0,
     {0x01, 0x02, 0x03, 0x78, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x10, 0x20, 0x30, 0x40, 0xAA, 0xBB,
      0xCC, 0x9C},
     {0xFF787878, kBlack, 0xFFFFFFFF, 0xFF404040, 0xFF9C9C9C}},
};

// Failures name the case rather than dump its bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

// The image sizes a row is decoded for: a small image looks 8- and 16-bit
// indexes up in the colour map and works 16-bit true colour out, a large one
// looks them up in a table of every value.
constexpr uint64_t kSmallImage = 1;
constexpr uint64_t kLargeImage = uint64_t(1) << 20;

std::vector<uint32_t> Words(const CColor* row, int width) {
    std::vector<uint32_t> words;
    for (int j = 0; j < width; ++j) words.push_back(row[j].Word());
    return words;
}

// Decodes src, one uncompressed row of width pixels of bytesPerPixel bytes,
// into row with the decoder that rows selected.
void DecodeRow(const CPixelRows& rows, std::vector<uint8_t> src, int bytesPerPixel, CColor* row, int width) {
    const size_t size = src.size();
    src.resize(size + CByteReader::kSlack, 0xEE);
    TgaFormat::Header header = {};
    header.imageType = 2;
    header.width = uint16_t(width);
    header.height = 1;
    header.pixelDepth = uint8_t(8 * bytesPerPixel);
    CByteReader reader(nullptr, src.data(), size);
    rows.Decode(reader, header, row);
}

// Each format in each order; the 8- and 16-bit indexes and 16-bit true
// colour, which a large image looks up in a table, for a large image as well.
std::vector<std::tuple<RowCase, bool, uint64_t>> RowPaths() {
    std::vector<std::tuple<RowCase, bool, uint64_t>> paths;
    for (const RowCase& c : kRows) {
        const bool tabled = (c.kind == ImageKind::ColorMapped && c.bytesPerPixel <= 2) ||
                            (c.kind == ImageKind::TrueColor && c.bytesPerPixel == 2);
        for (bool rightToLeft : {false, true}) {
            paths.emplace_back(c, rightToLeft, kSmallImage);
            if (tabled) paths.emplace_back(c, rightToLeft, kLargeImage);
        }
    }
    return paths;
}

class PixelRowsTest : public ::testing::TestWithParam<std::tuple<RowCase, bool, uint64_t>> {};

TEST_P(PixelRowsTest, ConvertsEveryPixelToItsPlace) {
    const RowCase& c = std::get<0>(GetParam());
    const bool rightToLeft = std::get<1>(GetParam());
    ASSERT_EQ(c.src.size(), size_t(kWidth * c.bytesPerPixel));
    ASSERT_EQ(c.colors.size(), size_t(kWidth));

    CPixelRows rows;
    rows.Select({c.kind, c.bytesPerPixel, c.alphaBits, rightToLeft, c.kind == ImageKind::ColorMapped ? kMap : nullptr,
                 c.colorMapFirst, 3, std::get<2>(GetParam())});

    // Guards on either side catch a write outside the row.
    CColor out[kWidth + 2];
    for (CColor& pixel : out) pixel = CColor(0x5A5A5A5Au);
    DecodeRow(rows, c.src, c.bytesPerPixel, out + 1, kWidth);

    std::vector<uint32_t> expected = c.colors;
    if (rightToLeft) expected.assign(c.colors.rbegin(), c.colors.rend());
    EXPECT_EQ(Words(out + 1, kWidth), expected);
    EXPECT_EQ(out[0].Word(), 0x5A5A5A5Au);
    EXPECT_EQ(out[kWidth + 1].Word(), 0x5A5A5A5Au);
}

INSTANTIATE_TEST_SUITE_P(Formats, PixelRowsTest, ::testing::ValuesIn(RowPaths()),
                         [](const ::testing::TestParamInfo<PixelRowsTest::ParamType>& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) ? "_RightToLeft" : "_LeftToRight") +
                                    (std::get<2>(param.param) == kLargeImage ? "_LargeImage" : "_SmallImage");
                         });

// Colour map entries are encoded like true-colour pixels of their size.
TEST(PixelRows, ConvertsColorMapEntriesOfEverySize) {
    struct EntryCase {
        int entryBytes;
        std::vector<uint8_t> src;
        std::vector<uint32_t> colors;
    };
    const EntryCase cases[] = {
        {2, {0xFF, 0xFF, 0x00, 0x7C, 0x1F, 0x80}, {0xFFF8F8F8, 0xFFF80000, 0xFF0000F8}},
        {3, {0x01, 0x02, 0x03, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF}, {0xFF030201, 0xFF0000FF, 0xFFFF0000}},
        {4, {0x01, 0x02, 0x03, 0x04, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x80}, {0x04030201, 0x000000FF, 0x80FF0000}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.entryBytes);
        CColor map[3];
        std::vector<uint8_t> src = c.src;
        src.resize(src.size() + CByteReader::kSlack, 0xEE);
        CPixelRows::ConvertEntries(src.data(), map, 3, c.entryBytes);
        EXPECT_EQ(Words(map, 3), c.colors);
    }
}

// The colours, for a large image's 8-bit indexes the table of them, belong
// to the image they were selected for: the next image's Select replaces them.
TEST(PixelRows, EachImageGetsItsOwnColours) {
    const std::vector<uint8_t> src = {0, 1};
    CColor out[2];
    CPixelRows rows;
    rows.Select({ImageKind::ColorMapped, 1, 0, false, kMap, 0, 2, kLargeImage});
    DecodeRow(rows, src, 1, out, 2);
    EXPECT_EQ(Words(out, 2), (std::vector<uint32_t>{0x11223344, 0x55667788}));

    rows.Select({ImageKind::ColorMapped, 1, 0, false, kMap + 1, 1, 2, kLargeImage});
    DecodeRow(rows, src, 1, out, 2);
    EXPECT_EQ(Words(out, 2), (std::vector<uint32_t>{kBlack, 0x55667788}));

    rows.Select({ImageKind::Grey, 1, 0, false, nullptr, 0, 0});
    DecodeRow(rows, src, 1, out, 2);
    EXPECT_EQ(Words(out, 2), (std::vector<uint32_t>{kBlack, 0xFF010101}));
}

// 24- and 32-bit indexes reach the last entry of the largest map at the
// largest first index, and nothing past it; the next image's smaller map
// leaves none of those colours behind.
TEST(PixelRows, WideIndexesReachTheLastEntryOfTheLargestMap) {
    std::vector<CColor> map(65536);  // and the black entry after the last
    for (uint32_t k = 0; k < 65535; ++k) map[k] = CColor(0x80000000u | k);
    const uint32_t values[5] = {65534, 65535, 2 * 65535 - 1, 2 * 65535, 0xFFFFFF};
    for (int bytes : {3, 4}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> src;
        for (uint32_t v : values)
            for (int k = 0; k < bytes; ++k) src.push_back(uint8_t(v >> (8 * k)));
        CColor out[kWidth];
        CPixelRows rows;
        rows.Select({ImageKind::ColorMapped, bytes, 0, false, map.data(), 65535, 65535});
        DecodeRow(rows, src, bytes, out, kWidth);
        EXPECT_EQ(Words(out, kWidth), (std::vector<uint32_t>{kBlack, 0x80000000, 0x8000FFFE, kBlack, kBlack}));

        const uint8_t small[kWidth * 4] = {0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0};
        std::vector<uint8_t> smallSrc;
        for (int j = 0; j < kWidth; ++j) smallSrc.insert(smallSrc.end(), small + 4 * j, small + 4 * j + bytes);
        rows.Select({ImageKind::ColorMapped, bytes, 0, false, kMap, 1, 3});
        DecodeRow(rows, smallSrc, bytes, out, kWidth);
        EXPECT_EQ(Words(out, kWidth), (std::vector<uint32_t>{kBlack, 0x11223344, 0x99AABBCC, kBlack, kBlack}));
    }
}

}  // namespace
