/*
 * Reads the system's clocks and load, and runs a program as a child whose output comes back
 * through a pipe. RunProcess reads until the pipe closes and then waits, since a child that fills
 * the pipe would block for ever if it were waited for first. wait4 then gives the CPU time of that
 * one child.
 */
#include "bench/bench_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>

extern char **environ;

double WallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    if (!(in >> a >> b >> c)) return "?";
    return a + " " + b + " " + c;
}

bool RunProcess(const std::vector<std::string> &_vArgv, ProcessRun &_stRun, bool _bStderr) {
    _stRun = ProcessRun();
    if (_vArgv.empty()) return false;
    int aFd[2];
    // Close-on-exec keeps both ends out of the child, except for the copy that adddup2 puts on
    // descriptor 1.
    if (pipe2(aFd, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t stActions;
    posix_spawn_file_actions_init(&stActions);
    posix_spawn_file_actions_addopen(&stActions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&stActions, aFd[1], 1);
    if (!_bStderr) posix_spawn_file_actions_addopen(&stActions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &s : _vArgv) argv.push_back(const_cast<char *>(s.c_str()));
    argv.push_back(nullptr);
    const double t0 = WallMs();
    pid_t pid = -1;
    const int s32Err = posix_spawnp(&pid, argv[0], &stActions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&stActions);
    // The parent's write end must be closed, or read would never see the end of the output.
    close(aFd[1]);
    if (s32Err != 0) {
        close(aFd[0]);
        return false;
    }
    char sz[65536];
    for (;;) {
        const ssize_t n = read(aFd[0], sz, sizeof sz);
        if (n > 0) _stRun.out.append(sz, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(aFd[0]);
    int s32Status = 0;
    rusage stUsage{};
    while (wait4(pid, &s32Status, 0, &stUsage) < 0 && errno == EINTR) {
    }
    _stRun.wallMs = WallMs() - t0;
    _stRun.cpuMs = (stUsage.ru_utime.tv_sec + stUsage.ru_stime.tv_sec) * 1e3 +
                   (stUsage.ru_utime.tv_usec + stUsage.ru_stime.tv_usec) / 1e3;
    // A child killed by a signal has no exit code and gets -1, but the function still returns true
    // because the child did start.
    _stRun.exitCode = WIFEXITED(s32Status) ? WEXITSTATUS(s32Status) : -1;
    return true;
}
