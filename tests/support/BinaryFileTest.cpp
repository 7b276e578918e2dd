#include "support/BinaryFile.h"

#include <gtest/gtest.h>

#include "common/Child.h"
#include "common/TgaBytes.h"

#include <unistd.h>

#include <functional>

namespace {

TEST(BinaryFile, TypedReadsTakeTheBytesAsTheyLieInTheFile) {
    TempDir dir;
    std::string path = dir.Write("values.bin", {0x02, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F});
    CBinaryFile::Handle* h = g_BinaryFile.Open(path.c_str(), "rb");
    EXPECT_EQ(g_BinaryFile.Tell(h), 0);
    EXPECT_EQ(g_BinaryFile.ReadUInt16(h), 258);
    EXPECT_EQ(g_BinaryFile.ReadUInt8(h), 255);
    EXPECT_EQ(g_BinaryFile.ReadInt8(h), -1);
    EXPECT_EQ(g_BinaryFile.ReadFloat(h), 1.0f);
    EXPECT_EQ(g_BinaryFile.Read(h, nullptr, 0), 0u);  // a read that ends exactly at the end
    g_BinaryFile.Close(h);
}

TEST(BinaryFile, TypedWritesRoundTripEveryWidth) {
    TempDir dir;
    std::string path = dir.File("values.bin");
    CBinaryFile::Handle* h = g_BinaryFile.Open(path.c_str(), "wb");
    g_BinaryFile.WriteUInt16(h, 258);
    g_BinaryFile.WriteUInt8(h, 0xAB);
    g_BinaryFile.WriteInt8(h, -2);
    g_BinaryFile.WriteInt16(h, -3);
    g_BinaryFile.WriteUInt32(h, 0xDEADBEEF);
    g_BinaryFile.WriteInt32(h, -4);
    g_BinaryFile.WriteUInt64(h, 0x0123456789ABCDEFull);
    g_BinaryFile.WriteInt64(h, -5);
    g_BinaryFile.WriteFloat(h, 1.5f);
    g_BinaryFile.WriteDouble(h, -2.25);
    EXPECT_EQ(g_BinaryFile.Write(h, nullptr, 0), 0u);
    g_BinaryFile.Close(h);

    Bytes bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 2u + 1 + 1 + 2 + 4 + 4 + 8 + 8 + 4 + 8);
    EXPECT_EQ(bytes[0], 0x02);  // least significant byte first
    EXPECT_EQ(bytes[1], 0x01);

    h = g_BinaryFile.Open(path.c_str(), "rb");
    EXPECT_EQ(g_BinaryFile.ReadUInt16(h), 258);
    EXPECT_EQ(g_BinaryFile.ReadUInt8(h), 0xAB);
    EXPECT_EQ(g_BinaryFile.ReadInt8(h), -2);
    EXPECT_EQ(g_BinaryFile.ReadInt16(h), -3);
    EXPECT_EQ(g_BinaryFile.ReadUInt32(h), 0xDEADBEEFu);
    EXPECT_EQ(g_BinaryFile.ReadInt32(h), -4);
    EXPECT_EQ(g_BinaryFile.ReadUInt64(h), 0x0123456789ABCDEFull);
    EXPECT_EQ(g_BinaryFile.ReadInt64(h), -5);
    EXPECT_EQ(g_BinaryFile.ReadFloat(h), 1.5f);
    EXPECT_EQ(g_BinaryFile.ReadDouble(h), -2.25);
    EXPECT_EQ(g_BinaryFile.Tell(h), long(bytes.size()));
    g_BinaryFile.Close(h);
}

TEST(BinaryFile, EachFailureIsOneLineWithThePathAsGiven) {
    TempDir dir;
    dir.Write("three.bin", {1, 2, 3});
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* line;
    } cases[] = {
        {"missing file", [] { g_BinaryFile.Open("no-such-file.bin", "rb"); },
         "no-such-file.bin : Error while opening file\n"},
        {"read past the end",
         [] {
             CBinaryFile::Handle* h = g_BinaryFile.Open("three.bin", "rb");
             uint8_t buffer[4];
             g_BinaryFile.Read(h, buffer, 4);
         },
         "three.bin : Error while reading file\n"},
        {"typed read past the end",
         [] {
             CBinaryFile::Handle* h = g_BinaryFile.Open("three.bin", "rb");
             g_BinaryFile.ReadUInt16(h);
             g_BinaryFile.ReadUInt16(h);
         },
         "three.bin : Error while reading file\n"},
        {"seek before the start",
         [] { g_BinaryFile.Seek(g_BinaryFile.Open("three.bin", "rb"), -1, SEEK_SET); },
         "three.bin : Error while seeking file\n"},
        {"write to a read-only stream",
         [] { g_BinaryFile.WriteUInt8(g_BinaryFile.Open("three.bin", "rb"), 7); },
         "three.bin : Error while writing file\n"},
        {"write to a full device, found when closing",
         [] {
             CBinaryFile::Handle* h = g_BinaryFile.Open("/dev/full", "wb");
             g_BinaryFile.WriteUInt8(h, 7);
             g_BinaryFile.Close(h);
         },
         "/dev/full : Error while closing file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult r = RunInChild([&] {
            if (chdir(dir.Path().c_str()) != 0) _exit(99);
            c.body();
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, c.line);
    }
}

TEST(BinaryFile, WriteModeEmptiesAnExistingFileAtOnce) {
    TempDir dir;
    std::string path = dir.Write("old.bin", {1, 2, 3, 4});
    g_BinaryFile.Close(g_BinaryFile.Open(path.c_str(), "wb"));
    EXPECT_TRUE(ReadFileBytes(path).empty());
}

TEST(BinaryFile, BytesLeftKnowsRegularFilesOnly) {
    TempDir dir;
    std::string path = dir.Write("five.bin", {1, 2, 3, 4, 5});
    CBinaryFile::Handle* h = g_BinaryFile.Open(path.c_str(), "rb");
    uint64_t left = 99;
    ASSERT_TRUE(g_BinaryFile.BytesLeft(h, left));
    EXPECT_EQ(left, 5u);
    g_BinaryFile.Seek(h, 100, SEEK_SET);  // past the end: nothing left, not a wrapped number
    ASSERT_TRUE(g_BinaryFile.BytesLeft(h, left));
    EXPECT_EQ(left, 0u);
    g_BinaryFile.Close(h);

    FILE* pipe = popen("true", "r");
    CBinaryFile::Handle piped{pipe, nullptr};
    EXPECT_FALSE(g_BinaryFile.BytesLeft(&piped, left));
    pclose(pipe);
}

TEST(BinaryFile, BytesLeftIsTheRealSizePastFourGiB) {
    // MinGW's struct stat has a 32-bit st_size, which would make this file 3 bytes long.
    TempDir dir;
    std::string path = dir.Write("sparse.bin", {1, 2, 3});
    const uint64_t size = (uint64_t(1) << 32) + 3;
    ASSERT_EQ(truncate(path.c_str(), off_t(size)), 0);  // a hole: no disk space used
    CBinaryFile::Handle* h = g_BinaryFile.Open(path.c_str(), "rb");
    g_BinaryFile.ReadUInt16(h);
    uint64_t left = 0;
    ASSERT_TRUE(g_BinaryFile.BytesLeft(h, left));
    EXPECT_EQ(left, size - 2);
    g_BinaryFile.Close(h);
}

}  // namespace
