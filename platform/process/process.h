/*
 * The part of the Windows process API that the single-instance check uses: a snapshot of the
 * process list walked with Process32First / Process32Next, OpenProcess for the right to end a
 * process, TerminateProcess and CloseHandle.
 *
 * On Linux a process's executable name is the file name of its /proc/<pid>/exe link (not the
 * 15-byte comm), exactly as the link gives it. Processes whose link cannot be read (zombies,
 * other users' processes without the rights) are not listed. TerminateProcess ends the process
 * at once, as Windows does, with SIGKILL; Linux cannot choose the exit code of a process that is
 * killed, so the code given is not seen by its parent.
 *
 * For tests: when the environment variable VONDREL_PROCESS_GROUP holds a process group id, a
 * snapshot lists only the members of that group, so that a test sees and ends only the
 * processes that it started itself.
 *
 * Thread safety: every function may be called from any thread; a handle is used by one thread
 * at a time.
 */
#ifndef PLATFORM_PROCESS_PROCESS_H
#define PLATFORM_PROCESS_PROCESS_H

#include <stdint.h>

#include "platform/win32/win32.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#define TH32CS_SNAPPROCESS 0x00000002u
#define PROCESS_TERMINATE 0x0001u

typedef struct {
    DWORD dwSize;              /* sizeof(PROCESSENTRY32), set by the caller */
    DWORD th32ProcessID;       /* the process id */
    char szExeFile[MAX_PATH];  /* the executable's file name, UTF-8, cut to MAX_PATH - 1 bytes */
} PROCESSENTRY32;

/*
 * Takes a snapshot of the running processes (_u32Flags must include TH32CS_SNAPPROCESS;
 * _u32ProcessId is ignored). Returns the snapshot handle, to be closed with CloseHandle, or
 * INVALID_HANDLE_VALUE when the process list cannot be read.
 */
HANDLE CreateToolhelp32Snapshot(DWORD _u32Flags, DWORD _u32ProcessId);

/*
 * Fill *_pstEntry with the first, or the next, process of the snapshot, in increasing id order.
 * Return TRUE, or FALSE at the end of the list, for a bad handle, or when _pstEntry->dwSize is
 * smaller than sizeof(PROCESSENTRY32).
 */
BOOL Process32First(HANDLE _hndSnapshot, PROCESSENTRY32 *_pstEntry);
BOOL Process32Next(HANDLE _hndSnapshot, PROCESSENTRY32 *_pstEntry);

/*
 * Opens a process for PROCESS_TERMINATE. Returns its handle, to be closed with CloseHandle, or
 * NULL when the process does not exist or may not be signalled by the caller. The handle keeps
 * naming the same process even when its id is reused later.
 */
HANDLE OpenProcess(DWORD _u32DesiredAccess, BOOL _bInheritHandle, DWORD _u32ProcessId);

/*
 * Ends the process at once (SIGKILL) without waiting for it. _u32ExitCode cannot be passed on.
 * Returns TRUE, or FALSE for a bad handle or when the process can no longer be signalled.
 */
BOOL TerminateProcess(HANDLE _hndProcess, DWORD _u32ExitCode);

/* Closes a snapshot or a process handle. Returns TRUE, or FALSE for NULL or an unknown handle. */
BOOL CloseHandle(HANDLE _hndObject);

#ifdef __cplusplus
}
#endif

#endif
