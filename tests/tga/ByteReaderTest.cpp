#include "support/ReadAhead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/Child.h"
#include "common/InputFile.h"
#include "common/TgaBytes.h"

namespace {

constexpr size_t kCapacity = CReadAhead::kCapacity;

// A file long enough for several reads ahead (and not a multiple of any of
// them), with every byte a function of its offset.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 2654435761u) >> 13);
    return bytes;
}
const Bytes kFile = Pattern(17 * kCapacity + 12345);

// Takes of these sizes in turn: single bytes and packets, rows, and the
// largest Take there is, each leaving the buffer at another offset.
const std::vector<size_t> kTakes = {1, 3, 129 * 4, 4096 * 3, kCapacity, 7, 65535 * 4, kCapacity - 1};

// Every byte arrives once and in order, from a regular file (read ahead on
// the worker thread) and from a pipe (read as far as needed only).
class ReadAheadKinds : public ::testing::TestWithParam<InputKind> {};

TEST_P(ReadAheadKinds, EveryByteArrivesOnceInOrderWhateverTheTakes) {
    TempDir dir;
    InputFile input(dir, "data.bin", kFile, GetParam());
    CBinaryFile::Handle* handle = g_BinaryFile.Open(dir.File("data.bin").c_str(), "rb");
    CReadAhead reader(handle);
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
            EXPECT_EQ(reader.Position(), long(offset));
        } else {
            EXPECT_FALSE(reader.Remaining(left));
        }
    }
    g_BinaryFile.Close(reader.Handle());
}

INSTANTIATE_TEST_SUITE_P(FileAndPipe, ReadAheadKinds, ::testing::Values(InputKind::File, InputKind::Pipe),
                         [](const ::testing::TestParamInfo<InputKind>& param) {
                             return param.param == InputKind::File ? "RegularFile" : "Pipe";
                         });

// A skip, a rewind or a caller that wants the handle back meets the file
// where its own view of it ends, whatever the worker has read beyond.
TEST(ReadAhead, SkipRewindAndHandleMeetTheFileWhereTheCallerIs) {
    TempDir dir;
    const std::string path = dir.Write("data.bin", kFile);
    CBinaryFile::Handle* handle = g_BinaryFile.Open(path.c_str(), "rb");
    CReadAhead reader(handle);
    reader.Take(kCapacity);
    reader.Take(kCapacity);  // a read ahead is under way from here on
    const long mark = reader.Position();
    reader.Take(3 * kCapacity / 2);

    reader.Rewind(mark);
    EXPECT_EQ(reader.Position(), mark);
    EXPECT_EQ(reader.Take(1)[0], kFile[size_t(mark)]);

    reader.Take(kCapacity);
    reader.Skip(1000);
    const size_t skipped = size_t(mark) + 1 + kCapacity + 1000;
    EXPECT_EQ(reader.Position(), long(skipped));
    const uint8_t* data = reader.Take(kCapacity);
    EXPECT_TRUE(std::equal(data, data + kCapacity, kFile.begin() + long(skipped)));

    EXPECT_EQ(g_BinaryFile.Tell(reader.Handle()), reader.Position());
    EXPECT_EQ(g_BinaryFile.ReadUInt8(reader.Handle()), kFile[skipped + kCapacity]);
    g_BinaryFile.Close(reader.Handle());
}

// A file cut short while it is read fails with the checked read's own line
// when the caller reaches the cut, not before and not silently.
TEST(ReadAhead, AFileCutShortWhileReadFailsWithTheReadLineAtTheCut) {
    TempDir dir;
    const std::string path = dir.Write("data.bin", kFile);
    // Beyond what the worker may already hold when the file is cut: the
    // bytes after the second take and the read ahead under way then.
    const size_t cut = 13 * kCapacity + 77;
    ChildResult r = RunInChild([&] {
        CBinaryFile::Handle* handle = g_BinaryFile.Open(path.c_str(), "rb");
        CReadAhead reader(handle);
        reader.Take(kCapacity);
        reader.Take(kCapacity);  // the worker reads on from here
        if (truncate(path.c_str(), off_t(cut)) != 0) _exit(3);
        size_t offset = 2 * kCapacity;
        while (offset + 1000 <= cut) {
            const uint8_t* data = reader.Take(1000);
            if (!std::equal(data, data + 1000, kFile.begin() + long(offset))) _exit(4);
            offset += 1000;
        }
        printf("all %zu bytes before the cut\n", offset);
        fflush(stdout);
        reader.Take(1000);
        _exit(5);  // not reached: the take across the cut fails
    });
    const size_t whole = 2 * kCapacity + (cut - 2 * kCapacity) / 1000 * 1000;
    EXPECT_EQ(r.output, "all " + std::to_string(whole) + " bytes before the cut\n" + path +
                            " : Error while reading file\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
