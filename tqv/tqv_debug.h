/*
 * The program's one log routine and its fatal stop.
 *
 * Each call of TQV_DEBUG_Print makes exactly one line:
 *   "YYYY-MM-DD hh:mm:ss [ss] tttttt LEVEL  file:function:line message\r\n"
 * at most 253 characters before its CR LF. The line goes to a ring of the last 32 lines, to the
 * log file named by g_szDebugLogFile (opened by the first line and appended to, never emptied,
 * never closed; each line flushed) and to standard output in the caller's console colour.
 *
 * Thread safety: any thread may print; whole calls are serialised by one process-wide mutex.
 */
#ifndef TQV_TQV_DEBUG_H
#define TQV_TQV_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Console attributes of the four levels. */
#define TQV_DEBUG_ATTR_INFO 0x0E
#define TQV_DEBUG_ATTR_DEBUG 0x02
#define TQV_DEBUG_ATTR_FAILED 0x0C
#define TQV_DEBUG_ATTR_ASSERT 0x09

#define TQV_DEBUG_RING_LINES 32
#define TQV_DEBUG_LINE_SIZE 256
#define TQV_DEBUG_PATH_SIZE 260

/* This run's log file; set once before the first line is printed. */
extern char g_szDebugLogFile[TQV_DEBUG_PATH_SIZE];

/*
 * Formats and writes one log line.
 *   _s32Attribute  console text attribute of the line (TQV_DEBUG_ATTR_*)
 *   _szLevel       "INFO ", "DEBUG", "FAILED" or "ASSERT"
 *   _szFile        the caller's source path; only the part after its last "/" or backslash is
 *                  printed, the whole path when it has neither
 *   _u32Line       the caller's line number
 *   _szFunction    the caller's function name
 *   _szFormat      printf format of the message, then its arguments
 * Returns nothing and keeps the caller's errno; failures of the file or console are ignored.
 */
void TQV_DEBUG_Print(int _s32Attribute, const char *_szLevel, const char *_szFile, uint32_t _u32Line,
                     const char *_szFunction, const char *_szFormat, ...)
    __attribute__((__format__(__printf__, 6, 7)));

/*
 * Writes the ring, oldest line first, to "assert.txt" in the current directory and aborts.
 * Takes no lock; skips the dump when the file cannot be opened. Does not return.
 */
void TQV_DEBUG_Fatal(void) __attribute__((__noreturn__));

/* Shorthands that pass the caller's file, line and function. */
#define TQV_INFO(...) TQV_DEBUG_Print(TQV_DEBUG_ATTR_INFO, "INFO ", __FILE__, __LINE__, __func__, __VA_ARGS__)
#define TQV_DEBUG(...) TQV_DEBUG_Print(TQV_DEBUG_ATTR_DEBUG, "DEBUG", __FILE__, __LINE__, __func__, __VA_ARGS__)
#define TQV_FAILED(...) TQV_DEBUG_Print(TQV_DEBUG_ATTR_FAILED, "FAILED", __FILE__, __LINE__, __func__, __VA_ARGS__)
#define TQV_ASSERT(...) TQV_DEBUG_Print(TQV_DEBUG_ATTR_ASSERT, "ASSERT", __FILE__, __LINE__, __func__, __VA_ARGS__)

/* Variants for callers whose logged function name differs from __func__ ("CVondrelDlg::OnTimer"). */
#define TQV_INFO_F(fn, ...) TQV_DEBUG_Print(TQV_DEBUG_ATTR_INFO, "INFO ", __FILE__, __LINE__, fn, __VA_ARGS__)
#define TQV_DEBUG_F(fn, ...) TQV_DEBUG_Print(TQV_DEBUG_ATTR_DEBUG, "DEBUG", __FILE__, __LINE__, fn, __VA_ARGS__)
#define TQV_FAILED_F(fn, ...) TQV_DEBUG_Print(TQV_DEBUG_ATTR_FAILED, "FAILED", __FILE__, __LINE__, fn, __VA_ARGS__)
#define TQV_ASSERT_F(fn, ...) TQV_DEBUG_Print(TQV_DEBUG_ATTR_ASSERT, "ASSERT", __FILE__, __LINE__, fn, __VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif
