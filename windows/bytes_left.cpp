// Prints what the file layer reports for a file: the number of bytes from
// its start to its end (CBinaryFile::BytesLeft), or "unknown"; then, for a
// file of at least one byte, the offset of its last byte as the byte reader
// finds it after skipping there (CByteReader::Skip, which seeks and tells),
// and the offset after taking that byte. tools/windows.sh builds it for
// Windows and for Linux and compares the two on files larger than 2 and
// 4 GiB, whose size a 32-bit st_size would wrap and whose offsets a 32-bit
// long cannot hold.
#include <cinttypes>
#include <cstdio>

#include "support/BinaryFile.h"
#include "tga/ByteReader.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        printf("usage: bytes_left FILE\n");
        return 2;
    }
    CBinaryFile::Handle* handle = g_BinaryFile.Open(argv[1], "rb");
    uint64_t left = 0;
    if (!g_BinaryFile.BytesLeft(handle, left)) {
        printf("unknown\n");
        g_BinaryFile.Close(handle);
        return 0;
    }
    printf("%" PRIu64 "\n", left);
    if (left != 0) {
        CByteReader reader(handle);
        reader.Skip(int64_t(left) - 1);
        printf("%" PRId64 "\n", reader.Position());
        reader.Take(1);
        printf("%" PRId64 "\n", reader.Position());
    }
    g_BinaryFile.Close(handle);
    return 0;
}
