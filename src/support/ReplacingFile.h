// Writing a file by replacing it.
//
// A file opened for writing is written as a new file beside the named one and
// takes the name only in the Commit that follows the last write, by an atomic
// rename over whatever held it. Abandon, after a failure, throws the new file
// away, so the earlier file stays whole and nobody reading the name ever sees
// a half-written file. An existing device (/dev/null, NUL) is written in
// place, and so is an existing regular file when its folder allows no new
// file.
//
// Nothing here prints or ends the process: each call says whether it worked,
// and CBinaryFile reports the failure. ReplacingFile.cpp holds what both
// systems share; ReplacingFilePosix.cpp and ReplacingFileWindows.cpp hold the
// rest, one of them built for the system at hand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

class CReplacingFile {
public:
    struct Handle {
        // Where the bytes go until Commit: into the file at the path itself
        // (devices, a file whose folder allows no new one, any file not
        // opened by Open), into a new file of no name yet (Linux O_TMPFILE)
        // or into a new file called fresh.
        enum class Target : uint8_t { InPlace, Unnamed, Named } target = Target::InPlace;
        char* fresh = nullptr;  // the new file's name, "<path>.XXXXXX.tmp", once it has one
    };

    // Opens path for a write mode (one beginning with 'w'): a new file, or
    // the file itself where it is written in place. Null when neither can be
    // opened. Fills in handle.
    static FILE* Open(const char* path, const char* mode, Handle& handle);
    // Closes file after its last write and gives a new file path's name.
    // False when the close or the rename fails; the new file is then removed
    // and whatever held the name stays as it was.
    static bool Commit(FILE* file, const char* path, Handle& handle);
    // Closes file after a failure and removes a new file. A failed close of a
    // new file is not reported (its bytes are being thrown away); a file
    // written in place cannot be taken back, and false says its close failed.
    static bool Abandon(FILE* file, Handle& handle);

    // For tests: new files are made under a fresh name from the start, as
    // where the system or the filesystem has no unnamed files.
    static void ForceNamed(bool named);

private:
    // Calls make with fresh names beside path until it returns 0 (it made
    // something under that name, which is left in fresh) or an errno value
    // other than EEXIST (the name was free, the making failed). Returns 0 or
    // that error, ENOMEM when no name could be had, EEXIST when every name
    // tried was taken; fresh is then null.
    static int MakeFresh(const char* path, char*& fresh, const std::function<int(const char*)>& make);
    // Closes a new file and moves it over path; false when either fails.
    static bool Replace(FILE* file, const char* path, Handle& handle);

    static bool s_forceNamed;
};
