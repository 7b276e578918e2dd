/*
 * Forks a child whose standard output is a pipe, reads that pipe to its end and then reaps the
 * child for its status and peak memory. RunProgram passes RunInChild a body that execs a shell, so
 * both share the fork, the address space cap and the wait. Set-up that fails in the child ends it
 * with status 98, 99 or 127.
 */
#include "common/Child.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/Poison.h"  // BRINDLO_ADDRESS_SANITIZER

namespace {

std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, size_t(n));
    return text;
}

ChildResult Wait(pid_t pid, int fd, long inheritedKb) {
    // The pipe is drained before the wait: a child that prints more than the pipe holds blocks
    // until someone reads, and would never exit.
    ChildResult result{0, ReadAll(fd)};
    close(fd);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    result.rssGrowthKb = usage.ru_maxrss > inheritedKb ? usage.ru_maxrss - inheritedKb : 0;
    // exit(1) gives 1, death by SIGKILL (9) gives -9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

// A field of this process's status, which is always there.
long OwnStatusKb(const std::string& field) {
    const long kb = StatusKb(getpid(), field);
    if (kb < 0) abort();
    return kb;
}

}  // namespace

long StatusKb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long kb = -1;
    while (status >> key && key != field + ":") status.ignore(1 << 20, '\n');
    // When the loop ended because the stream failed, this extraction does nothing and kb stays -1.
    status >> kb;
    return kb;
}

ChildResult RunInChild(const std::function<void()>& body, size_t addressSpace) {
    int fds[2];
    if (pipe(fds) != 0) abort();
    // Text still buffered at the fork would be copied into the child and show up in its captured
    // output.
    fflush(stdout);
    const long inheritedKb = OwnStatusKb("VmRSS");
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        struct rlimit limit = {addressSpace, addressSpace};
        if (addressSpace != 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
        body();
        fflush(stdout);
        _exit(0);
    }
    // While the parent holds a write end, ReadAll would never see end of file.
    close(fds[1]);
    return Wait(pid, fds[0], inheritedKb);
}

ChildResult RunProgram(const std::string& program, const std::string& directory,
                       const std::string& environment, const std::function<void()>& beforeExec,
                       size_t addressSpace) {
    // The quotes keep a path with spaces whole, so neither path may contain a single quote;
    // environment stays unquoted to split into several words.
    std::string command = "cd '" + directory + "' && env " + environment + " '" + program + "' 2>/dev/null";
    return RunInChild([&] {
        if (beforeExec) beforeExec();
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }, addressSpace);
}

size_t BoundedAddressSpace() {
#if defined(BRINDLO_ADDRESS_SANITIZER)
    return 0;
#endif
    // VmSize: the total of this process's mappings.
    return size_t(OwnStatusKb("VmSize")) * 1024 + (size_t(128) << 20);
}

namespace {

void LimitFileSizeWith(long bytes, void (*onSignal)(int)) {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(bytes);
    if (signal(SIGXFSZ, onSignal) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(98);
}

}  // namespace

void LimitFileSize(long bytes) { LimitFileSizeWith(bytes, SIG_DFL); }

void LimitFileSizeIgnoringSignal(long bytes) { LimitFileSizeWith(bytes, SIG_IGN); }
