#define _GNU_SOURCE
#include "platform/process/process.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/pidfd.h>
#include <unistd.h>

/* Tags that tell this layer's two handle kinds apart. */
#define SNAPSHOT_TAG 0x534E4150u
#define PROCESS_TAG 0x50524F43u

typedef struct {
    uint32_t u32Tag;
    PROCESSENTRY32 *pstEntries;
    size_t u32Count;
    size_t u32Next;
} SNAPSHOT;

typedef struct {
    uint32_t u32Tag;
    pid_t pid;
    int fdPid; /* pidfd naming the process, -1 where the kernel has none */
} PROCESS;

/* The process group that a test confines snapshots to, or 0 for all processes. */
static pid_t _ScopeGroup(void)
{
    const char *szGroup = getenv("VONDREL_PROCESS_GROUP");
    long n;

    if (szGroup == NULL || szGroup[0] == '\0')
        return 0;
    n = strtol(szGroup, NULL, 10);
    return n > 0 ? (pid_t)n : 0;
}

/* The file name of /proc/<pid>/exe; 0 when the link cannot be read. */
static int _ExeName(pid_t _pid, char *_szName, size_t _u32Size)
{
    char szLink[64];
    char szTarget[4096];
    const char *szBase;
    ssize_t n;

    snprintf(szLink, sizeof(szLink), "/proc/%d/exe", (int)_pid);
    n = readlink(szLink, szTarget, sizeof(szTarget) - 1);
    if (n <= 0)
        return 0;
    szTarget[n] = '\0';
    szBase = strrchr(szTarget, '/');
    szBase = szBase != NULL ? szBase + 1 : szTarget;
    n = (ssize_t)strlen(szBase);
    if ((size_t)n >= _u32Size)
        n = (ssize_t)_u32Size - 1;
    memcpy(_szName, szBase, (size_t)n);
    _szName[n] = '\0';
    return 1;
}

static int _ByPid(const void *_pA, const void *_pB)
{
    const PROCESSENTRY32 *a = (const PROCESSENTRY32 *)_pA;
    const PROCESSENTRY32 *b = (const PROCESSENTRY32 *)_pB;
    return a->th32ProcessID < b->th32ProcessID ? -1 : a->th32ProcessID > b->th32ProcessID;
}

static int _Append(SNAPSHOT *_pstSnap, size_t *_pu32Capacity, pid_t _pid)
{
    PROCESSENTRY32 *pstEntry;

    if (_pstSnap->u32Count == *_pu32Capacity) {
        size_t u32New = *_pu32Capacity ? *_pu32Capacity * 2 : 256;
        PROCESSENTRY32 *pstGrown = (PROCESSENTRY32 *)realloc(_pstSnap->pstEntries, u32New * sizeof(*pstGrown));
        if (pstGrown == NULL)
            return 0;
        _pstSnap->pstEntries = pstGrown;
        *_pu32Capacity = u32New;
    }
    pstEntry = &_pstSnap->pstEntries[_pstSnap->u32Count];
    memset(pstEntry, 0, sizeof(*pstEntry));
    if (!_ExeName(_pid, pstEntry->szExeFile, sizeof(pstEntry->szExeFile)))
        return 1; /* gone, a zombie or not ours to read: not listed */
    pstEntry->dwSize = sizeof(*pstEntry);
    pstEntry->th32ProcessID = (DWORD)_pid;
    ++_pstSnap->u32Count;
    return 1;
}

HANDLE CreateToolhelp32Snapshot(DWORD _u32Flags, DWORD _u32ProcessId)
{
    const pid_t pgidScope = _ScopeGroup();
    SNAPSHOT *pstSnap;
    size_t u32Capacity = 0;
    struct dirent *pstDirent;
    DIR *pDir;

    (void)_u32ProcessId;
    if ((_u32Flags & TH32CS_SNAPPROCESS) == 0)
        return INVALID_HANDLE_VALUE;
    pDir = opendir("/proc");
    if (pDir == NULL)
        return INVALID_HANDLE_VALUE;
    pstSnap = (SNAPSHOT *)calloc(1, sizeof(*pstSnap));
    if (pstSnap == NULL) {
        closedir(pDir);
        return INVALID_HANDLE_VALUE;
    }
    pstSnap->u32Tag = SNAPSHOT_TAG;
    while ((pstDirent = readdir(pDir)) != NULL) {
        char *pEnd;
        long n;

        if (!isdigit((unsigned char)pstDirent->d_name[0]))
            continue;
        n = strtol(pstDirent->d_name, &pEnd, 10);
        if (*pEnd != '\0' || n <= 0)
            continue;
        if (pgidScope != 0 && getpgid((pid_t)n) != pgidScope)
            continue;
        if (!_Append(pstSnap, &u32Capacity, (pid_t)n)) {
            closedir(pDir);
            free(pstSnap->pstEntries);
            free(pstSnap);
            return INVALID_HANDLE_VALUE;
        }
    }
    closedir(pDir);
    if (pstSnap->u32Count > 1)
        qsort(pstSnap->pstEntries, pstSnap->u32Count, sizeof(*pstSnap->pstEntries), _ByPid);
    return pstSnap;
}

static BOOL _Entry(HANDLE _hndSnapshot, PROCESSENTRY32 *_pstEntry, int _bFirst)
{
    SNAPSHOT *pstSnap = (SNAPSHOT *)_hndSnapshot;

    if (pstSnap == NULL || _hndSnapshot == INVALID_HANDLE_VALUE || pstSnap->u32Tag != SNAPSHOT_TAG ||
        _pstEntry == NULL || _pstEntry->dwSize < sizeof(PROCESSENTRY32))
        return FALSE;
    if (_bFirst)
        pstSnap->u32Next = 0;
    if (pstSnap->u32Next >= pstSnap->u32Count)
        return FALSE;
    *_pstEntry = pstSnap->pstEntries[pstSnap->u32Next++];
    return TRUE;
}

BOOL Process32First(HANDLE _hndSnapshot, PROCESSENTRY32 *_pstEntry)
{
    return _Entry(_hndSnapshot, _pstEntry, 1);
}

BOOL Process32Next(HANDLE _hndSnapshot, PROCESSENTRY32 *_pstEntry)
{
    return _Entry(_hndSnapshot, _pstEntry, 0);
}

HANDLE OpenProcess(DWORD _u32DesiredAccess, BOOL _bInheritHandle, DWORD _u32ProcessId)
{
    PROCESS *pstProcess;
    pid_t pid = (pid_t)_u32ProcessId;
    int fdPid;

    (void)_bInheritHandle;
    if ((_u32DesiredAccess & PROCESS_TERMINATE) == 0 || pid <= 0)
        return NULL;
    fdPid = pidfd_open(pid, 0);
    if (fdPid >= 0) {
        if (pidfd_send_signal(fdPid, 0, NULL, 0) != 0) {
            close(fdPid);
            return NULL;
        }
    } else if (errno != ENOSYS || kill(pid, 0) != 0) {
        return NULL;
    }
    pstProcess = (PROCESS *)calloc(1, sizeof(*pstProcess));
    if (pstProcess == NULL) {
        if (fdPid >= 0)
            close(fdPid);
        return NULL;
    }
    pstProcess->u32Tag = PROCESS_TAG;
    pstProcess->pid = pid;
    pstProcess->fdPid = fdPid;
    return pstProcess;
}

BOOL TerminateProcess(HANDLE _hndProcess, DWORD _u32ExitCode)
{
    PROCESS *pstProcess = (PROCESS *)_hndProcess;

    (void)_u32ExitCode;
    if (pstProcess == NULL || pstProcess->u32Tag != PROCESS_TAG)
        return FALSE;
    if (pstProcess->fdPid >= 0)
        return pidfd_send_signal(pstProcess->fdPid, SIGKILL, NULL, 0) == 0;
    return kill(pstProcess->pid, SIGKILL) == 0;
}

BOOL CloseHandle(HANDLE _hndObject)
{
    uint32_t u32Tag;

    if (_hndObject == NULL || _hndObject == INVALID_HANDLE_VALUE)
        return FALSE;
    u32Tag = *(const uint32_t *)_hndObject;
    if (u32Tag == SNAPSHOT_TAG) {
        SNAPSHOT *pstSnap = (SNAPSHOT *)_hndObject;
        pstSnap->u32Tag = 0;
        free(pstSnap->pstEntries);
        free(pstSnap);
        return TRUE;
    }
    if (u32Tag == PROCESS_TAG) {
        PROCESS *pstProcess = (PROCESS *)_hndObject;
        pstProcess->u32Tag = 0;
        if (pstProcess->fdPid >= 0)
            close(pstProcess->fdPid);
        free(pstProcess);
        return TRUE;
    }
    return FALSE;
}
