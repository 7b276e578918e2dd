// libFuzzer target over the whole decode path: header, image ID field, colour
// map, raw and run-length pixel data, pixel conversion and orientation.
//
// Each input becomes the content of a real regular file, held in memory
// (memfd) rather than on disk, and is decoded by TGA::Load through its path,
// exactly as the program opens "image2.tga": the same fopen, the same size
// query, the same checked reads and seeks.
//
// The decoder ends the process on failure. In this build the codec's calls of
// exit come here instead (see ExitToHarness.h); the harness then checks what
// a failure must look like (exit status 1, exactly one line of the program's
// formats on standard output), releases what the ended process would have
// left to the system (the colour map, the image buffer) and returns to
// libFuzzer. A decode that succeeds must print nothing, and must give the same
// image when decoded again with every new heap block filled with another byte
// (so no pixel comes from memory the decoder never wrote); small images are
// also written with TGA::Save, uncompressed and run-length, and read back, and
// must come back unchanged.
#include <sanitizer/allocator_interface.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tga/TGA.h"

namespace {

enum class Phase { Idle, Decode, RoundTrip };

Phase g_phase = Phase::Idle;
int g_fill = -1;  // the byte that fills every new block during a decode, or -1
jmp_buf g_failed;
int g_status = 0;

// Heap blocks allocated during the current decode and not yet released.
constexpr int kMaxLive = 64;
const volatile void* g_live[kMaxLive];
int g_liveCount = 0;

void OnMalloc(const volatile void* block, size_t size) {
    if (g_phase == Phase::Idle) return;
    if (g_liveCount == kMaxLive) {
        fprintf(stderr, "fuzz harness: more than %d live blocks in one decode\n", kMaxLive);
        abort();
    }
    g_live[g_liveCount++] = block;
    if (g_fill >= 0) memset(const_cast<void*>(block), g_fill, size);
}

void OnFree(const volatile void* block) {
    if (g_phase == Phase::Idle) return;
    for (int i = 0; i < g_liveCount; ++i) {
        if (g_live[i] == block) {
            g_live[i] = g_live[--g_liveCount];
            return;
        }
    }
}

// Standard output goes to this buffer so that every line can be checked.
char g_output[4096];

struct MemoryFile {
    int fd = -1;
    std::string path;
    void Create(const char* name) {
        fd = memfd_create(name, 0);
        if (fd < 0) {
            perror("memfd_create");
            abort();
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    void Fill(const uint8_t* data, size_t size) const {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) {
            perror("memfd write");
            abort();
        }
    }
};

MemoryFile g_input;
MemoryFile g_output_file;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    fprintf(stderr, "fuzz harness: %s: [%s]\n", what, detail.c_str());
    abort();
}

// The one line a failed decode of path may print.
void CheckFailureLine(const std::string& line, const std::string& path) {
    static const char* const kFileMessages[] = {"Error while opening file", "Error while reading file",
                                                "Error while seeking file", "Error while telling file",
                                                "Error while closing file"};
    static const char* const kTgaMessages[] = {"Wrong format", "Not enough memory"};
    for (const char* message : kFileMessages)
        if (line == path + " : " + message + "\n") return;
    for (const char* message : kTgaMessages)
        if (line == "TGA " + path + " : " + message + "\n") return;
    Fail("unexpected output of a failed decode", line);
}

std::string TakeOutput() {
    fflush(stdout);
    long length = ftell(stdout);
    std::string text(g_output, length > 0 ? size_t(length) : 0);
    rewind(stdout);
    return text;
}

void RoundTrip(const CColor* image, int width, int height, bool compressed) {
    g_TGA.Save(g_output_file.path.c_str(), width, height, image, compressed);
    int width2 = -1;
    int height2 = -1;
    CColor* back = g_TGA.Load(g_output_file.path.c_str(), width2, height2);
    if (width2 != width || height2 != height) Fail("round trip changed the size", std::to_string(width2));
    if (memcmp(back, image, size_t(width) * size_t(height) * sizeof(CColor)) != 0)
        Fail("round trip changed the pixels", "");
    delete[] back;
}

// Decodes the input again with new blocks filled with 0xFF (the first decode
// had them filled with 0x00): a pixel that differs was never written.
void CheckEveryPixelWritten(const CColor* image, int width, int height) {
    g_fill = 0xFF;
    int width2 = -1;
    int height2 = -1;
    CColor* again = g_TGA.Load(g_input.path.c_str(), width2, height2);
    g_fill = -1;
    if (width2 != width || height2 != height) Fail("a second decode changed the size", std::to_string(width2));
    if (memcmp(again, image, size_t(width) * size_t(height) * sizeof(CColor)) != 0)
        Fail("a pixel the decoder never wrote reached the image", "");
    delete[] again;
}

}  // namespace

// The program's globals live in the application's Globals.cpp, beside the
// display's; the fuzzer needs only these two.
CBinaryFile g_BinaryFile;
TGA g_TGA;

void BrindloFuzzExit(int status) {
    if (g_phase != Phase::Decode) {
        fflush(stdout);
        Fail("the program ended outside a decode of the input", TakeOutput());
    }
    g_status = status;
    longjmp(g_failed, 1);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_input.Create("image2.tga");
    g_output_file.Create("test.tga");
    FILE* out = fmemopen(g_output, sizeof g_output, "w");
    if (out == nullptr || setvbuf(out, nullptr, _IONBF, 0) != 0) abort();
    stdout = out;
    if (__sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) == 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_input.Fill(data, size);
    const std::string& path = g_input.path;
    g_liveCount = 0;
    static int width;
    static int height;
    static CColor* image;
    image = nullptr;
    g_phase = Phase::Decode;
    g_fill = 0x00;
    if (setjmp(g_failed) != 0) {
        g_phase = Phase::Idle;
        g_fill = -1;
        if (g_status != 1) Fail("exit status other than 1", std::to_string(g_status));
        CheckFailureLine(TakeOutput(), path);
        // What the ended process would have left behind: only array-new'd
        // pixel arrays (the colour map and the image buffer) are still live,
        // since a failure closes the file and its handle first.
        while (g_liveCount > 0) ::operator delete[](const_cast<void*>(g_live[--g_liveCount]));
        return 0;
    }
    image = g_TGA.Load(path.c_str(), width, height);
    g_fill = -1;
    g_phase = Phase::RoundTrip;
    std::string output = TakeOutput();
    if (!output.empty()) Fail("a successful decode printed", output);
    if (width < 0 || width > 65535 || height < 0 || height > 65535)
        Fail("size out of range", std::to_string(width) + "x" + std::to_string(height));
    if (uint64_t(width) * uint64_t(height) <= (uint64_t(1) << 22)) CheckEveryPixelWritten(image, width, height);
    if (uint64_t(width) * uint64_t(height) <= 65536) {
        RoundTrip(image, width, height, false);
        RoundTrip(image, width, height, true);
    }
    delete[] image;
    g_phase = Phase::Idle;
    return 0;
}
