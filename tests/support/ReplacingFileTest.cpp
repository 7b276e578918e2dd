// The new file that has a name from the start: made as "test.tga.XXXXXX.tmp"
// beside the old file, renamed over it at the close, removed after a failure.
// Linux makes an unnamed file where it can; ReplacingFileParts::ForceNamed takes
// the named path all the same, so these tests run wherever the suite runs.
#include "support/ReplacingFile.h"

#include <gtest/gtest.h>

#include "common/Child.h"
#include "common/TgaBytes.h"
#include "support/BinaryFile.h"
#include "support/ReplacingFileParts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

// New files are named from the start while one of these lives.
struct NamedOnly {
    NamedOnly() { ReplacingFileParts::ForceNamed(true); }
    ~NamedOnly() { ReplacingFileParts::ForceNamed(false); }
    NamedOnly(const NamedOnly&) = delete;
    NamedOnly& operator=(const NamedOnly&) = delete;
};

// Larger than a stream's buffer, so that writes reach the file before the close.
const Bytes kNewBytes(size_t(1) << 16, 0x5A);

TEST(ReplacingFile, ANamedNewFileTakesTheNameAtTheClose) {
    NamedOnly named;
    TempDir dir;
    const Bytes old{1, 2, 3};
    std::string path = dir.Write("test.tga", old);
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    mode_t saved = umask(022);
    CBinaryFile::Handle* h = g_BinaryFile.Open(path.c_str(), "wb");
    umask(saved);
    g_BinaryFile.Write(h, kNewBytes.data(), kNewBytes.size());

    std::vector<std::string> names = dir.Names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "test.tga");
    EXPECT_TRUE(std::regex_match(names[1], std::regex("test\\.tga\\.[A-Za-z0-9]{6}\\.tmp"))) << names[1];
    EXPECT_EQ(ReadFileBytes(path), old);

    g_BinaryFile.Close(h);
    EXPECT_EQ(ReadFileBytes(path), kNewBytes);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"test.tga"});
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_NE(after.st_ino, before.st_ino);
}

// Each failure in a child: the line it prints, the earlier file whole where it
// was, and no new file left in the folder.
TEST(ReplacingFile, ANamedNewFileIsRemovedAfterAFailure) {
    const Bytes old(3000, 0xEE);
    struct Case {
        const char* name;
        long sizeLimit;       // 0: none
        const char* earlier;  // where the earlier file is afterwards
        std::function<void(CBinaryFile::Handle*)> body;
        const char* line;
    } cases[] = {
        {"a write past the size limit", 20000, "test.tga",
         [](CBinaryFile::Handle* h) { g_BinaryFile.Write(h, kNewBytes.data(), kNewBytes.size()); },
         "test.tga : Error while writing file\n"},
        // The bytes fit in the stream's buffer and only meet the limit when it is flushed.
        {"buffered bytes past the size limit", 100, "test.tga",
         [](CBinaryFile::Handle* h) {
             g_BinaryFile.Write(h, kNewBytes.data(), 200);
             g_BinaryFile.Close(h);
         },
         "test.tga : Error while closing file\n"},
        // A file cannot be renamed over a folder: the rename at the close fails.
        {"the name taken by a folder while writing", 0, "test.tga/kept",
         [](CBinaryFile::Handle* h) {
             g_BinaryFile.Write(h, kNewBytes.data(), kNewBytes.size());
             if (rename("test.tga", "kept") != 0 || mkdir("test.tga", 0755) != 0 ||
                 rename("kept", "test.tga/kept") != 0)
                 _exit(97);
             g_BinaryFile.Close(h);
         },
         "test.tga : Error while closing file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.Write("test.tga", old);
        ChildResult r = RunInChild([&] {
            if (chdir(dir.Path().c_str()) != 0) _exit(99);
            if (c.sizeLimit != 0) LimitFileSizeIgnoringSignal(c.sizeLimit);
            ReplacingFileParts::ForceNamed(true);
            CBinaryFile::Handle* h = g_BinaryFile.Open("test.tga", "wb");
            printf("%zu names\n", dir.Names().size());  // the new file's among them
            c.body(h);
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, std::string("2 names\n") + c.line);
        EXPECT_EQ(ReadFileBytes(dir.File(c.earlier)), old);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"test.tga"});
    }
}

}  // namespace
