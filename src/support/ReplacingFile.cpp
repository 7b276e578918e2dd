// What both systems' halves of CReplacingFile share: the fresh names, the
// commit and the abandon.
#include "support/ReplacingFile.h"

#include "support/ReplacingFileParts.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#if defined(_WIN32)
#include <process.h>
#define BRINDLO_GETPID _getpid
#else
#include <unistd.h>
#define BRINDLO_GETPID getpid
#endif

namespace {

bool s_namedOnly = false;

constexpr int kNameTries = 100;  // fresh names tried before giving up (each one taken already)

// A name for a new file beside path: "<path>.XXXXXX.tmp" with six random
// letters and digits, so that it lies in the same folder and renaming it over
// path is atomic. Null when out of memory. The names need not be unguessable
// (they are made with O_EXCL, and a name taken is tried again), only unlikely
// to meet those of another copy of the program.
char* FreshName(const char* path) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t state = 0;
    if (state == 0) {
        state = uint64_t(time(nullptr)) ^ (uint64_t(clock()) << 20) ^ (uint64_t(BRINDLO_GETPID()) << 40) ^
                uint64_t(reinterpret_cast<uintptr_t>(&state));
    }
    static const char kTail[] = ".tmp";
    const size_t letters = 6;
    size_t length = strlen(path);
    char* name = new (std::nothrow) char[length + 1 + letters + sizeof kTail];
    if (name == nullptr) return nullptr;
    memcpy(name, path, length);
    name[length] = '.';
    for (size_t i = 0; i < letters; ++i) {
        // splitmix64: every step a well-mixed 64-bit value
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        name[length + 1 + i] = kLetters[z % (sizeof kLetters - 1)];
    }
    memcpy(name + length + 1 + letters, kTail, sizeof kTail);
    return name;
}

}  // namespace

int ReplacingFileParts::MakeFresh(const char* path, char*& fresh, const std::function<int(const char*)>& make) {
    int error = EEXIST;
    for (int i = 0; i < kNameTries && error == EEXIST; ++i) {
        fresh = FreshName(path);
        if (fresh == nullptr) return ENOMEM;
        error = make(fresh);
        if (error == 0) return 0;
        delete[] fresh;
        fresh = nullptr;
    }
    return error;
}

bool CReplacingFile::Commit(FILE* file, const char* path, Handle& handle) {
    bool done =
        handle.target == Handle::Target::InPlace ? fclose(file) != EOF : ReplacingFileParts::Replace(file, path, handle);
    if (!done && handle.fresh != nullptr) remove(handle.fresh);
    delete[] handle.fresh;
    handle.fresh = nullptr;
    return done;
}

bool CReplacingFile::Abandon(FILE* file, Handle& handle) {
    if (handle.target == Handle::Target::InPlace) return fclose(file) != EOF;
    fclose(file);  // an unnamed file goes with its descriptor
    if (handle.fresh != nullptr) remove(handle.fresh);
    delete[] handle.fresh;
    handle.fresh = nullptr;
    return true;
}

void ReplacingFileParts::ForceNamed(bool named) { s_namedOnly = named; }

bool ReplacingFileParts::NamedOnly() { return s_namedOnly; }
