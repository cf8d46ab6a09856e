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
 * an ANSI colour sequence, elsewhere (a file, a pipe) it writes nothing. Attribute 0 (black on
 * black) gives back the terminal's own colours.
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

/* ---- Files and folders ------------------------------------------------------------------ */

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

/* 100-nanosecond intervals since 1601-01-01 00:00 UTC, split into two 32-bit halves. */
typedef struct {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

typedef struct {
    DWORD dwFileAttributes;  /* FILE_ATTRIBUTE_DIRECTORY for a folder, else FILE_ATTRIBUTE_NORMAL */
    FILETIME ftCreationTime; /* the file system's birth time, or the modification time where it
                                keeps none */
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char cFileName[MAX_PATH]; /* the entry's name, UTF-8 */
} WIN32_FIND_DATAA;

/*
 * Creates the folder _szPathName (mode 0777 less the umask; _pSecurityAttributes is ignored).
 * Returns TRUE, or FALSE when it cannot be made, also when it exists already.
 */
BOOL CreateDirectoryA(const char *_szPathName, void *_pSecurityAttributes);

/*
 * Starts listing the entries of a folder that match a mask: _szFileName is "folder/mask", the
 * mask after the last "/" with "*" and "?" wild cards, matched without regard to case as Windows
 * does ("*.txt" also matches "A.TXT"). Entries are those of readdir, "." and ".." included when
 * they match. Fills *_pstFindData with the first match and returns the search handle, to be
 * closed with FindClose, or INVALID_HANDLE_VALUE when the folder cannot be read or nothing
 * matches.
 */
HANDLE FindFirstFileA(const char *_szFileName, WIN32_FIND_DATAA *_pstFindData);

/* Fills *_pstFindData with the next match; returns TRUE, or FALSE when there is none. */
BOOL FindNextFileA(HANDLE _hndFindFile, WIN32_FIND_DATAA *_pstFindData);

/* Ends a search. Returns TRUE, or FALSE for an invalid handle. */
BOOL FindClose(HANDLE _hndFindFile);

/* Deletes a file (never a folder). Returns TRUE, or FALSE when it cannot be deleted. */
BOOL DeleteFileA(const char *_szFileName);

#ifdef __cplusplus
}
#endif

#endif
