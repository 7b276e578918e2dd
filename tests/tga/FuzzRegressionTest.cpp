// Replays every input the decoder's fuzz target ever found a fault with
// (fuzz/regressions/), from a regular file and through a pipe, whose pixel
// data the decoder reads before it makes the image: each must decode, or
// fail with exactly one of the program's lines and exit status 1, with no
// crash and, in the sanitizer build, no sanitizer report (which ends the
// child with another status). Outside AddressSanitizer builds each decode
// runs with its address space capped, so that an image allocated for data
// that is not there fails it even if it is never touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Child.h"
#include "common/InputFile.h"
#include "common/TgaBytes.h"
#include "tga/TGA.h"

namespace {

// An input of n bytes holds at most 128 pixels for every 2 (a repeated
// packet of one-byte pixels), so up to 64 KiB it cannot need more than
// 16 MiB of image, which the capped address space leaves room for.
constexpr size_t kMostBytesThatFitTheCap = 64 * 1024;

bool IsFailureLine(const std::string& output, size_t inputBytes) {
    static const char* const kLines[] = {
        "in.tga : Error while reading file\n", "in.tga : Error while seeking file\n",
        "TGA in.tga : Wrong format\n",
    };
    for (const char* line : kLines)
        if (output == line) return true;
    return inputBytes > kMostBytesThatFitTheCap && output == "TGA in.tga : Not enough memory\n";
}

TEST(FuzzRegression, EverySavedInputFromAFileOrAPipeDecodesOrFailsWithOneLine) {
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(BRINDLO_FUZZ_REGRESSIONS_DIR))
        if (entry.is_regular_file() && entry.path().extension() != ".md") inputs.push_back(entry.path());
    if (inputs.empty()) GTEST_SKIP() << "no saved fuzzer findings";
    const size_t addressSpace = BoundedAddressSpace();
    for (const auto& input : inputs) {
        const Bytes bytes = ReadFileBytes(input.string());
        for (InputKind kind : {InputKind::File, InputKind::Pipe}) {
            SCOPED_TRACE(input.filename().string() + ", " + KindName(kind));
            TempDir dir;
            InputFile in(dir, "in.tga", bytes, kind);
            ChildResult r = RunInChild(
                [&] {
                    if (chdir(dir.Path().c_str()) != 0) _exit(99);
                    int width = -1, height = -1;
                    CColor* image = g_TGA.Load("in.tga", width, height);
                    if (width < 0 || width > 65535 || height < 0 || height > 65535) _exit(98);
                    g_ImageMemory.ReleaseImage(image);
                },
                addressSpace);
            if (r.status == 0)
                EXPECT_EQ(r.output, "");
            else {
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(IsFailureLine(r.output, bytes.size())) << r.output;
            }
        }
    }
}

}  // namespace
