// Decodes every TGA file of the public conformance corpus in
// tests/conformance/. Files with a reference PNG must match it pixel for
// pixel, under the rules below where ours differ from the reference's on
// purpose; malformed files must fail with exactly the line our rules give;
// the rest are checked for the properties their origin documents.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/Child.h"
#include "tga/TGA.h"

namespace {

namespace fs = std::filesystem;

const std::string kCorpus = BRINDLO_CONFORMANCE_DIR;

// How a decoded pixel relates to the reference PNG's pixel.
enum class Rule {
    Exact,
    // 5-bit channels widen by a left shift of 3 (31 becomes 248), where the
    // reference scales to the full range: ours = reference & 0xF8, and the
    // pixel is opaque (the 16-bit attribute bit is ignored).
    FiveBit,
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<CColor> pixels;
};

Image Decode(const std::string& path) {
    Image image;
    CColor* data = g_TGA.Load(path.c_str(), image.width, image.height);
    image.pixels.assign(data, data + size_t(image.width) * size_t(image.height));
    g_ImageMemory.ReleaseImage(data);
    return image;
}

Image LoadPng(const std::string& path) {
    Image image;
    int channels = 0;
    unsigned char* rgba = stbi_load(path.c_str(), &image.width, &image.height, &channels, 4);
    if (rgba == nullptr) return image;
    for (size_t i = 0; i < size_t(image.width) * size_t(image.height); ++i)
        image.pixels.push_back(CColor(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]));
    stbi_image_free(rgba);
    return image;
}

struct WithReference {
    const char* file;
    const char* reference;
    Rule rule;
};

const WithReference kWithReference[] = {
    {"image-rs/b5-attrib.tga", "image-rs/b5-attrib.tga.png", Rule::FiveBit},
    {"image-rs/b5-cmap.tga", "image-rs/b5-cmap.tga.png", Rule::FiveBit},
    {"image-rs/b5-noattrib.tga", "image-rs/b5-noattrib.tga.png", Rule::FiveBit},
    {"image-rs/b5-unused-cmap.tga", "image-rs/b5-unused-cmap.tga.png", Rule::FiveBit},
    {"image-rs/black_white.tga", "image-rs/black_white.tga.png", Rule::Exact},
    {"image-rs/bottom_left.tga", "image-rs/bottom_left.tga.png", Rule::Exact},
    {"image-rs/bottom_right.tga", "image-rs/bottom_right.tga.png", Rule::Exact},
    {"image-rs/cbw8.tga", "image-rs/cbw8.tga.png", Rule::Exact},
    {"image-rs/ccm8.tga", "image-rs/ccm8.tga.png", Rule::FiveBit},
    {"image-rs/cmap_offset.tga", "image-rs/cmap_offset.tga.png", Rule::Exact},
    {"image-rs/ctc24.tga", "image-rs/ctc24.tga.png", Rule::Exact},
    {"image-rs/top_left.tga", "image-rs/top_left.tga.png", Rule::Exact},
    {"image-rs/top_right.tga", "image-rs/top_right.tga.png", Rule::Exact},
    {"image-rs/ubw8.tga", "image-rs/ubw8.tga.png", Rule::Exact},
    {"image-rs/ucm8.tga", "image-rs/ucm8.tga.png", Rule::FiveBit},
    {"image-rs/utc16.tga", "image-rs/utc16.tga.png", Rule::FiveBit},
    {"image-rs/utc24.tga", "image-rs/utc24.tga.png", Rule::Exact},
    {"image-rs/utc32.tga", "image-rs/utc32.tga.png", Rule::Exact},
    {"pillow/1x1_l_bl_raw.tga", "pillow/1x1_l.png", Rule::Exact},
    {"pillow/1x1_l_bl_rle.tga", "pillow/1x1_l.png", Rule::Exact},
    {"pillow/1x1_l_tl_raw.tga", "pillow/1x1_l.png", Rule::Exact},
    {"pillow/1x1_l_tl_rle.tga", "pillow/1x1_l.png", Rule::Exact},
    {"pillow/200x32_l_bl_raw.tga", "pillow/200x32_l.png", Rule::Exact},
    {"pillow/200x32_l_bl_rle.tga", "pillow/200x32_l.png", Rule::Exact},
    {"pillow/200x32_l_tl_raw.tga", "pillow/200x32_l.png", Rule::Exact},
    {"pillow/200x32_l_tl_rle.tga", "pillow/200x32_l.png", Rule::Exact},
    // 16-bit grey with 8 alpha bits: grey level in the first byte, alpha in the second.
    {"pillow/200x32_la_bl_raw.tga", "pillow/200x32_la.png", Rule::Exact},
    {"pillow/200x32_la_bl_rle.tga", "pillow/200x32_la.png", Rule::Exact},
    {"pillow/200x32_la_tl_raw.tga", "pillow/200x32_la.png", Rule::Exact},
    {"pillow/200x32_la_tl_rle.tga", "pillow/200x32_la.png", Rule::Exact},
    {"pillow/200x32_p_bl_raw.tga", "pillow/200x32_p.png", Rule::Exact},
    {"pillow/200x32_p_bl_raw_origin.tga", "pillow/200x32_p.png", Rule::Exact},  // origin ignored
    {"pillow/200x32_p_bl_rle.tga", "pillow/200x32_p.png", Rule::Exact},
    {"pillow/200x32_p_tl_raw.tga", "pillow/200x32_p.png", Rule::Exact},
    {"pillow/200x32_p_tl_rle.tga", "pillow/200x32_p.png", Rule::Exact},
    {"pillow/200x32_rgb_bl_raw.tga", "pillow/200x32_rgb.png", Rule::Exact},
    {"pillow/200x32_rgb_bl_rle.tga", "pillow/200x32_rgb.png", Rule::Exact},
    {"pillow/200x32_rgb_tl_raw.tga", "pillow/200x32_rgb.png", Rule::Exact},
    {"pillow/200x32_rgb_tl_rle.tga", "pillow/200x32_rgb.png", Rule::Exact},
    {"pillow/200x32_rgba_bl_raw.tga", "pillow/200x32_rgba.png", Rule::Exact},
    {"pillow/200x32_rgba_bl_rle.tga", "pillow/200x32_rgba.png", Rule::Exact},
    {"pillow/200x32_rgba_tl_raw.tga", "pillow/200x32_rgba.png", Rule::Exact},
    {"pillow/200x32_rgba_tl_rle.tga", "pillow/200x32_rgba.png", Rule::Exact},
    // The last pixel byte is missing from the packet data; the file's footer
    // supplies a 0 there, which is also the reference's value.
    {"pillow/cross_scan_line.tga", "pillow/cross_scan_line.png", Rule::Exact},
    // 16-bit colour map entries whose bit 15 is ignored: every entry opaque.
    {"pillow/p_16.tga", "pillow/p_16.png", Rule::FiveBit},
    {"wuffs/bricks-color.tga", "wuffs/bricks-color.png", Rule::Exact},
    {"wuffs/bricks-gray.tga", "wuffs/bricks-gray.png", Rule::Exact},
    {"wuffs/bricks-nodither.tga", "wuffs/bricks-nodither.png", Rule::Exact},
};

CColor Expected(CColor reference, Rule rule) {
    if (rule == Rule::Exact) return reference;
    return CColor(uint8_t(reference.r & 0xF8), uint8_t(reference.g & 0xF8), uint8_t(reference.b & 0xF8), 255);
}

TEST(Conformance, MatchesEveryReferenceImage) {
    for (const WithReference& c : kWithReference) {
        SCOPED_TRACE(c.file);
        Image ours = Decode(kCorpus + "/" + c.file);
        Image reference = LoadPng(kCorpus + "/" + c.reference);
        ASSERT_FALSE(reference.pixels.empty());
        ASSERT_EQ(ours.width, reference.width);
        ASSERT_EQ(ours.height, reference.height);
        size_t wrong = 0;
        size_t first = 0;
        for (size_t i = 0; i < ours.pixels.size(); ++i) {
            if (ours.pixels[i] != Expected(reference.pixels[i], c.rule) && wrong++ == 0) first = i;
        }
        EXPECT_EQ(wrong, 0u) << "first at x=" << first % size_t(ours.width)
                             << " y=" << first / size_t(ours.width) << ": ours 0x" << std::hex
                             << ours.pixels[first].Word() << ", expected 0x"
                             << Expected(reference.pixels[first], c.rule).Word();
    }
}

struct Refused {
    const char* file;
    const char* line;  // after the file's name
};

const Refused kRefused[] = {
    {"image-rs/bad-color-map.tga", " : Wrong format"},          // colour-mapped, no entries
    {"image-rs/flip-zero-height.tga", " : Wrong format"},        // colour map type 2
    {"image-rs/flip-zero-height2.tga", " : Wrong format"},       // colour map type 218
    {"image-rs/orientation-zero-width.tga", " : Wrong format"},  // image type 0
    {"image-rs/overfull-image.tga", " : Wrong format"},          // interleaved descriptor
    {"image-rs/sixteen-bit-gray-colormap.tga", " : Wrong format"},   // image type 0
    {"image-rs/sixteen-bit-gray-colormap2.tga", " : Wrong format"},  // interleaved descriptor
    {"image-rs/slice-copy-length.tga", " : Error while reading file"},  // header only
    {"pillow/cross_scan_line_truncated.tga", " : Error while reading file"},
    {"pillow/p_8.tga", " : Wrong format"},  // 8-bit colour map entries
};

TEST(Conformance, RefusesMalformedFilesWithOneLine) {
    for (const Refused& c : kRefused) {
        SCOPED_TRACE(c.file);
        fs::path path = fs::path(kCorpus) / c.file;
        std::string name = path.filename().string();
        ChildResult r = RunInChild([&] {
            if (chdir(path.parent_path().c_str()) != 0) _exit(99);
            int w, h;
            g_TGA.Load(name.c_str(), w, h);
        });
        bool wrongFormat = std::string(c.line).find("Wrong format") != std::string::npos;
        EXPECT_EQ(r.output, (wrongFormat ? "TGA " : "") + name + c.line + "\n");
        EXPECT_EQ(r.status, 1);
    }
}

CColor At(const Image& image, int x, int y) { return image.pixels[size_t(x) + size_t(y) * size_t(image.width)]; }

TEST(Conformance, FilesWithoutReferenceShowWhatTheirOriginDocuments) {
    // Three copies of one run-length image that differ only in their
    // orientation bits: bottom-left, bottom-right (mirrored), top-right (turned).
    Image plain = Decode(kCorpus + "/pillow/rgb32rle.tga");
    Image mirrored = Decode(kCorpus + "/pillow/rgb32rle_bottom_right.tga");
    Image turned = Decode(kCorpus + "/pillow/rgb32rle_top_right.tga");
    ASSERT_EQ(plain.width, 199);
    ASSERT_EQ(plain.height, 199);
    for (int y = 0; y < 199; ++y)
        for (int x = 0; x < 199; ++x) {
            ASSERT_EQ(At(mirrored, x, y), At(plain, 198 - x, y));
            ASSERT_EQ(At(turned, x, y), At(plain, 198 - x, 198 - y));
        }
    EXPECT_EQ(At(mirrored, 90, 90).Word() & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(At(turned, 90, 90).Word() & 0xFFFFFF, 0x000000u);

    // Grey with alpha: the origin's own test counts 559 transparent pixels.
    Image la = Decode(kCorpus + "/pillow/la.tga");
    size_t transparent = 0;
    for (CColor c : la.pixels) transparent += c.a == 0;
    EXPECT_EQ(transparent, 559u);

    // 16-bit true colour: 5-bit channels shifted left by 3, bit 15 ignored,
    // always opaque whatever the descriptor's alpha-bit count says.
    Image rgba16 = Decode(kCorpus + "/pillow/rgba16.tga");
    ASSERT_EQ(rgba16.pixels.size(), 2u);
    EXPECT_EQ(rgba16.pixels[0], CColor(168, 0, 248, 255));  // 0x541F
    EXPECT_EQ(rgba16.pixels[1], CColor(0, 248, 80, 255));   // 0x83EA

    Image idField = Decode(kCorpus + "/pillow/tga_id_field.tga");
    EXPECT_EQ(idField.width, 100);
    EXPECT_EQ(idField.height, 100);
}

TEST(Conformance, EveryFileOfTheCorpusIsCovered) {
    std::set<std::string> covered;
    for (const WithReference& c : kWithReference) covered.insert(c.file);
    for (const Refused& c : kRefused) covered.insert(c.file);
    for (const char* f : {"pillow/rgb32rle.tga", "pillow/rgb32rle_bottom_right.tga",
                          "pillow/rgb32rle_top_right.tga", "pillow/la.tga", "pillow/rgba16.tga",
                          "pillow/tga_id_field.tga"})
        covered.insert(f);
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        if (entry.path().extension() != ".tga") continue;
        std::string relative = fs::relative(entry.path(), kCorpus).string();
        EXPECT_TRUE(covered.count(relative)) << relative << " is not decoded by any test";
    }
}

}  // namespace
