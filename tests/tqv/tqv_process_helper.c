/*
 * A small program that the process tests copy under several file names and start.
 *   helper wait              sleeps until it is killed (or its parent ends)
 *   helper count <logfile>   prints "result=<TQV_WIN_PROCESS_FindCount()>"
 *   helper kill <logfile>    prints "result=<TQV_WIN_PROCESS_KillProcess()>"
 */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "tqv/tqv_debug.h"
#include "tqv/tqv_win_process.h"

int main(int argc, char **argv)
{
    int s32Ret;

    /* Never outlive the test that started us. */
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 2)
        return 2;
    if (strcmp(argv[1], "wait") == 0) {
        for (;;)
            pause();
    }
    if (argc < 3)
        return 2;
    snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s", argv[2]);
    if (strcmp(argv[1], "count") == 0)
        s32Ret = TQV_WIN_PROCESS_FindCount();
    else if (strcmp(argv[1], "kill") == 0)
        s32Ret = TQV_WIN_PROCESS_KillProcess();
    else
        return 2;
    printf("result=%d\n", s32Ret);
    return 0;
}
