#include "tqv/tqv_win_process.h"

#include <string.h>

#include "platform/process/process.h"
#include "platform/win32/win32.h"
#include "tqv/tqv_debug.h"

int32_t TQV_WIN_PROCESS_FindCount(void)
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
        if (strcmp(stEntry.szExeFile, TQV_WIN_PROCESS_EXE_NAME) == 0)
            ++s32Count;
    }
    CloseHandle(hSnapShot);
    return s32Count;
}

int32_t TQV_WIN_PROCESS_KillProcess(void)
{
    DWORD au32ProcessID[TQV_WIN_PROCESS_MAX_KILL];
    uint32_t u32ProcessIDCount = 0;
    const DWORD u32Self = GetCurrentProcessId();
    PROCESSENTRY32 stEntry;
    HANDLE hSnapShot;
    BOOL bMore;
    uint32_t i;

    hSnapShot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapShot == INVALID_HANDLE_VALUE) {
        TQV_FAILED("hSnapShot %p", hSnapShot);
        return -1;
    }
    memset(&stEntry, 0, sizeof(stEntry));
    stEntry.dwSize = sizeof(stEntry);
    for (bMore = Process32First(hSnapShot, &stEntry); bMore; bMore = Process32Next(hSnapShot, &stEntry)) {
        if (stEntry.th32ProcessID == u32Self || strcmp(stEntry.szExeFile, TQV_WIN_PROCESS_EXE_NAME) != 0)
            continue;
        if (u32ProcessIDCount == TQV_WIN_PROCESS_MAX_KILL) {
            TQV_FAILED("u32ProcessIDCount %u", u32ProcessIDCount + 1);
            CloseHandle(hSnapShot);
            return -1;
        }
        au32ProcessID[u32ProcessIDCount++] = stEntry.th32ProcessID;
    }
    CloseHandle(hSnapShot);

    for (i = 0; i < u32ProcessIDCount; ++i) {
        HANDLE hProcess = OpenProcess(PROCESS_TERMINATE, FALSE, au32ProcessID[i]);
        if (hProcess == NULL)
            continue; /* ended since the walk, or not ours to end */
        TerminateProcess(hProcess, 0);
        CloseHandle(hProcess);
    }
    return (int32_t)u32ProcessIDCount;
}
