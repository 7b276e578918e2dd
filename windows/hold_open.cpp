// Holds a file open as a program reading it would, sharing reads and writes
// but not deletion (no FILE_SHARE_DELETE), so that no other file can be
// renamed over it; prints "open" once it holds it and lets go when its
// standard input ends. windows/check.py runs it beside brindlo.exe.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        printf("usage: hold_open FILE\n");
        return 2;
    }
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        printf("cannot open %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    printf("open\n");
    fflush(stdout);
    while (getchar() != EOF) {
    }
    CloseHandle(file);
    return 0;
}
