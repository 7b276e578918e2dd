#include "tga/ByteReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/Child.h"
#include "common/InputFile.h"
#include "common/TgaBytes.h"

namespace {

constexpr size_t kCapacity = CByteReader::kCapacity;

// A file long enough for many refills (and not a multiple of any Take), with
// every byte a function of its offset.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 2654435761u) >> 13);
    return bytes;
}
const Bytes kFile = Pattern(17 * kCapacity + 12345);

// Takes of these sizes in turn: single bytes and packets, rows, and the
// largest Take there is, each leaving the buffer at another offset.
const std::vector<size_t> kTakes = {1, 3, 129 * 4, 4096 * 3, kCapacity, 7, 65535 * 4, kCapacity - 1};

// Every byte arrives once and in order, from a regular file and from a pipe
// (read as far as needed only), and from memory.
class ByteReaderKinds : public ::testing::TestWithParam<InputKind> {};

TEST_P(ByteReaderKinds, EveryByteArrivesOnceInOrderWhateverTheTakes) {
    TempDir dir;
    InputFile input(dir, "data.bin", kFile, GetParam());
    CBinaryFile::Handle* handle = g_BinaryFile.Open(dir.File("data.bin").c_str(), "rb");
    CByteReader reader(handle);
    size_t offset = 0;
    for (size_t k = 0; offset < kFile.size(); ++k) {
        const size_t count = std::min(kTakes[k % kTakes.size()], kFile.size() - offset);
        const uint8_t* data = reader.Take(count);
        ASSERT_TRUE(std::equal(data, data + count, kFile.begin() + long(offset))) << "take at " << offset;
        offset += count;
        uint64_t left = 0;
        if (GetParam() == InputKind::File) {
            ASSERT_TRUE(reader.Remaining(left));
            EXPECT_EQ(left, kFile.size() - offset);
            EXPECT_EQ(reader.Position(), int64_t(offset));
        } else {
            EXPECT_FALSE(reader.Remaining(left));
        }
    }
    g_BinaryFile.Close(reader.File());
}

INSTANTIATE_TEST_SUITE_P(FileAndPipe, ByteReaderKinds, ::testing::Values(InputKind::File, InputKind::Pipe),
                         [](const ::testing::TestParamInfo<InputKind>& param) {
                             return param.param == InputKind::File ? "RegularFile" : "Pipe";
                         });

TEST(ByteReader, SkipAndRewindContinueWhereTheCallerIs) {
    TempDir dir;
    const std::string path = dir.Write("data.bin", kFile);
    CBinaryFile::Handle* handle = g_BinaryFile.Open(path.c_str(), "rb");
    CByteReader reader(handle);
    reader.Take(kCapacity);
    reader.Take(kCapacity);
    const int64_t mark = reader.Position();
    reader.Take(kCapacity);
    reader.Take(kCapacity / 2);

    reader.Rewind(mark);
    EXPECT_EQ(reader.Position(), mark);
    EXPECT_EQ(reader.Take(1)[0], kFile[size_t(mark)]);

    reader.Take(kCapacity);
    reader.Skip(1000);
    const size_t skipped = size_t(mark) + 1 + kCapacity + 1000;
    EXPECT_EQ(reader.Position(), int64_t(skipped));
    uint64_t left = 0;
    ASSERT_TRUE(reader.Remaining(left));
    EXPECT_EQ(left, kFile.size() - skipped);
    const uint8_t* data = reader.Take(kCapacity);
    EXPECT_TRUE(std::equal(data, data + kCapacity, kFile.begin() + long(skipped)));
    g_BinaryFile.Close(reader.File());
}

// Offsets past 4 GiB, in a sparse file that takes no disk space: the reader
// skips, tells, rewinds and takes there as at the file's start.
TEST(ByteReader, PositionsPastFourGiB) {
    TempDir dir;
    const std::string path = dir.Write("sparse.bin", {});
    const int64_t mark = (int64_t(1) << 32) + 5;
    const uint8_t tail[3] = {7, 8, 9};
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, tail, sizeof tail, off_t(mark)), ssize_t(sizeof tail));  // a hole before it
    close(fd);
    CBinaryFile::Handle* handle = g_BinaryFile.Open(path.c_str(), "rb");
    g_BinaryFile.Seek(handle, mark - 1, SEEK_SET);
    EXPECT_EQ(g_BinaryFile.Tell(handle), mark - 1);
    CByteReader reader(handle);
    EXPECT_EQ(reader.Position(), mark - 1);
    EXPECT_EQ(reader.Take(2)[1], 7);
    EXPECT_EQ(reader.Position(), mark + 1);
    reader.Rewind(0);
    reader.Skip(mark + 2);
    EXPECT_EQ(reader.Position(), mark + 2);
    uint64_t left = 0;
    ASSERT_TRUE(reader.Remaining(left));
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(reader.Take(1)[0], 9);
    g_BinaryFile.Close(reader.File());
}

// A file cut short while it is read fails with the checked read's own line,
// never silently, and every byte handed out before is the file's.
TEST(ByteReader, AFileCutShortWhileReadFailsWithTheReadLine) {
    TempDir dir;
    const std::string path = dir.Write("data.bin", kFile);
    const size_t cut = 13 * kCapacity + 77;
    ChildResult r = RunInChild([&] {
        CBinaryFile::Handle* handle = g_BinaryFile.Open(path.c_str(), "rb");
        CByteReader reader(handle);
        reader.Take(kCapacity);
        if (truncate(path.c_str(), off_t(cut)) != 0) _exit(3);
        for (size_t offset = kCapacity; offset < kFile.size(); offset += 1000) {
            const uint8_t* data = reader.Take(1000);
            if (offset + 1000 > cut) _exit(4);  // bytes past the cut handed out
            if (!std::equal(data, data + 1000, kFile.begin() + long(offset))) _exit(5);
        }
        _exit(6);  // not reached: a take across the cut fails
    });
    EXPECT_EQ(r.output, path + " : Error while reading file\n");
    EXPECT_EQ(r.status, 1);
}

// Over bytes in memory: the same Takes, and a Take past the end is the
// file's read line, not a read outside the bytes.
TEST(ByteReader, ReadsBytesInMemoryAndNothingAfterThem) {
    TempDir dir;
    const std::string path = dir.Write("data.bin", Bytes{0});
    const Bytes bytes = Pattern(3 * kCapacity);
    ChildResult r = RunInChild([&] {
        CBinaryFile::Handle* handle = g_BinaryFile.Open(path.c_str(), "rb");
        CByteReader reader(handle, bytes.data(), bytes.size());
        for (size_t offset = 0; offset < bytes.size(); offset += kCapacity) {
            uint64_t left = 0;
            if (!reader.Remaining(left) || left != bytes.size() - offset) _exit(3);
            if (reader.Take(kCapacity) != bytes.data() + offset) _exit(4);
        }
        printf("all taken\n");
        fflush(stdout);
        reader.Take(1);
        _exit(5);
    });
    EXPECT_EQ(r.output, "all taken\n" + path + " : Error while reading file\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
