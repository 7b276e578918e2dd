/* The round trip's input and output without any decoding: what no build of
 * the program can beat on the same files, and the yardstick its whole-program
 * time is held against.
 *
 * Run in a folder holding image2.tga, it reads image2.tga whole, writes a
 * file of 18 + width x height x 4 + 26 bytes (a 32-bit TGA of that size,
 * with room for a footer) under a new name and renames it over test.tga, then
 * reads test.tga back whole. Width and height come from the TGA header's
 * bytes 12-15. Every buffer is 2 MiB-aligned memory advised for huge pages,
 * like the program's image memory, and is written before use, so that its
 * pages are as real as the program's. Prints nothing; exits 1 on any
 * failure. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define HUGE_PAGE ((size_t)2 << 20)

static void Fail(const char* what) {
    perror(what);
    exit(1);
}

static uint8_t* HugeBuffer(size_t bytes) {
    void* block = NULL;
    size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    if (rounded == 0) rounded = HUGE_PAGE;
    if (posix_memalign(&block, HUGE_PAGE, rounded) != 0) Fail("posix_memalign");
#ifdef MADV_HUGEPAGE
    madvise(block, rounded, MADV_HUGEPAGE);
#endif
    return block;
}

/* Reads the whole file at path into a new buffer; returns its size. */
static size_t ReadWhole(const char* path, uint8_t** data) {
    int fd = open(path, O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) Fail(path);
    size_t size = (size_t)info.st_size;
    *data = HugeBuffer(size);
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, *data + done, size - done);
        if (got <= 0) Fail(path);
        done += (size_t)got;
    }
    close(fd);
    return size;
}

int main(void) {
    uint8_t* input = NULL;
    size_t inputSize = ReadWhole("image2.tga", &input);
    if (inputSize < 18) Fail("image2.tga: no header");
    size_t width = (size_t)input[12] | (size_t)input[13] << 8;
    size_t height = (size_t)input[14] | (size_t)input[15] << 8;

    size_t outputSize = 18 + width * height * 4 + 26;
    uint8_t* output = HugeBuffer(outputSize);
    memset(output, 0x5A, outputSize);
    char fresh[] = "test.tga.XXXXXX.tmp";
    int fd = mkstemps(fresh, 4);
    if (fd < 0) Fail("mkstemps");
    size_t done = 0;
    while (done < outputSize) {
        ssize_t put = write(fd, output + done, outputSize - done);
        if (put <= 0) Fail(fresh);
        done += (size_t)put;
    }
    if (close(fd) != 0 || rename(fresh, "test.tga") != 0) Fail("test.tga");

    uint8_t* back = NULL;
    if (ReadWhole("test.tga", &back) != outputSize) Fail("test.tga: wrong size");
    free(input);
    free(output);
    free(back);
    return 0;
}
