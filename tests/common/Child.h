// Runs a piece of code in a forked child and captures what it prints to
// standard output and how it ends: the program reports every failure with one
// line and exit(1), so failure paths are tested from the outside.
#pragma once

#include <functional>
#include <string>

struct ChildResult {
    int status;          // exit status, or -signal when killed by a signal
    std::string output;  // everything written to standard output
    long maxRssKb = 0;   // the child's peak resident memory
};

ChildResult RunInChild(const std::function<void()>& body);

// Runs a program in a directory with the given extra environment and returns
// its exit status and standard output (standard error is discarded). The
// child calls beforeExec, if given, before it starts the program, which
// inherits the limits and ignored signals that it sets.
ChildResult RunProgram(const std::string& program, const std::string& directory,
                       const std::string& environment = "", const std::function<void()>& beforeExec = nullptr);

// For a child: no file it writes may grow past `bytes`, and a write past the
// limit fails with EFBIG (SIGXFSZ ignored) as on a full disk, without one.
void LimitFileSize(long bytes);
