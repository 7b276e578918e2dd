// Runs a piece of code in a forked child and captures what it prints to
// standard output and how it ends: the program reports every failure with one
// line and exit(1), so failure paths are tested from the outside.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

struct ChildResult {
    int status;          // exit status, or -signal when killed by a signal
    std::string output;  // everything written to standard output
    // The child's peak resident memory above what it had at the fork (for a
    // program it started, the program's peak above that): a forked child
    // starts with its parent's pages, and its peak with them, which in a
    // test process that ran many tests (under AddressSanitizer above all)
    // can be hundreds of MiB.
    long rssGrowthKb = 0;
};

// A field of /proc/PID/status in KiB (such as "VmRSS", "VmHWM", "VmSize"),
// or -1 where the process or the field is not there.
long StatusKb(pid_t pid, const std::string& field);

// A non-zero addressSpace caps the child's address space (RLIMIT_AS) at that
// many bytes, so that an allocation beyond it fails even if its memory would
// never be touched; see BoundedAddressSpace.
ChildResult RunInChild(const std::function<void()>& body, size_t addressSpace = 0);

// Runs a program in a directory with the given extra environment and returns
// its exit status and standard output (standard error is discarded). The
// child calls beforeExec, if given, before it starts the program, which
// inherits the limits and ignored signals that it sets; its address space is
// capped as RunInChild does.
ChildResult RunProgram(const std::string& program, const std::string& directory,
                       const std::string& environment = "", const std::function<void()>& beforeExec = nullptr,
                       size_t addressSpace = 0);

// The address space for the child of a test that pins how much memory a
// decode asks for: 128 MiB more than this process maps now, room enough for
// the small images such tests decode and far too little for the images their
// headers announce (65535 x 65535 pixels take 16 GiB). 0 (no cap) under
// AddressSanitizer, which reserves terabytes of address space for its shadow
// memory at start-up, more than any cap that would still refuse those.
size_t BoundedAddressSpace();

// For a child that starts the program: no file it writes may grow past
// `bytes`, as under "ulimit -f". SIGXFSZ is set to its default action, which
// kills a process whose write goes past the limit unless the process ignores
// the signal itself.
void LimitFileSize(long bytes);

// For a child that runs the codec itself: as LimitFileSize, with SIGXFSZ
// ignored, so that a write past the limit fails with EFBIG as on a full disk.
void LimitFileSizeIgnoringSignal(long bytes);
