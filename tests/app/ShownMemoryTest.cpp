// What the running program holds while its window shows an image: the
// window's framebuffer and the renderer's copies, not the decoded image too.
// The real program runs on SDL's "dummy" video driver, which has no display
// and draws through SDL's software renderer into memory, so the window's
// memory is the program's own and nothing else runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "common/Child.h"
#include "common/TgaBytes.h"

namespace {

// User and system clock ticks the process has used, or -1.
long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
    long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

TEST(ShownMemory, TheDecodedImageIsReturnedOnceTheWindowHoldsIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed blocks in its quarantine";
#endif
    // 4096 x 4096: 64 MiB of pixels, far more than the rest of the program.
    const uint16_t side = 4096;
    const long imageKb = long(side) * side * 4 / 1024;
    TempDir dir;
    Bytes pixels(size_t(side) * side * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 4096);
    dir.Write("image2.tga", Concat({HeaderBytes(Fields(2, 32, side, side, 0x28)), pixels}));
    pixels = Bytes();

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.Path().c_str()) != 0) _exit(99);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        execl(BRINDLO_PROGRAM, BRINDLO_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Shown once the program stops using the processor: its loop then only
    // polls and waits.
    long ticks = -2;
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        long now = CpuTicks(pid);
        if (now == ticks || now < 0) break;
        ticks = now;
    }
    long shownKb = StatusKb(pid, "VmRSS");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_GT(shownKb, 0);
    // The framebuffer array, the software renderer's texture and the window's
    // surface: three images' worth. A fourth would be the decoded image, or
    // its pages kept for a next image that never comes.
    EXPECT_LT(shownKb, 4 * imageKb) << "resident while shown, KiB";
}

}  // namespace
