/*
 * Pruning of the log folder: before this run's log file is made, the folder keeps only its ten
 * newest ".txt" files by creation time (the file system's birth time, or the modification time
 * where it keeps none).
 *
 * Thread safety: none needed; the main program calls it once at start-up.
 */
#ifndef TQV_TQV_WIN_FILE_H
#define TQV_TQV_WIN_FILE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Files that the pruning keeps. */
#define TQV_WIN_FILE_KEEP_COUNT 10

/*
 * Deletes all but the ten newest files matching "*.txt" in a folder; folders whose names match
 * are neither counted nor touched, and files of equal creation second keep their listing order.
 *   _szFolder  the folder, without a trailing "/"
 * Returns 1 always: a missing or empty folder, an unreadable entry or a file that cannot be
 * deleted leaves files in place without a message.
 */
int TQV_WIN_FILE_KeepNewestTxt(const char *_szFolder);

#ifdef __cplusplus
}
#endif

#endif
