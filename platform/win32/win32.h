/*
 * The small part of the Win32 API that the in-house modules and the main program call,
 * implemented on POSIX. Nothing here exposes a POSIX type.
 *
 * Thread safety: every function may be called from any thread.
 */
#ifndef PLATFORM_WIN32_WIN32_H
#define PLATFORM_WIN32_WIN32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef void *HANDLE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

/* Returns the handle of standard output for STD_OUTPUT_HANDLE, NULL for any other id. */
HANDLE GetStdHandle(DWORD _u32StdHandle);

/*
 * Sets the colour of the text that follows on a console. The attribute is a Windows console
 * text attribute (bits 0-2 foreground blue, green, red; bit 3 bright); on a terminal it becomes
 * an ANSI colour sequence, elsewhere (a file, a pipe) it writes nothing.
 * Returns TRUE, or FALSE when _hndConsole is not the standard-output handle.
 */
BOOL SetConsoleTextAttribute(HANDLE _hndConsole, WORD _u16Attribute);

/* Milliseconds since an arbitrary start, from the monotonic clock; wraps after 49.7 days. */
DWORD GetTickCount(void);

/* Suspends the calling thread for _u32Milliseconds. */
void Sleep(DWORD _u32Milliseconds);

/* Seconds since 1970-01-01 00:00 UTC; stores them in *_ps64Time too when it is not NULL. */
int64_t _time64(int64_t *_ps64Time);

/*
 * Writes the path of the running executable into _szFileName (UTF-8, "/" separators), cut to
 * _u32Size - 1 bytes and zero-terminated. Returns the number of bytes copied, 0 on failure.
 */
DWORD GetModuleFileNameA(HANDLE _hndModule, char *_szFileName, DWORD _u32Size);

/*
 * Writes _szText to the debugger output. Without a debugger the text is discarded, as on
 * Windows; when the environment variable VONDREL_DEBUG_OUTPUT names a file, the text is appended
 * to it (the stand-in for a debugger's output window).
 */
void OutputDebugStringA(const char *_szText);

/* The calling thread's id as the system numbers it (the kernel thread id). */
DWORD GetCurrentThreadId(void);

/* The id of the calling process. */
DWORD GetCurrentProcessId(void);

#ifdef __cplusplus
}
#endif

#endif
