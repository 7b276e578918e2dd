// Faults injected around the real program: "image2.tga" missing, unreadable,
// a directory, a pipe (with a field to skip, or announcing a huge image), or
// cut short at every byte; "test.tga" an existing
// read-only file. Each run must print exactly one line, end with status 1 and
// leave "image2.tga" as it was; a failed decode writes no "test.tga". The
// program runs with an SDL video driver that does not exist, so a file that
// unexpectedly decodes cannot open a window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Child.h"
#include "common/InputFile.h"
#include "common/TgaBytes.h"

namespace {

const std::string kOpenFailed = "image2.tga : Error while opening file\n";
const std::string kReadFailed = "image2.tga : Error while reading file\n";
const std::string kSeekFailed = "image2.tga : Error while seeking file\n";
const std::string kWrongFormat = "TGA image2.tga : Wrong format\n";

ChildResult RunIn(const TempDir& dir, size_t addressSpace = 0) {
    return RunProgram(BRINDLO_PROGRAM, dir.Path(), "SDL_VIDEODRIVER=nonsense", nullptr, addressSpace);
}

// Runs the program as an unprivileged user, since root reads and writes any
// file whatever its mode. That user needs a way to the program, so it runs a
// copy in a folder of its own, and into the working folder. (env runs the
// command that follows its settings.)
ChildResult RunUnprivilegedIn(const TempDir& dir) {
    std::string drop;
    if (geteuid() == 0) {
        drop = " setpriv --reuid=nobody --regid=nogroup --clear-groups";
        if (system("setpriv --reuid=nobody --regid=nogroup --clear-groups true") != 0)
            return ChildResult{-1, "cannot run as nobody"};
    }
    TempDir bin;
    std::string program = bin.File("brindlo");
    std::filesystem::copy_file(BRINDLO_PROGRAM, program);
    chmod(bin.Path().c_str(), 0755);
    chmod(dir.Path().c_str(), 0777);
    return RunProgram(program, dir.Path(), "SDL_VIDEODRIVER=nonsense" + drop);
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void ExpectOneFailure(const ChildResult& r, const std::string& line, const TempDir& dir) {
    EXPECT_EQ(r.output, line);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(Exists(dir.File("test.tga")));
}

// --- The decoder's rules for a file cut short, modelled on the layout alone --

// What the program prints for the first `size` bytes of `file`: the 18-byte
// header is read field by field, each test right after its field; then the
// image ID field, the colour map and the pixel data must all be there;
// run-length packets are taken one by one, a packet that claims more pixels
// than are left being a wrong format even when its data is missing too.
std::string ExpectedForPrefix(const Bytes& file, size_t size) {
    size_t pos = 0;
    auto take = [&](size_t n) {
        pos += n;
        return pos <= size;
    };
    auto u16 = [&](size_t at) { return unsigned(file[at] | file[at + 1] << 8); };

    if (!take(1)) return kReadFailed;  // ID length
    unsigned idLength = file[0];
    if (!take(1)) return kReadFailed;  // colour map type
    unsigned mapType = file[1];
    if (mapType > 1) return kWrongFormat;
    if (!take(1)) return kReadFailed;  // image type
    unsigned kind = file[2] & 7u;
    bool runLength = (file[2] & 8u) != 0;
    if ((file[2] & ~8u) < 1 || (file[2] & ~8u) > 3) return kWrongFormat;
    if (!take(2) || !take(2) || !take(1)) return kReadFailed;  // colour map first, length, entry size
    unsigned mapLength = u16(5);
    unsigned entrySize = file[7];
    bool knownEntry = entrySize == 15 || entrySize == 16 || entrySize == 24 || entrySize == 32;
    if (mapType == 1 && mapLength != 0 && !knownEntry) return kWrongFormat;
    if (!take(8)) return kReadFailed;  // x and y origin, width, height
    size_t width = u16(12);
    size_t height = u16(14);
    if (!take(1)) return kReadFailed;  // pixel depth
    unsigned depth = file[16];
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return kWrongFormat;
    if (!take(1)) return kReadFailed;  // image descriptor
    unsigned descriptor = file[17];
    if ((descriptor & 0xC0) != 0) return kWrongFormat;
    unsigned alphaBits = descriptor & 0x0F;
    if (alphaBits != 0 && alphaBits != 1 && alphaBits != 8) return kWrongFormat;
    if (kind == 1 && mapLength == 0) return kWrongFormat;

    // A colour-mapped file whose map type is 0 has entries but no map bytes.
    size_t mapBytes = (kind == 1 && !knownEntry) ? 0 : size_t(mapLength) * ((entrySize + 7) / 8);
    size_t bytesPerPixel = (depth + 7) / 8;
    size_t left = width * height * bytesPerPixel;
    pos += idLength + mapBytes;
    if (left == 0) return "";  // nothing more is read: a skipped field may be missing
    if (!runLength) return take(left) ? "" : kReadFailed;
    while (left > 0) {
        if (!take(1)) return kReadFailed;
        unsigned packet = file[pos - 1];
        size_t bytes = ((packet & 0x7Fu) + 1) * bytesPerPixel;
        if (bytes > left) return kWrongFormat;
        if (!take((packet & 0x80u) ? bytesPerPixel : bytes)) return kReadFailed;
        left -= bytes;
    }
    return "";
}

HeaderFields Header(uint8_t type, uint8_t depth, uint16_t width, uint16_t height, uint8_t descriptor,
                    uint8_t idLength = 0) {
    HeaderFields h = Fields(type, depth, width, height, descriptor);
    h.idLength = idLength;
    return h;
}

struct TruncationCase {
    const char* name;
    Bytes file;
    bool valid;  // the whole file decodes
};

void PrintTo(const TruncationCase& c, std::ostream* os) { *os << c.name; }

const TruncationCase kTruncationCases[] = {
    {"ColourMapped",  // ID field, a 24-bit map of 3 entries, 2 x 2 indexes
     Concat({HeaderBytes(WithMap(Header(1, 8, 2, 2, 0x20, 2), 0, 3, 24)), {7, 7},
             {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 1}}),
     true},
    {"TrueColour",  // ID field, an unused 16-bit map that is skipped, 2 x 2 BGR, bottom up
     Concat({HeaderBytes(WithMap(Header(2, 24, 2, 2, 0x00, 1), 0, 2, 16)), {9}, {1, 2, 3, 4},
             {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}),
     true},
    {"Grey",  // 3 x 2 grey with alpha, right to left
     Concat({HeaderBytes(Header(3, 16, 3, 2, 0x38)), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}), true},
    {"RunLengthColourMapped",  // a map of 2 32-bit entries from index 4; a repeat across the row end, then raw
     Concat({HeaderBytes(WithMap(Header(9, 8, 3, 2, 0x20), 4, 2, 32)), {1, 2, 3, 4, 5, 6, 7, 8},
             {0x83, 4, 0x01, 5, 4}}),
     true},
    {"RunLengthTrueColour",  // ID field; 16-bit repeat of 3 then one raw pixel
     Concat({HeaderBytes(Header(10, 16, 2, 2, 0x20, 3)), {1, 2, 3}, {0x82, 0xFF, 0x7F, 0x00, 0x1F, 0x00}}),
     true},
    {"RunLengthGrey",  // raw 2 then repeat 1
     Concat({HeaderBytes(Header(11, 8, 3, 1, 0x20)), {0x01, 10, 20, 0x80, 30}}), true},
    {"ImageTypeZero", HeaderBytes(Header(0, 8, 1, 1, 0x20)), false},
    {"Depth15", Concat({HeaderBytes(Header(2, 15, 1, 1, 0x20)), {0, 0}}), false},
    {"EightBitMapEntries", Concat({HeaderBytes(WithMap(Header(1, 8, 1, 1, 0x20), 0, 1, 8)), {0, 0}}), false},
    {"Interleaved", Concat({HeaderBytes(Header(3, 8, 1, 1, 0x60)), {0}}), false},
    {"RunLengthOverrun",  // the second packet claims 2 pixels where 1 is left
     Concat({HeaderBytes(Header(11, 8, 2, 1, 0x20)), {0x80, 1, 0x81, 2}}), false},
};

class Truncated : public ::testing::TestWithParam<TruncationCase> {};

// Every proper prefix of the file, and the whole file when it is malformed,
// gives exactly the line the model gives.
TEST_P(Truncated, EveryByteOffsetGivesItsLine) {
    const TruncationCase& c = GetParam();
    ASSERT_EQ(ExpectedForPrefix(c.file, c.file.size()).empty(), c.valid) << "the model disagrees with the table";
    size_t end = c.valid ? c.file.size() : c.file.size() + 1;
    for (size_t size = 0; size < end; ++size) {
        SCOPED_TRACE("first " + std::to_string(size) + " bytes");
        std::string expected = ExpectedForPrefix(c.file, size);
        ASSERT_FALSE(expected.empty());
        TempDir dir;
        Bytes prefix(c.file.begin(), c.file.begin() + long(size));
        dir.Write("image2.tga", prefix);
        ExpectOneFailure(RunIn(dir), expected, dir);
        EXPECT_EQ(ReadFileBytes(dir.File("image2.tga")), prefix);
    }
}

INSTANTIATE_TEST_SUITE_P(EachImageType, Truncated, ::testing::ValuesIn(kTruncationCases),
                         [](const ::testing::TestParamInfo<TruncationCase>& param) { return param.param.name; });

// --- The input file itself -----------------------------------------------------

const Bytes kValidImage = Concat({HeaderBytes(Header(2, 32, 1, 1, 0x28)), {1, 2, 3, 4}});

TEST(FaultInjection, InputMissing) {
    TempDir dir;
    ExpectOneFailure(RunIn(dir), kOpenFailed, dir);
    EXPECT_FALSE(Exists(dir.File("image2.tga")));
}

TEST(FaultInjection, InputUnreadable) {
    TempDir dir;
    std::string path = dir.Write("image2.tga", kValidImage);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ExpectOneFailure(RunUnprivilegedIn(dir), kOpenFailed, dir);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0u);
    EXPECT_EQ(ReadFileBytes(path), kValidImage);
}

// fopen opens a directory for reading on Linux (Windows refuses it); the
// program fails at the open on both.
TEST(FaultInjection, InputIsADirectory) {
    TempDir dir;
    std::string path = dir.File("image2.tga");
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    ExpectOneFailure(RunIn(dir), kOpenFailed, dir);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(std::filesystem::is_empty(path));
}

// Feeds file to the program through a pipe and runs it.
ChildResult RunWithPipe(const TempDir& dir, const Bytes& file, size_t addressSpace = 0) {
    InputFile input(dir, "image2.tga", file, InputKind::Pipe);
    return RunIn(dir, addressSpace);
}

bool IsFifo(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A pipe cannot seek, so the image ID field cannot be skipped.
TEST(FaultInjection, InputIsAPipeWithAnIdField) {
    TempDir dir;
    ChildResult r = RunWithPipe(dir, Concat({HeaderBytes(Header(2, 32, 1, 1, 0x28, 3)), {0, 0, 0}, {1, 2, 3, 4}}));
    ExpectOneFailure(r, kSeekFailed, dir);
    EXPECT_TRUE(IsFifo(dir.File("image2.tga")));
}

// A pipe's size is unknown, so a header announcing 65535 x 65535 pixels cannot
// be refused beforehand; the pixel data is read before the image is made, and
// the missing data fails without 16 GiB ever being asked for (the capped
// address space would refuse them even if they were never touched).
TEST(FaultInjection, InputIsAPipeAnnouncingAHugeImage) {
    TempDir dir;
    ChildResult r = RunWithPipe(dir, Concat({HeaderBytes(Header(10, 32, 65535, 65535, 0x28)), {0xFF, 1, 2, 3, 4}}),
                                BoundedAddressSpace());
    ExpectOneFailure(r, kReadFailed, dir);
    EXPECT_LT(r.rssGrowthKb, 200 * 1024);
    EXPECT_TRUE(IsFifo(dir.File("image2.tga")));
}

// --- The output file ------------------------------------------------------

// An existing read-only "test.tga" cannot be opened for writing, even in a
// folder everyone may write to; it keeps its content.
TEST(FaultInjection, OutputIsAReadOnlyFile) {
    TempDir dir;
    std::string input = dir.Write("image2.tga", kValidImage);
    std::string output = dir.Write("test.tga", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(chmod(output.c_str(), 0444), 0);
    ChildResult r = RunUnprivilegedIn(dir);
    EXPECT_EQ(r.output, "test.tga : Error while opening file\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFileBytes(output), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ReadFileBytes(input), kValidImage);
}

}  // namespace
