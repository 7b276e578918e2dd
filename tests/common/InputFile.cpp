/*
 * Writes the bytes to a regular file, or forks a writer that feeds them through a named pipe while
 * the test reads.
 */
#include "common/InputFile.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

InputFile::InputFile(const TempDir& dir, const std::string& name, const Bytes& bytes, InputKind kind) {
    if (kind == InputKind::File) {
        dir.Write(name, bytes);
        return;
    }
    std::string path = dir.File(name);
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    fflush(stdout);
    m_writer = fork();
    if (m_writer < 0) throw std::runtime_error("fork failed");
    if (m_writer == 0) {
        alarm(10);  // gives up if nobody ever opens the pipe
        FILE* out = fopen(path.c_str(), "wb");
        if (out != nullptr) {
            fwrite(bytes.data(), 1, bytes.size(), out);
            fclose(out);
        }
        _exit(0);
    }
}

InputFile::~InputFile() {
    // For a regular file m_writer is still -1, and kill(-1) would signal every process this user
    // may signal.
    if (m_writer <= 0) return;
    kill(m_writer, SIGKILL);
    // Until reaped, an exited writer keeps its pid, so the kill cannot hit another process.
    waitpid(m_writer, nullptr, 0);
}

const char* KindName(InputKind kind) { return kind == InputKind::File ? "regular file" : "pipe"; }
