// Replays every input the decoder's fuzz target ever found a fault with
// (fuzz/regressions/): each must now decode, or fail with exactly one of the
// program's lines and exit status 1, with no crash and, in the sanitizer
// build, no sanitizer report (which ends the child with another status).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Child.h"
#include "common/TgaBytes.h"
#include "tga/TGA.h"

namespace {

bool IsFailureLine(const std::string& output) {
    static const char* const kLines[] = {
        "in.tga : Error while reading file\n", "in.tga : Error while seeking file\n",
        "TGA in.tga : Wrong format\n",         "TGA in.tga : Not enough memory\n",
    };
    for (const char* line : kLines)
        if (output == line) return true;
    return false;
}

TEST(FuzzRegression, EverySavedInputDecodesOrFailsWithOneLine) {
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(BRINDLO_FUZZ_REGRESSIONS_DIR))
        if (entry.is_regular_file() && entry.path().extension() != ".md") inputs.push_back(entry.path());
    if (inputs.empty()) GTEST_SKIP() << "no saved fuzzer findings";
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        TempDir dir;
        dir.Write("in.tga", ReadFileBytes(input.string()));
        ChildResult r = RunInChild([&] {
            if (chdir(dir.Path().c_str()) != 0) _exit(99);
            int width = -1, height = -1;
            CColor* image = g_TGA.Load("in.tga", width, height);
            if (width < 0 || width > 65535 || height < 0 || height > 65535) _exit(98);
            delete[] image;
        });
        if (r.status == 0)
            EXPECT_EQ(r.output, "");
        else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(IsFailureLine(r.output)) << r.output;
        }
    }
}

}  // namespace
