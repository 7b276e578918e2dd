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
// rest, one of them built for the system at hand (ReplacingFileParts.h joins
// them).
#pragma once

#include <cstdint>
#include <cstdio>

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
};
