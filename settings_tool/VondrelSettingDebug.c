/*
 * Builds each log line in place in a slot of a static ring and prints that same slot to standard
 * output, so the latest lines stay in memory without a second copy. The fatal path then writes the
 * ring to a file and aborts. Both work from one ring index, which names the slot to be overwritten
 * next.
 */
#define _GNU_SOURCE
#include "settings_tool/VondrelSettingDebug.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/win32/win32.h"

/* Longest line before its LF: text, LF and the terminating zero fill the 256 bytes. */
#define LINE_TEXT_MAX (TQV_DEBUG_LINE_SIZE - 2)

static char s_aszRing[TQV_DEBUG_RING_LINES][TQV_DEBUG_LINE_SIZE];
static uint32_t s_u32RingIndex;
static uint8_t s_u8Sequence;
static HANDLE s_hndStdout;

static const char *_BaseName(const char *_szFile)
{
    const char *szName = _szFile;
    const char *p;

    if (_szFile == NULL)
        return "";
    /* A path such as "a/b\c.cpp" gives "c.cpp"; one that ends in a separator gives an empty name. */
    for (p = _szFile; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            szName = p + 1;
    }
    return szName;
}

void TQV_DEBUG_PrintConsole(int _s32Attribute, const char *_szLevel, const char *_szFile, uint32_t _u32Line,
                            const char *_szFunction, const char *_szFormat, ...)
{
    char *szLine;
    int s32SavedErrno;
    time_t tNow;
    struct tm stNow;
    size_t u32Len;
    int n;
    va_list args;

    if (s_hndStdout == NULL)
        s_hndStdout = GetStdHandle(STD_OUTPUT_HANDLE);
    s32SavedErrno = errno;

    tNow = time(NULL);
    localtime_r(&tNow, &stNow);

    szLine = s_aszRing[s_u32RingIndex];
    memset(szLine, 0, TQV_DEBUG_LINE_SIZE);
    n = snprintf(szLine, TQV_DEBUG_LINE_SIZE, "%04d-%02d-%02d %02d:%02d:%02d [%02x] %06u %-6s %s:%s:%u ",
                 stNow.tm_year + 1900, stNow.tm_mon + 1, stNow.tm_mday, stNow.tm_hour, stNow.tm_min,
                 stNow.tm_sec, (unsigned)s_u8Sequence, (unsigned)GetCurrentThreadId(),
                 _szLevel != NULL ? _szLevel : "", _BaseName(_szFile),
                 _szFunction != NULL ? _szFunction : "", (unsigned)_u32Line);
    u32Len = n < 0 ? 0 : strlen(szLine);
    if (u32Len < TQV_DEBUG_LINE_SIZE - 1 && _szFormat != NULL) {
        va_start(args, _szFormat);
        vsnprintf(szLine + u32Len, TQV_DEBUG_LINE_SIZE - u32Len, _szFormat, args);
        va_end(args);
        u32Len = strlen(szLine);
    }
    /* A full buffer holds 255 characters, which leaves no room for LF and terminator; cutting to
       254 puts the LF at index 254 and the zero at 255. */
    if (u32Len > LINE_TEXT_MAX)
        u32Len = LINE_TEXT_MAX;
    szLine[u32Len] = '\n';
    szLine[u32Len + 1] = '\0';

    SetConsoleTextAttribute(s_hndStdout, (WORD)_s32Attribute);
    fprintf(stdout, "%s", szLine);
    SetConsoleTextAttribute(s_hndStdout, 0);
    fflush(stdout);

    s_u32RingIndex = (s_u32RingIndex + 1) % TQV_DEBUG_RING_LINES;
    errno = s32SavedErrno;
    ++s_u8Sequence;
}

void TQV_DEBUG_Fatal(void)
{
    FILE *pFile = fopen("assert.txt", "wb+");
    /* The index already points past the newest line, so in a full ring it is the oldest. With
       index 5 the order is slots 5 to 31, then 0 to 4; unused slots are empty and add nothing. */
    uint32_t u32Start = s_u32RingIndex;
    uint32_t i;

    if (pFile != NULL) {
        for (i = 0; i < TQV_DEBUG_RING_LINES; ++i) {
            const char *szLine = s_aszRing[(u32Start + i) % TQV_DEBUG_RING_LINES];
            fwrite(szLine, 1, strnlen(szLine, TQV_DEBUG_LINE_SIZE), pFile);
        }
        fclose(pFile);
    }
    abort();
}
