#include "tqv/tqv_win_process.h"

#include <string.h>

#include "platform/process/process.h"
#include "platform/win32/win32.h"
#include "tqv/tqv_debug.h"

/*
 * Walks one process snapshot and counts the processes named TQV_WIN_PROCESS_EXE_NAME, passing
 * over _u32Skip. The ids of the first _u32Max of them go to _pau32Ids when it is not NULL.
 * Returns the count, or -1 when no snapshot can be taken.
 */
static int32_t _WalkProductProcesses(DWORD _u32Skip, DWORD *_pau32Ids, uint32_t _u32Max)
{
    PROCESSENTRY32 stEntry;
    HANDLE hSnapShot;
    int32_t s32Count = 0;
    BOOL bMore;

    hSnapShot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapShot == INVALID_HANDLE_VALUE) {
        TQV_FAILED("hSnapShot %p", hSnapShot);
        return -1;
    }
    memset(&stEntry, 0, sizeof(stEntry));
    stEntry.dwSize = sizeof(stEntry);
    for (bMore = Process32First(hSnapShot, &stEntry); bMore; bMore = Process32Next(hSnapShot, &stEntry)) {
        if (stEntry.th32ProcessID == _u32Skip || strcmp(stEntry.szExeFile, TQV_WIN_PROCESS_EXE_NAME) != 0)
            continue;
        if (_pau32Ids != NULL && (uint32_t)s32Count < _u32Max)
            _pau32Ids[s32Count] = stEntry.th32ProcessID;
        ++s32Count;
    }
    CloseHandle(hSnapShot);
    return s32Count;
}

int32_t TQV_WIN_PROCESS_FindCount(void)
{
    /* Process id 0 is never a program's, so nothing is passed over: this instance counts too. */
    return _WalkProductProcesses(0, NULL, 0);
}

int32_t TQV_WIN_PROCESS_KillProcess(void)
{
    DWORD au32ProcessID[TQV_WIN_PROCESS_MAX_KILL];
    int32_t s32Count;
    int32_t i;

    s32Count = _WalkProductProcesses(GetCurrentProcessId(), au32ProcessID, TQV_WIN_PROCESS_MAX_KILL);
    if (s32Count < 0)
        return -1;
    if (s32Count > TQV_WIN_PROCESS_MAX_KILL) {
        TQV_FAILED("u32ProcessIDCount %u", (unsigned)TQV_WIN_PROCESS_MAX_KILL + 1);
        return -1;
    }
    for (i = 0; i < s32Count; ++i) {
        HANDLE hProcess = OpenProcess(PROCESS_TERMINATE, FALSE, au32ProcessID[i]);
        if (hProcess == NULL)
            continue; /* ended since the walk, or not ours to end */
        TerminateProcess(hProcess, 0);
        CloseHandle(hProcess);
    }
    return s32Count;
}
