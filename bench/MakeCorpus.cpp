// Writes the benchmark corpus: one 4096 x 4096 TGA file per variant, covering
// every image type (colour-mapped, true colour, grey; raw and run-length),
// every pixel depth, every row and pixel order, and two kinds of content: a
// noisy image (random pixel values, so run-length data is almost all raw
// packets) and one with flat areas (long runs of one value, so almost all
// repeated packets of 128 pixels).
//
// Usage: brindlo_make_corpus FOLDER [SIZE]
// Prints one line per file written. The files are reproducible: the random
// values come from a fixed-seed generator.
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
    bool flat;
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
            if (v.flat) {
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

// Greedy run-length coding: repeated packets for runs of two or more equal
// pixels, raw packets for the rest, up to 128 pixels each; packets cross row
// ends freely.
Bytes RunLength(const Bytes& pixels, int bytes) {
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
        out.insert(out.end(), pixels.begin() + start * bytes, pixels.begin() + (start + n) * bytes);
    }
    return out;
}

Bytes File(const Variant& v, int size) {
    const int bytes = v.depth / 8;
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
    if (mapped) {
        Random random{12345};
        for (unsigned i = 0; i < MapLength(v.depth); ++i) {
            uint64_t c = random.Next();
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
            out.push_back(uint8_t(c >> 16));
        }
    }
    Bytes pixels = Pixels(v, size, bytes);
    if (v.runLength) pixels = RunLength(pixels, bytes);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::string Name(const Variant& v) {
    return std::string(v.kind) + std::to_string(v.depth) + (v.runLength ? "-rle-" : "-raw-") + v.order +
           (v.flat ? "-flat" : "-noisy");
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
        variants.push_back({f.kind, f.depth, false, "bl", false});
        variants.push_back({f.kind, f.depth, true, "bl", false});
        variants.push_back({f.kind, f.depth, true, "bl", true});
    }
    // The other three orders on the common formats.
    for (const char* order : {"tl", "br", "tr"}) {
        variants.push_back({"cm", 8, false, order, false});
        variants.push_back({"tc", 24, false, order, false});
        variants.push_back({"tc", 32, false, order, false});
        variants.push_back({"tc", 32, true, order, false});
    }

    for (const Variant& v : variants) {
        const std::string path = folder + "/" + Name(v) + ".tga";
        Bytes bytes = File(v, size);
        FILE* f = fopen(path.c_str(), "wb");
        if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        printf("%s %zu\n", path.c_str(), bytes.size());
    }
    return 0;
}
