/*
 * Counting and ending the running instances of the main program, for its single-instance check.
 *
 * An instance is a process whose executable file name equals TQV_WIN_PROCESS_EXE_NAME byte for
 * byte: the comparison is case-sensitive, and a copy of the program under another file name is
 * not an instance.
 *
 * Thread safety: both functions may be called from any thread; the main program calls them once
 * at start-up.
 */
#ifndef TQV_TQV_WIN_PROCESS_H
#define TQV_TQV_WIN_PROCESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TQV_WIN_PROCESS_EXE_NAME "Tarvex批扫平台"

/* Most other instances that TQV_WIN_PROCESS_KillProcess ends in one call. */
#define TQV_WIN_PROCESS_MAX_KILL 63

/*
 * Returns the number of running instances, the calling process included when it runs under that
 * name, or -1 with the reason in the debug log when the process list cannot be read.
 */
int32_t TQV_WIN_PROCESS_FindCount(void);

/*
 * Ends every other instance at once, never the calling process, without waiting for them.
 * Returns how many it found (also those that could not be opened or ended), or -1 with the
 * reason in the debug log when the process list cannot be read or more than
 * TQV_WIN_PROCESS_MAX_KILL others run; then none is ended.
 */
int32_t TQV_WIN_PROCESS_KillProcess(void);

#ifdef __cplusplus
}
#endif

#endif
