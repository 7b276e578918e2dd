#include "common/Child.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, size_t(n));
    return text;
}

ChildResult Wait(pid_t pid, int fd) {
    ChildResult result{0, ReadAll(fd)};
    close(fd);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    result.maxRssKb = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

}  // namespace

ChildResult RunInChild(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) abort();
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        body();
        fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    return Wait(pid, fds[0]);
}

ChildResult RunProgram(const std::string& program, const std::string& directory,
                       const std::string& environment, const std::function<void()>& beforeExec) {
    std::string command = "cd '" + directory + "' && env " + environment + " '" + program + "' 2>/dev/null";
    return RunInChild([&] {
        if (beforeExec) beforeExec();
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    });
}

void LimitFileSize(long bytes) {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(bytes);
    if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(98);
}
