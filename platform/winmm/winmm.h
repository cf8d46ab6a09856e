/*
 * WinMM's PlaySoundA as the program uses it: a WAV file played by name, synchronously or
 * asynchronously. Files are read whole with libsndfile and played through the PulseAudio simple
 * API (PipeWire desktops serve it too) on a player thread of this layer.
 *
 * As on Windows, one sound plays at a time: every call replaces a sound still playing, the
 * asynchronous one returns at once and the synchronous one returns after its sound has played.
 * A file that cannot be read or a missing sound server plays nothing and changes nothing else;
 * there is no default sound in its place.
 *
 * Thread safety: any thread may call PlaySoundA.
 */
#ifndef PLATFORM_WINMM_WINMM_H
#define PLATFORM_WINMM_WINMM_H

#include "platform/win32/win32.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *HMODULE;

#define SND_SYNC 0x0000u
#define SND_ASYNC 0x0001u
#define SND_NODEFAULT 0x0002u
#define SND_FILENAME 0x00020000u

/*
 * Plays one sound file.
 *   _szSound   path of the WAV file (any format libsndfile reads), relative to the current
 *              directory or absolute
 *   _hndModule unused (NULL)
 *   _u32Flags  SND_FILENAME, with SND_ASYNC to return at once (SND_SYNC is 0); SND_NODEFAULT is
 *              accepted and changes nothing
 * Returns TRUE when the file was read and, for a synchronous call, played to its end; FALSE for
 * a NULL name, flags without SND_FILENAME, an unreadable file, no sound server, or a synchronous
 * sound cut short by a later call.
 */
BOOL PlaySoundA(const char *_szSound, HMODULE _hndModule, DWORD _u32Flags);

#ifdef __cplusplus
}
#endif

#endif
