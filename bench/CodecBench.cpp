// Decode and write benchmarks, side by side with their yardsticks.
//
// Decode, for every file of the corpus folder: our TGA::Load, stb_image's
// stbi_load (4 channels) and, once, the copy bound: the same number of output
// bytes (width x height x 4) copied into a fresh buffer, with the default
// 4 KiB pages and with huge pages. Every decode frees its result inside the
// timed loop, as a fresh allocation is part of what a decoder costs.
// Whether stb_image's pixels agree with ours is checked once per file and put
// into the benchmark's label ("stb=ok", "stb=differs", "stb=refuses").
//
// Write: TGA::Save (uncompressed) against one bulk fwrite of the same bytes
// and against stbi_write_tga without run-length coding.
//
// Usage: brindlo_bench --corpus=FOLDER --scratch=FOLDER [--crc-out=FILE]
//        [benchmark options]
// --crc-out writes "name crc32" lines of our decoded pixels in RGBA order, so
// that other peers (Pillow) can be checked against the same result.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "support/ImageMemory.h"
#include "tga/TGA.h"

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

std::string Basename(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.rfind(".tga"));
}

// Our pixels in RGBA byte order, as stb_image and Pillow give them.
std::vector<uint8_t> OursRgba(const std::string& path, int& width, int& height) {
    CColor* image = g_TGA.Load(path.c_str(), width, height);
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        rgba[4 * i] = image[i].r;
        rgba[4 * i + 1] = image[i].g;
        rgba[4 * i + 2] = image[i].b;
        rgba[4 * i + 3] = image[i].a;
    }
    g_ImageMemory.ReleaseImage(image);
    g_ImageMemory.Trim();
    return rgba;
}

std::string StbVerdict(const std::string& path, const std::vector<uint8_t>& ours) {
    int w, h, n;
    uint8_t* stb = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (stb == nullptr) return "stb=refuses";
    bool same = size_t(w) * h * 4 == ours.size() && memcmp(stb, ours.data(), ours.size()) == 0;
    stbi_image_free(stb);
    return same ? "stb=ok" : "stb=differs";
}

void DecodeOurs(benchmark::State& state, std::string path, std::string label) {
    for (auto _ : state) {
        int width, height;
        CColor* image = g_TGA.Load(path.c_str(), width, height);
        benchmark::DoNotOptimize(image);
        g_ImageMemory.ReleaseImage(image);
        // The program's first decode gets fresh memory: give back what the
        // allocator keeps for reuse, so that every iteration starts cold.
        state.PauseTiming();
        g_ImageMemory.Trim();
        state.ResumeTiming();
    }
    state.SetLabel(label);
}

// The round trip's second decode: memory freed just before is reused.
void DecodeOursWarm(benchmark::State& state, std::string path, std::string label) {
    for (auto _ : state) {
        int width, height;
        CColor* image = g_TGA.Load(path.c_str(), width, height);
        benchmark::DoNotOptimize(image);
        g_ImageMemory.ReleaseImage(image);
    }
    g_ImageMemory.Trim();
    state.SetLabel(label);
}

void DecodeStb(benchmark::State& state, std::string path, std::string label) {
    for (auto _ : state) {
        int w, h, n;
        uint8_t* pixels = stbi_load(path.c_str(), &w, &h, &n, 4);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetLabel(label);
}

// A fresh anonymous mapping, on huge pages when asked (2 MiB aligned and
// advised), filled by one memcpy, then unmapped.
void CopyBound(benchmark::State& state, bool huge) {
    const size_t bytes = size_t(state.range(0));
    std::vector<uint8_t> source(bytes, 0x5A);
    for (auto _ : state) {
        size_t mapped = bytes + kHugePage;
        void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        uint8_t* p = static_cast<uint8_t*>(base);
        if (huge) {
            p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1));
            madvise(p, bytes, MADV_HUGEPAGE);
        } else {
            madvise(p, bytes, MADV_NOHUGEPAGE);
        }
        memcpy(p, source.data(), bytes);
        benchmark::DoNotOptimize(p);
        munmap(base, mapped);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

struct WriteInput {
    int width = 0;
    int height = 0;
    CColor* pixels = nullptr;
    std::vector<uint8_t> rgba;
};

WriteInput& Input() {
    static WriteInput input;
    return input;
}

void WriteOurs(benchmark::State& state, std::string out) {
    const WriteInput& in = Input();
    for (auto _ : state) g_TGA.Save(out.c_str(), in.width, in.height, in.pixels, false);
    state.SetBytesProcessed(int64_t(state.iterations()) * in.width * in.height * 4);
}

// The floor for writing the same file: its 18-byte header and every pixel
// in one call each, rows already in file order.
void WriteFwrite(benchmark::State& state, std::string out) {
    const WriteInput& in = Input();
    std::vector<CColor> bottomUp(size_t(in.width) * in.height);
    for (int y = 0; y < in.height; ++y)
        memcpy(&bottomUp[size_t(in.height - 1 - y) * in.width], in.pixels + size_t(y) * in.width,
               size_t(in.width) * 4);
    uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          uint8_t(in.width), uint8_t(in.width >> 8), uint8_t(in.height),
                          uint8_t(in.height >> 8), 32, 8};
    for (auto _ : state) {
        FILE* f = fopen(out.c_str(), "wb");
        fwrite(header, 1, sizeof header, f);
        fwrite(bottomUp.data(), 4, bottomUp.size(), f);
        fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in.width * in.height * 4);
}

void WriteStb(benchmark::State& state, std::string out) {
    const WriteInput& in = Input();
    stbi_write_tga_with_rle = 0;
    for (auto _ : state) stbi_write_tga(out.c_str(), in.width, in.height, 4, in.rgba.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * in.width * in.height * 4);
}

std::vector<std::string> CorpusFiles(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0) files.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Option(int& argc, char** argv, const char* name) {
    std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            std::string value = argv[i] + prefix.size();
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            return value;
        }
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string corpus = Option(argc, argv, "corpus");
    const std::string scratch = Option(argc, argv, "scratch");
    const std::string crcOut = Option(argc, argv, "crc-out");
    benchmark::Initialize(&argc, argv);
    if (corpus.empty() || scratch.empty()) {
        fprintf(stderr, "usage: %s --corpus=FOLDER --scratch=FOLDER [--crc-out=FILE]\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> files = CorpusFiles(corpus);
    FILE* crcs = crcOut.empty() ? nullptr : fopen(crcOut.c_str(), "w");

    size_t outputBytes = 0;
    for (const std::string& path : files) {
        int width, height;
        std::vector<uint8_t> ours = OursRgba(path, width, height);
        outputBytes = std::max(outputBytes, ours.size());
        std::string label = StbVerdict(path, ours);
        if (crcs) fprintf(crcs, "%s %lu\n", Basename(path).c_str(), crc32(0, ours.data(), uInt(ours.size())));
        const std::string name = Basename(path);
        benchmark::RegisterBenchmark(("decode/ours/" + name).c_str(), DecodeOurs, path, label)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode/stb/" + name).c_str(), DecodeStb, path, label)->Unit(benchmark::kMillisecond);
        // The warm decode: uncompressed data, the same everywhere the format is,
        // and the photo's short packets: the decode's own cost, without page faults.
        if (name == "tc32-raw-bl-noisy" || name == "cm8-rle-bl-photo")
            benchmark::RegisterBenchmark(("decode/ours-reused/" + name).c_str(), DecodeOursWarm, path, label)
                ->Unit(benchmark::kMillisecond);
    }
    if (crcs) fclose(crcs);
    benchmark::RegisterBenchmark("copy/4k", CopyBound, false)->Arg(int64_t(outputBytes))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("copy/huge", CopyBound, true)->Arg(int64_t(outputBytes))->Unit(benchmark::kMillisecond);

    // The write benchmarks take the noisy 32-bit image, so that alpha varies too.
    for (const std::string& path : files) {
        if (Basename(path) != "tc32-raw-bl-noisy") continue;
        WriteInput& in = Input();
        in.pixels = g_TGA.Load(path.c_str(), in.width, in.height);
        in.rgba = OursRgba(path, in.width, in.height);
        const std::string out = scratch + "/written.tga";
        benchmark::RegisterBenchmark("write/ours", WriteOurs, out)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("write/fwrite", WriteFwrite, out)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("write/stb", WriteStb, out)->Unit(benchmark::kMillisecond);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
