// Prints what CBinaryFile::BytesLeft reports for a file: the number of bytes
// from its start to its end, or "unknown". tools/windows.sh builds it for
// Windows and for Linux and compares the two on a file larger than 4 GiB,
// whose size a 32-bit st_size would wrap.
#include <cinttypes>
#include <cstdio>

#include "support/BinaryFile.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        printf("usage: bytes_left FILE\n");
        return 2;
    }
    CBinaryFile::Handle* handle = g_BinaryFile.Open(argv[1], "rb");
    uint64_t left = 0;
    if (g_BinaryFile.BytesLeft(handle, left))
        printf("%" PRIu64 "\n", left);
    else
        printf("unknown\n");
    g_BinaryFile.Close(handle);
    return 0;
}
