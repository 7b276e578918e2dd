// The file a test's decode reads, placed in a temporary directory either as a
// regular file or as a named pipe that another process feeds. A pipe has no
// size and cannot seek, so the decoder takes another path through it.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/TgaBytes.h"

enum class InputKind { File, Pipe };

class InputFile {
public:
    InputFile(const TempDir& dir, const std::string& name, const Bytes& bytes, InputKind kind);
    // Ends the pipe's writer: it may still be waiting for a reader, or for
    // the reader to take the rest of the bytes, when the decode stops early.
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

private:
    pid_t m_writer = -1;
};

const char* KindName(InputKind kind);
