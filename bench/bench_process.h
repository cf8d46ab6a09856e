// Clocks and child processes for the benchmarks: wall and process CPU time, the machine's load,
// and a program run without a shell with its output and its CPU time.
#ifndef BENCH_BENCH_PROCESS_H
#define BENCH_BENCH_PROCESS_H

#include <string>
#include <vector>

// Milliseconds of the monotonic clock.
double WallMs();
// Milliseconds of CPU time used so far by all threads of this process.
double ProcessCpuMs();
// The load averages over 1, 5 and 15 minutes as "/proc/loadavg" gives them ("?" if unreadable).
std::string LoadAverage();

struct ProcessRun {
    int exitCode = -1;   // the program's exit code; -1 when it could not start or was killed
    std::string out;     // its standard output
    double wallMs = 0;   // from start to exit
    double cpuMs = 0;    // user and system time of the process (and of children it waited for)
};

// Runs _vArgv[0] (looked up on PATH) with the rest as arguments, standard input from /dev/null,
// standard error kept when _bStderr, else sent to /dev/null. Safe in a process with threads
// (posix_spawn). Returns false when the program could not be started.
bool RunProcess(const std::vector<std::string> &_vArgv, ProcessRun &_stRun, bool _bStderr = false);

#endif
