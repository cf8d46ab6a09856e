/*
 * The settings tool's log print and fatal dump. The tool links none of the main program's
 * in-house objects: it has its own line print, without a lock (the tool has one thread), without
 * a log file, and with LF line ends.
 *
 * Each call of TQV_DEBUG_PrintConsole makes one line:
 *   "YYYY-MM-DD hh:mm:ss [ss] tttttt LEVEL  file:function:line message\n"
 * at most 254 characters before its LF, kept in a ring of the last 32 lines and written to
 * standard output in the caller's console colour; the colour is set to 0 after the line.
 *
 * Thread safety: none; the tool's one thread (the dialog's) prints.
 */
#ifndef SETTINGS_TOOL_VONDRELSETTINGDEBUG_H
#define SETTINGS_TOOL_VONDRELSETTINGDEBUG_H

#include <stdint.h>

/* The four levels' attributes (TQV_DEBUG_ATTR_*) and TQV_DEBUG_Fatal's declaration. */
#include "tqv/tqv_debug.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Formats and writes one log line; the arguments are TQV_DEBUG_Print's.
 *   _s32Attribute  console text attribute of the line (TQV_DEBUG_ATTR_*)
 *   _szLevel       "INFO ", "DEBUG", "FAILED" or "ASSERT"
 *   _szFile        the caller's source path; the part after its last "/" or backslash is printed
 *   _u32Line       the caller's line number
 *   _szFunction    the caller's function name
 *   _szFormat      printf format of the message, then its arguments
 * Returns nothing and keeps the caller's errno; failures of the console are ignored.
 */
void TQV_DEBUG_PrintConsole(int _s32Attribute, const char *_szLevel, const char *_szFile, uint32_t _u32Line,
                            const char *_szFunction, const char *_szFormat, ...)
    __attribute__((__format__(__printf__, 6, 7)));

/* TQV_DEBUG_Fatal (declared in tqv/tqv_debug.h) is the tool's: it writes this ring, oldest line
 * first, to "assert.txt" in the current directory and aborts. */

#ifdef __cplusplus
}
#endif

/* Every line of the tool names its dialog's source file. */
#define VS_LOG_FILE "VondrelSettingDlg.cpp"
#define VS_INFO(fn, ...) TQV_DEBUG_PrintConsole(TQV_DEBUG_ATTR_INFO, "INFO ", VS_LOG_FILE, __LINE__, fn, __VA_ARGS__)
#define VS_DEBUG(fn, ...) TQV_DEBUG_PrintConsole(TQV_DEBUG_ATTR_DEBUG, "DEBUG", VS_LOG_FILE, __LINE__, fn, __VA_ARGS__)
#define VS_FAILED(fn, ...) \
    TQV_DEBUG_PrintConsole(TQV_DEBUG_ATTR_FAILED, "FAILED", VS_LOG_FILE, __LINE__, fn, __VA_ARGS__)
#define VS_ASSERT(fn, ...) \
    TQV_DEBUG_PrintConsole(TQV_DEBUG_ATTR_ASSERT, "ASSERT", VS_LOG_FILE, __LINE__, fn, __VA_ARGS__)

#endif
