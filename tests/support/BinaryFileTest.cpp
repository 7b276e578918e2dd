/*
 * Checks g_BinaryFile on real files in temporary folders: the values that typed reads and writes
 * carry, the line a failure prints, the moment new contents take over an existing name, and the
 * count of bytes left. A failure is expected to end the process with status 1, so those cases run
 * in a child through RunInChild, which hands back status and output. The parent then inspects the
 * folder the child worked in, since a failed write must leave neither a damaged file nor an extra
 * name. Pattern supplies data in which misplaced blocks show, and HideProc takes /proc away from a
 * child.
 */
#include "support/BinaryFile.h"

#include <gtest/gtest.h>

#include "common/Child.h"
#include "common/TgaBytes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>

namespace {

TEST(BinaryFile, TypedReadsTakeTheBytesAsTheyLieInTheFile) {
    TempDir dir;
    // The eight bytes are used up exactly: 02 01 is 0x0102 = 258, one FF is read unsigned as 255
    // and the next signed as -1, and 00 00 80 3F is 0x3F800000, the float 1.0.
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
    // Nothing to write is no failure, even with a null pointer, and adds no bytes to the size
    // checked below.
    EXPECT_EQ(g_BinaryFile.Write(h, nullptr, 0), 0u);
    g_BinaryFile.Close(h);

    Bytes bytes = ReadFileBytes(path);
    // The widths in the order written, 42 bytes in all, so padding between values would show. It
    // is an ASSERT because the next lines index into the bytes.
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
    // The reads took as many bytes as the writes made; a reader of the wrong width would end
    // elsewhere.
    EXPECT_EQ(g_BinaryFile.Tell(h), int64_t(bytes.size()));
    g_BinaryFile.Close(h);
}

// The children change into the folder and open by relative name, so the expected lines do not
// depend on where the temporary folder lies.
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
             // Four bytes are asked of a file of three: a partial read counts as a failure and is
             // not returned as a shorter count.
             g_BinaryFile.Read(h, buffer, 4);
         },
         "three.bin : Error while reading file\n"},
        {"typed read past the end",
         [] {
             CBinaryFile::Handle* h = g_BinaryFile.Open("three.bin", "rb");
             // Takes two of the three bytes, so the next read finds one byte where it needs two.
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
             // /dev/full can be opened, but writes to it fail for lack of space. The one byte
             // waits in the stream's buffer, so the error comes up only when Close flushes it.
             CBinaryFile::Handle* h = g_BinaryFile.Open("/dev/full", "wb");
             g_BinaryFile.WriteUInt8(h, 7);
             g_BinaryFile.Close(h);
         },
         "/dev/full : Error while closing file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildResult r = RunInChild([&] {
            // 99 keeps a failed setup apart from the status 1 that the cases expect.
            if (chdir(dir.Path().c_str()) != 0) _exit(99);
            c.body();
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, c.line);
    }
}

TEST(BinaryFile, WriteModeLeavesAnEmptyFileInPlaceOfAnExistingOne) {
    TempDir dir;
    std::string path = dir.Write("old.bin", {1, 2, 3, 4});
    g_BinaryFile.Close(g_BinaryFile.Open(path.c_str(), "wb"));
    EXPECT_TRUE(ReadFileBytes(path).empty());
}

// Larger than a stream's buffer, so that writes reach the file before Close.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    // i * 13 alone would repeat every 256 bytes; the i / 251 term shifts later blocks. Byte 0 is 1
    // and byte 256 is 2, so a block lost or written in the wrong place changes the comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + i / 251 + 1);
    return bytes;
}

TEST(BinaryFile, AFileBeingWrittenTakesItsNameOnlyAtTheClose) {
    TempDir dir;
    const Bytes old(10, 0xEE);
    std::string path = dir.Write("test.tga", old);
    // 131072 bytes, written in two halves of 65536, with the old contents checked after the first.
    const Bytes bytes = Pattern(size_t(1) << 17);
    const size_t half = bytes.size() / 2;
    CBinaryFile::Handle* h = g_BinaryFile.Open(path.c_str(), "wb");
    EXPECT_EQ(ReadFileBytes(path), old);
    g_BinaryFile.Write(h, bytes.data(), half);
    EXPECT_EQ(ReadFileBytes(path), old);
    // Empties the file that has the name now. The full contents after Close show that the new data
    // did not depend on it.
    ASSERT_EQ(truncate(path.c_str(), 0), 0);  // a second writer of the same name
    g_BinaryFile.Write(h, bytes.data() + half, bytes.size() - half);
    g_BinaryFile.Close(h);
    EXPECT_EQ(ReadFileBytes(path), bytes);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"test.tga"});
}

TEST(BinaryFile, AReplacedFileIsANewOneWithANewFilesMode) {
    TempDir dir;
    std::string path = dir.Write("test.tga", {1, 2, 3});
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // The mask is fixed so that the expected mode is known: 0666 without 022 is 0644, while the
    // old file's 0640 must not carry over. It belongs to the whole process, so it is put back for
    // later tests.
    mode_t saved = umask(022);
    g_BinaryFile.Close(g_BinaryFile.Open(path.c_str(), "wb"));
    umask(saved);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    // A different inode shows that another file took the name, rather than the old one being
    // emptied and refilled.
    EXPECT_NE(after.st_ino, before.st_ino);
}

TEST(BinaryFile, AFailureWhileWritingLeavesTheEarlierFileWhole) {
    TempDir dir;
    const Bytes old = Pattern(3000);
    const Bytes bytes = Pattern(size_t(1) << 16);
    struct Case {
        const char* name;
        long sizeLimit;  // 0: none
        std::function<void(CBinaryFile::Handle*)> body;
        const char* line;
    } cases[] = {
        {"a write past the size limit", 20000,
         [&](CBinaryFile::Handle* h) { g_BinaryFile.Write(h, bytes.data(), bytes.size()); },
         "test.tga : Error while writing file\n"},
        {"a seek before the start", 0,
         [&](CBinaryFile::Handle* h) {
             // Puts new data in the stream first, so the failing seek has a half-made file to give
             // up.
             g_BinaryFile.Write(h, bytes.data(), bytes.size());
             g_BinaryFile.Seek(h, -1, SEEK_SET);
         },
         "test.tga : Error while seeking file\n"},
        // The bytes fit in the stream's buffer and only meet the limit when it is flushed.
        {"buffered bytes past the size limit", 100,
         [&](CBinaryFile::Handle* h) {
             // 200 bytes exceed the limit of 100.
             g_BinaryFile.Write(h, bytes.data(), 200);
             g_BinaryFile.Close(h);
         },
         "test.tga : Error while closing file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same old contents. The parent writes them, outside the limit
        // that is set in the child alone.
        dir.Write("test.tga", old);
        ChildResult r = RunInChild([&] {
            if (chdir(dir.Path().c_str()) != 0) _exit(99);
            // Past a file size limit the system sends SIGXFSZ, which by default kills the process.
            // With the signal ignored the write returns an error instead, and the case can end
            // with its message and status 1.
            if (c.sizeLimit != 0) LimitFileSizeIgnoringSignal(c.sizeLimit);
            c.body(g_BinaryFile.Open("test.tga", "wb"));
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, c.line);
        EXPECT_EQ(ReadFileBytes(dir.File("test.tga")), old);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"test.tga"});
    }
}

// Enters a new user and mount namespace in which /proc is an empty tmpfs, as
// where /proc is not mounted. The user is mapped to itself, so that it may
// still make files. False where the system allows no such namespace.
bool HideProc() {
    // Both ids are read before unshare: in the new namespace they show as the overflow id until
    // the maps are written.
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
        int fd = open(file, O_WRONLY | O_CLOEXEC);
        // An id map takes a single write, so the text has to go in whole.
        bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
        if (fd >= 0) close(fd);
        return ok;
    };
    // The order matters. The maps are written while /proc is still visible, and an unprivileged
    // process must deny setgroups before it may write gid_map. For user 1000 the map is "1000 1000
    // 1": one id, mapped to itself. The tmpfs comes last, as it covers the files used before it.
    return put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
           put("/proc/self/setgroups", "deny") &&
           put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1") &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Without /proc an unnamed file cannot be linked into its folder: the new
// file is made under a fresh name beside the old one from the start.
TEST(BinaryFile, WithoutProcTheNewFileHasAFreshNameUntilTheClose) {
    TempDir dir;
    dir.Write("test.tga", {1, 2, 3});
    const Bytes bytes = Pattern(5000);
    ChildResult r = RunInChild([&] {
        if (!HideProc()) {
            // The child can report only through its output, so this text tells the parent to skip
            // the test.
            printf("no namespaces");
            return;
        }
        if (chdir(dir.Path().c_str()) != 0) _exit(99);
        umask(022);
        CBinaryFile::Handle* h = g_BinaryFile.Open("test.tga", "wb");
        g_BinaryFile.Write(h, bytes.data(), bytes.size());
        // Two names are expected here, the untouched old file and the new one, both with mode 644.
        for (const std::string& name : dir.Names()) {  // while it is open
            struct stat info;
            if (stat(name.c_str(), &info) == 0) printf("%s %o\n", name.c_str(), unsigned(info.st_mode & 07777));
        }
        g_BinaryFile.Close(h);
    });
    if (r.output == "no namespaces") GTEST_SKIP() << "no user and mount namespaces here";
    EXPECT_EQ(r.status, 0);
    // The six characters in the middle differ from run to run, so the output is matched by
    // pattern.
    EXPECT_TRUE(std::regex_match(r.output, std::regex("test\\.tga 644\n"
                                                      "test\\.tga\\.[A-Za-z0-9]{6}\\.tmp 644\n")))
        << r.output;
    EXPECT_EQ(ReadFileBytes(dir.File("test.tga")), bytes);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"test.tga"});
}

TEST(BinaryFile, BytesLeftKnowsRegularFilesOnly) {
    TempDir dir;
    std::string path = dir.Write("five.bin", {1, 2, 3, 4, 5});
    CBinaryFile::Handle* h = g_BinaryFile.Open(path.c_str(), "rb");
    // 99 is neither of the expected answers, so a call that left the variable alone would be
    // noticed.
    uint64_t left = 99;
    ASSERT_TRUE(g_BinaryFile.BytesLeft(h, left));
    EXPECT_EQ(left, 5u);
    g_BinaryFile.Seek(h, 100, SEEK_SET);  // past the end: nothing left, not a wrapped number
    ASSERT_TRUE(g_BinaryFile.BytesLeft(h, left));
    EXPECT_EQ(left, 0u);
    g_BinaryFile.Close(h);

    FILE* pipe = popen("true", "r");
    // Wraps the pipe's stream by hand, as Open takes a path. The stream came from popen, so pclose
    // ends it and not g_BinaryFile.Close.
    CBinaryFile::Handle piped{pipe, nullptr};
    EXPECT_FALSE(g_BinaryFile.BytesLeft(&piped, left));
    pclose(pipe);
}

TEST(BinaryFile, BytesLeftIsTheRealSizePastFourGiB) {
    // MinGW's struct stat has a 32-bit st_size, which would make this file 3 bytes long.
    TempDir dir;
    std::string path = dir.Write("sparse.bin", {1, 2, 3});
    // 4294967299 bytes, whose low 32 bits are 3. After the two bytes read below, 4294967297 are
    // left, where a size cut to 32 bits would give 1.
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
