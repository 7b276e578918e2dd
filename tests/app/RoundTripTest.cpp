// The program's round trip, run as the real built binary in a fresh directory:
// "image2.tga" is decoded, written to "test.tga" as an uncompressed 32-bit
// TGA and read back.
//
// The display follows the round trip. So that these tests need no window, the
// program runs with a video driver SDL does not know: a valid run then ends
// at the display's start, after "test.tga" is complete. The tests of valid
// runs therefore check the file, not the exit status or the output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Child.h"
#include "common/TgaBytes.h"
#include "tga/TGA.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = BRINDLO_PROGRAM;
const std::string kNoDisplay = "SDL_VIDEODRIVER=brindlo-no-such-driver";

// An uncompressed file of the given size whose pixel bytes are all distinct
// enough to show any reordering.
Bytes Image(uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor) {
    HeaderFields f;
    f.width = width;
    f.height = height;
    f.pixelDepth = depth;
    f.descriptor = descriptor;
    Bytes data(size_t(width) * height * (depth / 8));
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 256);
    return Concat({HeaderBytes(f), data});
}

// What the round trip must leave: the fixed header, then the decoded image's
// rows from the bottom one up, each pixel blue, green, red, alpha.
Bytes ExpectedTestTga(const std::string& input) {
    int width = 0, height = 0;
    CColor* image = g_TGA.Load(input.c_str(), width, height);
    HeaderFields f;
    f.imageType = 2;
    f.width = uint16_t(width);
    f.height = uint16_t(height);
    f.pixelDepth = 32;
    f.descriptor = 8;
    Bytes out = HeaderBytes(f);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            CColor c = image[size_t(x) + size_t(y) * size_t(width)];
            out.insert(out.end(), {c.b, c.g, c.r, c.a});
        }
    g_ImageMemory.ReleaseImage(image);
    return out;
}

TEST(RoundTrip, LeavesTheUncompressed32BitFormOfTheInput) {
    HeaderFields runLength;  // 24-bit run-length, top row first, right to left
    runLength.imageType = 10;
    runLength.width = 3;
    runLength.height = 2;
    runLength.pixelDepth = 24;
    runLength.descriptor = 0x30;
    HeaderFields mapped;  // colour-mapped, 32-bit entries with alpha 0 among them
    mapped.imageType = 1;
    mapped.colorMapType = 1;
    mapped.colorMapLength = 2;
    mapped.colorMapEntrySize = 32;
    mapped.width = 2;
    mapped.height = 2;
    mapped.pixelDepth = 8;
    mapped.descriptor = 0x00;
    struct Case {
        const char* name;
        Bytes input;
    } cases[] = {
        {"32-bit, bottom row first", Image(5, 3, 32, 0x08)},
        {"24-bit gets alpha 255", Image(4, 4, 24, 0x20)},
        {"24-bit run-length, mirrored", Concat({HeaderBytes(runLength),
                                                 {0x82, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12}})},
        {"colour-mapped", Concat({HeaderBytes(mapped), {1, 2, 3, 0, 5, 6, 7, 200}, {0, 1, 1, 0}})},
        {"no columns", Image(0, 9, 32, 0x28)},
        {"no rows", Image(300, 0, 32, 0x28)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string input = dir.Write("image2.tga", c.input);
        dir.Write("test.tga", Bytes(5000, 0xEE));  // replaced, not appended to
        RunProgram(kProgram, dir.Path(), kNoDisplay);
        EXPECT_EQ(ReadFileBytes(dir.File("test.tga")), ExpectedTestTga(input));
    }
}

TEST(RoundTrip, FailuresPrintOneLineAndExitWithStatus1) {
    Bytes truncated = Image(4, 4, 32, 0x28);
    truncated.pop_back();
    struct Case {
        const char* name;
        Bytes input;
        long sizeLimit;  // the largest file the program may write (ulimit -f); 0: none
        const char* line;
    } cases[] = {
        // test.tga is 18 + 64 * 64 * 4 bytes, more than the stream's buffer: a write fails.
        {"disk full, 64x64", Image(64, 64, 32, 0x28), (18 + 64 * 64 * 4) / 2, "test.tga : Error while writing file\n"},
        // 22 bytes, within the buffer: they only reach the file at the close.
        {"disk full, 1x1", Image(1, 1, 32, 0x28), 18 + 4 - 1, "test.tga : Error while closing file\n"},
        {"input refused", Bytes{0, 0, 0}, 0, "TGA image2.tga : Wrong format\n"},  // image type 0
        {"input truncated", truncated, 0, "image2.tga : Error while reading file\n"},
    };
    const Bytes earlier = Image(3, 1, 32, 0x28);  // a test.tga from an earlier run
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.Write("image2.tga", c.input);
        if (c.sizeLimit != 0) dir.Write("test.tga", earlier);
        // SIGXFSZ is not ignored for the program: it ignores it itself, or the
        // signal kills it at the first write past the limit.
        ChildResult r = RunProgram(kProgram, dir.Path(), kNoDisplay, [&] {
            if (c.sizeLimit != 0) LimitFileSize(c.sizeLimit);
        });
        EXPECT_EQ(r.output, c.line);
        EXPECT_EQ(r.status, 1);
        if (c.sizeLimit != 0) {
            // A failed write leaves the earlier file as it was, and nothing beside it.
            EXPECT_EQ(ReadFileBytes(dir.File("test.tga")), earlier);
            EXPECT_EQ(dir.Names(), (std::vector<std::string>{"image2.tga", "test.tga"}));
        } else {
            // A failed decode of the input writes nothing.
            EXPECT_EQ(dir.Names(), std::vector<std::string>{"image2.tga"});
        }
    }
}

TEST(RoundTrip, ALinkOrAPipeNamedTestTgaIsReplacedByAFile) {
    struct Case {
        const char* name;
        bool link;  // else a named pipe
    } cases[] = {{"symbolic link", true}, {"named pipe", false}};
    const Bytes target = Image(2, 3, 24, 0x20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string input = dir.Write("image2.tga", Image(4, 2, 32, 0x28));
        dir.Write("target.tga", target);
        std::string output = dir.File("test.tga");
        if (c.link) {
            ASSERT_EQ(symlink("target.tga", output.c_str()), 0);
        } else {
            ASSERT_EQ(mkfifo(output.c_str(), 0644), 0);
        }
        // Opening a pipe that nobody reads would wait for ever: timeout ends that.
        RunProgram(kProgram, dir.Path(), kNoDisplay + " timeout 20");
        struct stat info;
        ASSERT_EQ(lstat(output.c_str(), &info), 0);
        ASSERT_TRUE(S_ISREG(info.st_mode));  // else reading it could wait for a writer
        EXPECT_EQ(ReadFileBytes(output), ExpectedTestTga(input));
        EXPECT_EQ(ReadFileBytes(dir.File("target.tga")), target);
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"image2.tga", "target.tga", "test.tga"}));
    }
}

TEST(RoundTrip, ADirectoryThatCannotBeWrittenStopsAtTheOpen) {
    // Root may write anywhere, so the program runs as "nobody" there. Both
    // directories must be reachable for that user: a copy of the program in
    // one, the input in the other, which nobody may write to.
    TempDir bin;
    std::string program = bin.File("brindlo");
    fs::copy_file(kProgram, program);
    ASSERT_EQ(chmod(bin.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    // RunProgram runs "env <environment> <program>": the setpriv command
    // is placed in front of the program as the command that env starts.
    std::string environment = kNoDisplay;
    if (geteuid() == 0) {
        if (system("setpriv --reuid=nobody --regid=nogroup --clear-groups true") != 0)
            GTEST_SKIP() << "cannot run as nobody";
        environment += " setpriv --reuid=nobody --regid=nogroup --clear-groups";
    }
    // No new file can be made there, so a test.tga that the user may write
    // is written in place.
    for (bool writableOutput : {false, true}) {
        SCOPED_TRACE(writableOutput ? "test.tga the user may write" : "no test.tga");
        TempDir work;
        std::string input = work.Write("image2.tga", Image(2, 2, 32, 0x28));
        ASSERT_EQ(chmod(input.c_str(), 0644), 0);
        if (writableOutput) {
            ASSERT_EQ(chmod(work.Write("test.tga", Bytes(100, 0xEE)).c_str(), 0666), 0);
        }
        ASSERT_EQ(chmod(work.Path().c_str(), 0555), 0);
        ChildResult r = RunProgram(program, work.Path(), environment);
        if (writableOutput) {
            EXPECT_EQ(ReadFileBytes(work.File("test.tga")), ExpectedTestTga(input));
        } else {
            EXPECT_EQ(r.output, "test.tga : Error while opening file\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(fs::exists(work.File("test.tga")));
        }
    }
}

}  // namespace
