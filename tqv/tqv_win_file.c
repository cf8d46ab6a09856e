#include "tqv/tqv_win_file.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/win32/win32.h"

typedef struct {
    uint32_t u32CreationTime; /* whole seconds since 1970 */
    char szName[MAX_PATH];
} TQV_WIN_FILE_RECORD;

/* Ticks of 100 ns from 1601 to 1970. */
#define FILETIME_TO_1970 116444736000000000ull

static uint32_t _Seconds(FILETIME _stTime)
{
    uint64_t u64Ticks = ((uint64_t)_stTime.dwHighDateTime << 32) | _stTime.dwLowDateTime;

    if (u64Ticks < FILETIME_TO_1970)
        return 0;
    return (uint32_t)((u64Ticks - FILETIME_TO_1970) / 10000000ull);
}

/* Lists the folder's "*.txt" files; returns their count, *_ppstRecords to be freed by the caller. */
static uint32_t _ListTxt(const char *_szFolder, TQV_WIN_FILE_RECORD **_ppstRecords)
{
    TQV_WIN_FILE_RECORD *pstRecords = NULL;
    uint32_t u32Count = 0;
    uint32_t u32Capacity = 0;
    char szPattern[4096];
    WIN32_FIND_DATAA stData;
    HANDLE hFind;

    *_ppstRecords = NULL;
    if (snprintf(szPattern, sizeof(szPattern), "%s/*.txt", _szFolder) >= (int)sizeof(szPattern))
        return 0;
    hFind = FindFirstFileA(szPattern, &stData);
    if (hFind == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (strcmp(stData.cFileName, ".") == 0 || strcmp(stData.cFileName, "..") == 0 ||
            (stData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        if (u32Count == u32Capacity) {
            uint32_t u32New = u32Capacity ? u32Capacity * 2 : 32;
            TQV_WIN_FILE_RECORD *pstGrown = (TQV_WIN_FILE_RECORD *)realloc(pstRecords, u32New * sizeof(*pstGrown));
            if (pstGrown == NULL)
                break; /* prune what was listed so far */
            pstRecords = pstGrown;
            u32Capacity = u32New;
        }
        pstRecords[u32Count].u32CreationTime = _Seconds(stData.ftCreationTime);
        memcpy(pstRecords[u32Count].szName, stData.cFileName, sizeof(stData.cFileName));
        ++u32Count;
    } while (FindNextFileA(hFind, &stData));
    FindClose(hFind);
    *_ppstRecords = pstRecords;
    return u32Count;
}

int TQV_WIN_FILE_KeepNewestTxt(const char *_szFolder)
{
    TQV_WIN_FILE_RECORD *pstRecords;
    TQV_WIN_FILE_RECORD stSwap;
    uint32_t u32Count;
    uint32_t i, j;

    if (_szFolder == NULL)
        return 1;
    u32Count = _ListTxt(_szFolder, &pstRecords);
    if (u32Count <= TQV_WIN_FILE_KEEP_COUNT) {
        free(pstRecords);
        return 1;
    }
    /* Oldest first; records of equal time are not exchanged. */
    for (i = 0; i < u32Count; ++i) {
        for (j = i + 1; j < u32Count; ++j) {
            if (pstRecords[i].u32CreationTime > pstRecords[j].u32CreationTime) {
                stSwap = pstRecords[i];
                pstRecords[i] = pstRecords[j];
                pstRecords[j] = stSwap;
            }
        }
    }
    for (i = 0; i < u32Count - TQV_WIN_FILE_KEEP_COUNT; ++i) {
        char szPath[4096 + MAX_PATH + 2];
        /* A cut path could name another file: such a file is left in place. */
        if (snprintf(szPath, sizeof(szPath), "%s/%s", _szFolder, pstRecords[i].szName) < (int)sizeof(szPath))
            DeleteFileA(szPath);
    }
    free(pstRecords);
    return 1;
}
