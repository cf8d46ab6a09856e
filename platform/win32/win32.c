#define _GNU_SOURCE
#include "platform/win32/win32.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* Any non-NULL value serves: the handle only tells standard output from everything else. */
static char s_stdout_tag;

HANDLE GetStdHandle(DWORD _u32StdHandle)
{
    return _u32StdHandle == STD_OUTPUT_HANDLE ? (HANDLE)&s_stdout_tag : NULL;
}

BOOL SetConsoleTextAttribute(HANDLE _hndConsole, WORD _u16Attribute)
{
    /* Windows colour bits are blue=1, green=2, red=4; ANSI numbers are red=1, green=2, blue=4. */
    static const int ansi_of_win[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    char seq[16];
    int fg;
    int n;

    if (_hndConsole != (HANDLE)&s_stdout_tag)
        return FALSE;
    if (!isatty(fileno(stdout)))
        return TRUE;
    fg = ansi_of_win[_u16Attribute & 7];
    n = snprintf(seq, sizeof(seq), "\033[%d;%dm", (_u16Attribute & 8) ? 1 : 0, 30 + fg);
    fwrite(seq, 1, (size_t)n, stdout);
    return TRUE;
}

DWORD GetTickCount(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (DWORD)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

void Sleep(DWORD _u32Milliseconds)
{
    struct timespec ts;
    ts.tv_sec = _u32Milliseconds / 1000u;
    ts.tv_nsec = (long)(_u32Milliseconds % 1000u) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int64_t _time64(int64_t *_ps64Time)
{
    int64_t s64Now = (int64_t)time(NULL);
    if (_ps64Time != NULL)
        *_ps64Time = s64Now;
    return s64Now;
}

DWORD GetModuleFileNameA(HANDLE _hndModule, char *_szFileName, DWORD _u32Size)
{
    char szPath[4096];
    ssize_t n;
    size_t copy;

    (void)_hndModule;
    if (_szFileName == NULL || _u32Size == 0)
        return 0;
    n = readlink("/proc/self/exe", szPath, sizeof(szPath) - 1);
    if (n <= 0) {
        _szFileName[0] = '\0';
        return 0;
    }
    copy = (size_t)n < _u32Size - 1 ? (size_t)n : _u32Size - 1;
    memcpy(_szFileName, szPath, copy);
    _szFileName[copy] = '\0';
    return (DWORD)copy;
}

void OutputDebugStringA(const char *_szText)
{
    const char *szSink = getenv("VONDREL_DEBUG_OUTPUT");
    FILE *pFile;

    if (_szText == NULL || szSink == NULL || szSink[0] == '\0')
        return;
    pFile = fopen(szSink, "ab");
    if (pFile == NULL)
        return;
    fputs(_szText, pFile);
    fclose(pFile);
}

DWORD GetCurrentThreadId(void)
{
    return (DWORD)syscall(SYS_gettid);
}

DWORD GetCurrentProcessId(void)
{
    return (DWORD)getpid();
}
