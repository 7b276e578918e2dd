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
// must come back unchanged. Inputs of up to 64 KiB are decoded from a pipe
// too, which must give the same outcome unless a field had to be skipped.
#include <sanitizer/allocator_interface.h>
#include <fcntl.h>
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

// Inputs up to this size are also decoded from a pipe (its default capacity,
// so that the whole input can be written before the decode starts).
constexpr size_t kPipeBytes = 65536;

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

// The round trip's file. The writer replaces a file by renaming a new one
// over it, as it does "test.tga", so this is a name in a folder of the
// harness's own (in memory where /dev/shm is there), not a memfd's
// /proc/self/fd name: that is a symbolic link, which the writer would
// replace rather than write through.
struct OutputFile {
    std::string folder;
    std::string path;
    void Create() {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string pattern = std::string(base) + "/tga-fuzz-XXXXXX";
            if (mkdtemp(&pattern[0]) == nullptr) continue;
            folder = pattern;
            path = folder + "/test.tga";
            return;
        }
        perror("mkdtemp");
        abort();
    }
    void Remove() const {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
};

OutputFile g_outputFile;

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

// How one decode ended: an image, or the one line of a failure.
struct Outcome {
    bool ok = false;
    std::string line;
    CColor* image = nullptr;
    int width = -1;
    int height = -1;
    size_t Bytes() const { return size_t(width) * size_t(height) * sizeof(CColor); }
};

// Decodes path with every new heap block filled with the byte fill.
Outcome Decode(const std::string& path, int fill) {
    static Outcome outcome;  // static: it must survive the jump back
    outcome = Outcome();
    g_liveCount = 0;
    g_fill = fill;
    g_phase = Phase::Decode;
    if (setjmp(g_failed) != 0) {
        g_phase = Phase::Idle;
        g_fill = -1;
        if (g_status != 1) Fail("exit status other than 1", std::to_string(g_status));
        outcome.line = TakeOutput();
        CheckFailureLine(outcome.line, path);
        // What the ended process would have left behind: only pixel arrays
        // (the colour map, a pipe's data, the image buffer, all from operator
        // new[] in this build) are still live, since a failure closes the
        // file and its handle first.
        while (g_liveCount > 0) ::operator delete[](const_cast<void*>(g_live[--g_liveCount]));
        return outcome;
    }
    outcome.image = g_TGA.Load(path.c_str(), outcome.width, outcome.height);
    g_phase = Phase::Idle;
    g_fill = -1;
    outcome.ok = true;
    outcome.line = TakeOutput();
    if (!outcome.line.empty()) Fail("a successful decode printed", outcome.line);
    if (outcome.width < 0 || outcome.width > 65535 || outcome.height < 0 || outcome.height > 65535)
        Fail("size out of range", std::to_string(outcome.width) + "x" + std::to_string(outcome.height));
    return outcome;
}

bool SameImage(const Outcome& a, const Outcome& b) {
    return a.width == b.width && a.height == b.height && memcmp(a.image, b.image, a.Bytes()) == 0;
}

void RoundTrip(const Outcome& decoded, bool compressed) {
    g_phase = Phase::RoundTrip;
    g_TGA.Save(g_outputFile.path.c_str(), decoded.width, decoded.height, decoded.image, compressed);
    Outcome back;
    back.image = g_TGA.Load(g_outputFile.path.c_str(), back.width, back.height);
    g_phase = Phase::Idle;
    if (!SameImage(back, decoded)) Fail("the round trip changed the image", compressed ? "run-length" : "plain");
    g_ImageMemory.ReleaseImage(back.image);
}

// A pipe has no size and cannot seek: the decoder reads it as far as it
// needs. It must give what the regular file gave, unless it had a field to
// skip, which fails as a seek.
void CheckPipe(const uint8_t* data, size_t size, const Outcome& fromFile) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) abort();
    if (write(fds[1], data, size) != ssize_t(size)) abort();  // fits: size <= kPipeBytes
    close(fds[1]);
    std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    Outcome piped = Decode(path, 0x00);
    close(fds[0]);
    if (piped.line == path + " : Error while seeking file\n") return;
    if (piped.ok != fromFile.ok) Fail("a pipe and a file decode differently", piped.line + "|" + fromFile.line);
    if (piped.ok) {
        if (!SameImage(piped, fromFile)) Fail("a pipe and a file give different images", "");
        g_ImageMemory.ReleaseImage(piped.image);
        return;
    }
    std::string expected = fromFile.line;
    expected.replace(expected.find(g_input.path), g_input.path.size(), path);
    if (piped.line != expected) Fail("a pipe and a file fail differently", piped.line + "|" + fromFile.line);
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
    g_outputFile.Create();
    atexit([] { g_outputFile.Remove(); });
    FILE* out = fmemopen(g_output, sizeof g_output, "w");
    if (out == nullptr || setvbuf(out, nullptr, _IONBF, 0) != 0) abort();
    stdout = out;
    if (__sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) == 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_input.Fill(data, size);
    Outcome decoded = Decode(g_input.path, 0x00);
    if (decoded.ok) {
        // Again with new blocks filled with 0xFF: a pixel that differs was
        // never written by the decoder.
        uint64_t pixels = uint64_t(decoded.width) * uint64_t(decoded.height);
        if (pixels <= (uint64_t(1) << 22)) {
            Outcome again = Decode(g_input.path, 0xFF);
            if (!again.ok || !SameImage(again, decoded)) Fail("a pixel the decoder never wrote reached the image", "");
            g_ImageMemory.ReleaseImage(again.image);
        }
        if (pixels <= 65536) {
            RoundTrip(decoded, false);
            RoundTrip(decoded, true);
        }
    }
    if (size <= kPipeBytes) CheckPipe(data, size, decoded);
    g_ImageMemory.ReleaseImage(decoded.image);
    return 0;
}
