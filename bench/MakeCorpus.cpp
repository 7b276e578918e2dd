// Writes the benchmark corpus: one 4096 x 4096 TGA file per variant, covering
// every image type (colour-mapped, true colour, grey; raw and run-length),
// every pixel depth, every row and pixel order, and two kinds of content: a
// noisy image (random pixel values, so run-length data is almost all raw
// packets) and one with flat areas (long runs of one value, so almost all
// repeated packets of 128 pixels). A third kind, a "photo", sits between
// them: a smooth picture quantised to 256 colours with a little noise,
// stored as 8-bit indexes in run-length form (cm8-rle-bl-photo), so that
// its packets are short, raw and repeated mixed, as a real encoder writes
// a palettised photo: about 3.3 pixels a packet.
//
// Usage: brindlo_make_corpus FOLDER [SIZE [NAME...]]
// Prints one line per file written: its path and size; for run-length files
// also the packet count, the repeated packets among them and the average
// pixels per packet. With NAMEs (such as tc32-rle-bl-noisy) only those
// variants are written. The files are reproducible: the random values come
// from fixed-seed generators.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Variant {
    const char* kind;   // "cm" colour-mapped, "tc" true colour, "grey"
    int depth;          // bits per pixel
    bool runLength;
    const char* order;  // "bl", "tl", "br", "tr": first row at bottom/top, pixels left/right first
    const char* content;  // "noisy", "flat" or "photo"
};

// xorshift64*: fast, fixed seed, good enough for noise.
struct Random {
    uint64_t state;
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
};

void Put16(Bytes& out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Colour map length for each index depth: the full range of an 8-bit index,
// a few thousand entries for wider ones.
unsigned MapLength(int depth) { return depth == 8 ? 256 : depth == 16 ? 4096 : 65535; }

// The stored pixel stream in file order, bytesPerPixel bytes per pixel.
Bytes Pixels(const Variant& v, int size, int bytes) {
    Bytes data(size_t(size) * size * bytes);
    Random random{0x9E3779B97F4A7C15ULL ^ uint64_t(v.depth) * 977 ^ (v.kind[0] * 131ULL)};
    const bool mapped = v.kind[0] == 'c';
    const unsigned mapLength = MapLength(v.depth);
    uint8_t* p = data.data();
    for (int row = 0; row < size; ++row) {
        for (int col = 0; col < size; ++col, p += bytes) {
            uint64_t value;
            if (v.content[0] == 'f') {
                // Areas of 37 rows by 301 columns, each of one value.
                Random area{uint64_t(row / 37) * 1000003ULL + uint64_t(col / 301) + 1};
                value = area.Next();
            } else {
                value = random.Next();
            }
            if (mapped) value %= mapLength;
            for (int k = 0; k < bytes; ++k) p[k] = uint8_t(value >> (8 * k));
        }
    }
    return data;
}

// The photo, 8-bit indexes into a map of 8 x 8 x 4 colours. Each of red,
// green and blue is a mid level plus three plane waves of a few cycles
// across the image plus noise of up to +-kPhotoNoise levels, quantised to 8
// (red, green) or 4 (blue) levels; the index is red * 32 + green * 4 + blue
// and the map holds each cell's middle colour. All in integers (1/64 of a
// level) but for the wave tables, and the noise comes from a table of random
// values rather than one draw a sample, so that tools/corpus.py writes the
// same bytes in reasonable time.
struct Wave {
    int amplitude;  // in levels
    int fx, fy;     // cycles across the image, along rows and along columns
    int phase;      // in sixteenths of a turn
};
const Wave kPhotoWaves[3][3] = {
    {{40, 1, 0, 0}, {25, 2, 3, 5}, {12, 7, 4, 9}},   // red
    {{45, 0, 1, 4}, {20, 3, 2, 11}, {10, 5, 9, 2}},  // green
    {{50, 1, 1, 7}, {20, 4, 1, 13}, {10, 2, 8, 3}},  // blue
};
const int kPhotoNoise = 12;
const uint32_t kNoiseTableLength = 1000003;  // a prime, so rows do not repeat its pattern

Bytes PhotoPixels(int size) {
    std::vector<int32_t> tables[3][3];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) {
            tables[c][k].resize(size_t(size));
            for (int i = 0; i < size; ++i)
                tables[c][k][size_t(i)] = int32_t(
                    std::floor(kPhotoWaves[c][k].amplitude * std::sin(2 * M_PI * i / size) * 64 + 0.5));
        }
    std::vector<int32_t> noise(kNoiseTableLength);
    Random random{0x5DEECE66DULL};
    for (auto& n : noise) n = (int32_t((random.Next() >> 32) % (2 * kPhotoNoise + 1)) - kPhotoNoise) * 64;
    const int levels[3] = {8, 8, 4};
    const int weights[3] = {32, 4, 1};

    Bytes data(size_t(size) * size);
    uint8_t* p = data.data();
    for (int64_t y = 0; y < size; ++y) {
        for (int64_t x = 0; x < size; ++x, ++p) {
            int index = 0;
            for (int c = 0; c < 3; ++c) {
                int32_t sum = 128 * 64 + noise[size_t((3 * (y * size + x) + c) % kNoiseTableLength)];
                for (int k = 0; k < 3; ++k) {
                    const Wave& w = kPhotoWaves[c][k];
                    sum += tables[c][k][size_t((w.fx * x + w.fy * y + w.phase * size / 16) % size)];
                }
                sum = sum < 0 ? 0 : sum > 256 * 64 - 1 ? 256 * 64 - 1 : sum;
                index += sum * levels[c] / (256 * 64) * weights[c];
            }
            *p = uint8_t(index);
        }
    }
    return data;
}

struct PacketStats {
    size_t packets = 0;
    size_t repeated = 0;
};

// Greedy run-length coding: repeated packets for runs of two or more equal
// pixels, raw packets for the rest, up to 128 pixels each; packets cross row
// ends freely.
Bytes RunLength(const Bytes& pixels, int bytes, PacketStats* stats) {
    const size_t count = pixels.size() / bytes;
    auto same = [&](size_t a, size_t b) {
        for (int k = 0; k < bytes; ++k)
            if (pixels[a * bytes + k] != pixels[b * bytes + k]) return false;
        return true;
    };
    Bytes out;
    out.reserve(pixels.size() + pixels.size() / 64);
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            out.push_back(uint8_t(0x80 | (run - 1)));
            ++stats->repeated;
            ++stats->packets;
            out.insert(out.end(), pixels.begin() + i * bytes, pixels.begin() + (i + 1) * bytes);
            i += run;
            continue;
        }
        size_t start = i;
        size_t n = 0;
        while (i < count && n < 128 && !(i + 1 < count && same(i, i + 1))) {
            ++i;
            ++n;
        }
        if (n == 0) {  // a run of two starts right here: let the next round take it
            continue;
        }
        out.push_back(uint8_t(n - 1));
        ++stats->packets;
        out.insert(out.end(), pixels.begin() + start * bytes, pixels.begin() + (start + n) * bytes);
    }
    return out;
}

Bytes File(const Variant& v, int size, PacketStats* stats) {
    const int bytes = v.depth / 8;
    const bool photo = v.content[0] == 'p';
    const bool mapped = v.kind[0] == 'c';
    const bool grey = v.kind[0] == 'g';
    uint8_t type = mapped ? 1 : grey ? 3 : 2;
    if (v.runLength) type |= 8;
    uint8_t descriptor = 0;
    if (v.order[0] == 't') descriptor |= 0x20;
    if (v.order[1] == 'r') descriptor |= 0x10;
    // 32-bit colour and 16-bit grey carry 8 alpha bits (grey: level, then alpha).
    if ((!mapped && v.depth == 32) || (grey && v.depth == 16)) descriptor |= 8;

    Bytes out;
    out.push_back(0);                 // ID length
    out.push_back(mapped ? 1 : 0);    // colour map type
    out.push_back(type);
    Put16(out, 0);                                  // first entry index
    Put16(out, mapped ? MapLength(v.depth) : 0);    // colour map length
    out.push_back(mapped ? 24 : 0);                 // entry size
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, unsigned(size));
    Put16(out, unsigned(size));
    out.push_back(uint8_t(v.depth));
    out.push_back(descriptor);
    if (photo) {
        for (unsigned i = 0; i < 256; ++i) {  // blue, green, red: each cell's middle
            out.push_back(uint8_t((i % 4 * 2 + 1) * 32));
            out.push_back(uint8_t((i / 4 % 8 * 2 + 1) * 16));
            out.push_back(uint8_t((i / 32 * 2 + 1) * 16));
        }
    } else if (mapped) {
        Random random{12345};
        for (unsigned i = 0; i < MapLength(v.depth); ++i) {
            uint64_t c = random.Next();
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
            out.push_back(uint8_t(c >> 16));
        }
    }
    Bytes pixels = photo ? PhotoPixels(size) : Pixels(v, size, bytes);
    if (v.runLength) pixels = RunLength(pixels, bytes, stats);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::string Name(const Variant& v) {
    return std::string(v.kind) + std::to_string(v.depth) + (v.runLength ? "-rle-" : "-raw-") + v.order +
           "-" + v.content;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FOLDER [SIZE]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int size = argc > 2 ? atoi(argv[2]) : 4096;

    std::vector<Variant> variants;
    const struct { const char* kind; int depth; } formats[] = {
        {"cm", 8}, {"cm", 16}, {"cm", 24}, {"cm", 32}, {"tc", 8},   {"tc", 16},
        {"tc", 24}, {"tc", 32}, {"grey", 8}, {"grey", 16}, {"grey", 24}, {"grey", 32},
    };
    for (const auto& f : formats) {
        variants.push_back({f.kind, f.depth, false, "bl", "noisy"});
        variants.push_back({f.kind, f.depth, true, "bl", "noisy"});
        variants.push_back({f.kind, f.depth, true, "bl", "flat"});
    }
    variants.push_back({"cm", 8, true, "bl", "photo"});
    // The other three orders on the common formats.
    for (const char* order : {"tl", "br", "tr"}) {
        variants.push_back({"cm", 8, false, order, "noisy"});
        variants.push_back({"tc", 24, false, order, "noisy"});
        variants.push_back({"tc", 32, false, order, "noisy"});
        variants.push_back({"tc", 32, true, order, "noisy"});
    }

    std::vector<std::string> wanted(argv + std::min(argc, 3), argv + argc);
    for (const std::string& name : wanted) {
        bool known = false;
        for (const Variant& v : variants) known = known || Name(v) == name;
        if (!known) {
            fprintf(stderr, "no variant named %s\n", name.c_str());
            return 2;
        }
    }

    for (const Variant& v : variants) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), Name(v)) == wanted.end()) continue;
        const std::string path = folder + "/" + Name(v) + ".tga";
        PacketStats stats;
        Bytes bytes = File(v, size, &stats);
        FILE* f = fopen(path.c_str(), "wb");
        if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        if (v.runLength)
            printf("%s %zu packets %zu repeated %zu pixels/packet %.2f\n", path.c_str(), bytes.size(), stats.packets,
                   stats.repeated, double(size) * size / double(stats.packets));
        else
            printf("%s %zu\n", path.c_str(), bytes.size());
    }
    return 0;
}
