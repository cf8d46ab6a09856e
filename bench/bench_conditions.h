// The conditions every benchmark prints before its figures: program, date, CPU and a WARNING
// for each build setting that makes the figures meaningless.
#ifndef BENCH_BENCH_CONDITIONS_H
#define BENCH_BENCH_CONDITIONS_H

// Prints "<program>: <date>", the CPU model with its hardware threads and the kernel, then one
// WARNING line each for assertions on, optimisation off and a sanitizer build.
void PrintBenchConditions(const char* szProgram);

#endif
