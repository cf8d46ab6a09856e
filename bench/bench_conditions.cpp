/*
 * Collects facts about the running machine and prints them as a heading. The warnings are chosen
 * by the preprocessor, so they reflect the flags this source was compiled with.
 */
#include "bench/bench_conditions.h"

#include <sys/utsname.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

// The first "model name" line is enough; the 2 skips the colon and the blank after it. Without
// such a line the result is "unknown".
static std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

void PrintBenchConditions(const char* szProgram) {
  char szDate[64];
  std::time_t t = std::time(nullptr);
  std::strftime(szDate, sizeof(szDate), "%Y-%m-%d %H:%M:%S", std::localtime(&t));
  struct utsname u {};
  uname(&u);
  std::printf("%s: %s\nCPU: %s, %u hardware threads, %s %s\n", szProgram, szDate, CpuModel().c_str(),
              std::thread::hardware_concurrency(), u.sysname, u.release);
#ifndef NDEBUG
  std::printf("WARNING: assertions are on; figures are not representative\n");
#endif
#ifndef __OPTIMIZE__
  std::printf("WARNING: optimisation is off; figures are not representative\n");
#endif
#ifdef VONDREL_UNDER_SANITIZER
  std::printf("WARNING: built with a sanitizer; figures are not representative\n");
#endif
}
