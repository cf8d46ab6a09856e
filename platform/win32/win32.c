#define _GNU_SOURCE
#include "platform/win32/win32.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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
    /* Attribute 0 is black on black: unreadable on a console, and on a terminal whose background
     * is not black it would turn everything after it black. It becomes the terminal's own
     * colours, which is what a program that sets 0 after its line leaves the user with. */
    if ((_u16Attribute & 0xFF) == 0) {
        fputs("\033[0m", stdout);
        return TRUE;
    }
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

/* ---- Files and folders ------------------------------------------------------------------ */

BOOL CreateDirectoryA(const char *_szPathName, void *_pSecurityAttributes)
{
    (void)_pSecurityAttributes;
    if (_szPathName == NULL)
        return FALSE;
    return mkdir(_szPathName, 0777) == 0;
}

BOOL DeleteFileA(const char *_szFileName)
{
    if (_szFileName == NULL)
        return FALSE;
    return unlink(_szFileName) == 0;
}

#define FIND_TAG 0x46494E44u

typedef struct {
    uint32_t u32Tag;
    DIR *pDir;
    char szFolder[4096];
    char szMask[MAX_PATH];
} FIND_STATE;

/* Seconds since 1601 to 1970. */
#define FILETIME_UNIX_EPOCH 11644473600ull

static FILETIME _FileTime(int64_t _s64Seconds, uint32_t _u32Nanoseconds)
{
    FILETIME stTime = {0, 0};
    uint64_t u64Ticks;

    if (_s64Seconds < -(int64_t)FILETIME_UNIX_EPOCH)
        return stTime;
    u64Ticks = ((uint64_t)(_s64Seconds + (int64_t)FILETIME_UNIX_EPOCH)) * 10000000ull + _u32Nanoseconds / 100u;
    stTime.dwLowDateTime = (DWORD)u64Ticks;
    stTime.dwHighDateTime = (DWORD)(u64Ticks >> 32);
    return stTime;
}

/* Fills *_pstData for the entry _szName of the search's folder; 0 when it vanished meanwhile. */
static int _Describe(const FIND_STATE *_pstFind, const char *_szName, WIN32_FIND_DATAA *_pstData)
{
    const unsigned u32Mask = STATX_TYPE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;
    char szPath[4096 + MAX_PATH + 2];
    struct statx stx;
    size_t u32Len;

    if (snprintf(szPath, sizeof(szPath), "%s/%s", _pstFind->szFolder, _szName) >= (int)sizeof(szPath))
        return 0;
    /* A link is described by what it leads to, a dangling one by the link itself. */
    if (statx(AT_FDCWD, szPath, AT_STATX_SYNC_AS_STAT, u32Mask, &stx) != 0 &&
        statx(AT_FDCWD, szPath, AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, u32Mask, &stx) != 0)
        return 0;
    memset(_pstData, 0, sizeof(*_pstData));
    _pstData->dwFileAttributes = S_ISDIR(stx.stx_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (stx.stx_mask & STATX_BTIME)
        _pstData->ftCreationTime = _FileTime(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
    else
        _pstData->ftCreationTime = _FileTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    _pstData->ftLastAccessTime = _FileTime(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
    _pstData->ftLastWriteTime = _FileTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    _pstData->nFileSizeHigh = (DWORD)(stx.stx_size >> 32);
    _pstData->nFileSizeLow = (DWORD)stx.stx_size;
    u32Len = strlen(_szName);
    if (u32Len >= sizeof(_pstData->cFileName))
        u32Len = sizeof(_pstData->cFileName) - 1;
    memcpy(_pstData->cFileName, _szName, u32Len);
    _pstData->cFileName[u32Len] = '\0';
    return 1;
}

static BOOL _FindNext(FIND_STATE *_pstFind, WIN32_FIND_DATAA *_pstData)
{
    struct dirent *pstDirent;

    while ((pstDirent = readdir(_pstFind->pDir)) != NULL) {
        if (fnmatch(_pstFind->szMask, pstDirent->d_name, FNM_CASEFOLD) != 0)
            continue;
        if (_Describe(_pstFind, pstDirent->d_name, _pstData))
            return TRUE;
    }
    return FALSE;
}

HANDLE FindFirstFileA(const char *_szFileName, WIN32_FIND_DATAA *_pstFindData)
{
    FIND_STATE *pstFind;
    const char *szSlash;
    size_t u32FolderLen;

    if (_szFileName == NULL || _pstFindData == NULL)
        return INVALID_HANDLE_VALUE;
    szSlash = strrchr(_szFileName, '/');
    u32FolderLen = szSlash != NULL ? (size_t)(szSlash - _szFileName) : 0;
    pstFind = (FIND_STATE *)calloc(1, sizeof(*pstFind));
    if (pstFind == NULL)
        return INVALID_HANDLE_VALUE;
    if (szSlash == NULL) {
        strcpy(pstFind->szFolder, ".");
    } else if (u32FolderLen == 0) {
        strcpy(pstFind->szFolder, "/");
    } else if (u32FolderLen < sizeof(pstFind->szFolder)) {
        memcpy(pstFind->szFolder, _szFileName, u32FolderLen);
    } else {
        free(pstFind);
        return INVALID_HANDLE_VALUE;
    }
    if (snprintf(pstFind->szMask, sizeof(pstFind->szMask), "%s", szSlash != NULL ? szSlash + 1 : _szFileName) >=
        (int)sizeof(pstFind->szMask)) {
        free(pstFind);
        return INVALID_HANDLE_VALUE;
    }
    pstFind->pDir = opendir(pstFind->szFolder);
    if (pstFind->pDir == NULL) {
        free(pstFind);
        return INVALID_HANDLE_VALUE;
    }
    pstFind->u32Tag = FIND_TAG;
    if (!_FindNext(pstFind, _pstFindData)) {
        FindClose(pstFind);
        return INVALID_HANDLE_VALUE;
    }
    return pstFind;
}

BOOL FindNextFileA(HANDLE _hndFindFile, WIN32_FIND_DATAA *_pstFindData)
{
    FIND_STATE *pstFind = (FIND_STATE *)_hndFindFile;

    if (pstFind == NULL || _hndFindFile == INVALID_HANDLE_VALUE || pstFind->u32Tag != FIND_TAG ||
        _pstFindData == NULL)
        return FALSE;
    return _FindNext(pstFind, _pstFindData);
}

BOOL FindClose(HANDLE _hndFindFile)
{
    FIND_STATE *pstFind = (FIND_STATE *)_hndFindFile;

    if (pstFind == NULL || _hndFindFile == INVALID_HANDLE_VALUE || pstFind->u32Tag != FIND_TAG)
        return FALSE;
    pstFind->u32Tag = 0;
    closedir(pstFind->pDir);
    free(pstFind);
    return TRUE;
}
