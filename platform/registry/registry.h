/*
 * Registry Run keys as XDG autostart entries: the part of the registry API that the settings
 * tool uses on the two Run keys, with Windows' results.
 *
 * Keys: HKEY_LOCAL_MACHINE with "SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Run" (or
 * the same path without "WOW6432Node\") is the system autostart folder: the first absolute
 * folder of XDG_CONFIG_DIRS followed by "/autostart", "/etc/xdg/autostart" without one.
 * HKEY_CURRENT_USER with "SOFTWARE\Microsoft\Windows\CurrentVersion\Run" is the user's:
 * "$XDG_CONFIG_HOME/autostart" when that is absolute, else "$HOME/.config/autostart". Sub-key
 * paths match without regard to ASCII letter case; any other key does not exist.
 *
 * Values: the value "N" is the desktop entry file "N.desktop" in that folder. A value written
 * with RegSetValueExA is the entry
 *     [Desktop Entry]
 *     Type=Application
 *     Name=N
 *     Exec="<data>"
 *     Path=<the data's folder: the part before its last "/">
 * in the desktop-entry quoting rules, so that the desktop runs exactly the program that the data
 * names, from its own folder, whatever characters the path holds; a read gives the data back
 * byte for byte. Any other regular file of that name (written by hand or by another program,
 * with other keys, a Hidden=true or another Exec) is a value that names no program: it reads as
 * the empty string. A name with "/" or a zero-length name is refused.
 *
 * Access: a key opened with KEY_SET_VALUE (KEY_ALL_ACCESS includes it) needs write access to its
 * folder, or, while the folder does not exist, to the nearest folder above it (a write creates
 * the missing folders, mode 0755); without it the open fails with ERROR_ACCESS_DENIED.
 *
 * Writes are atomic: the new entry is written to a temporary file in the folder, flushed to
 * disk and renamed over the old one; a failed write leaves the old entry and no temporary file.
 *
 * Thread safety: any thread may call; each handle is used by one thread at a time.
 */
#ifndef PLATFORM_REGISTRY_REGISTRY_H
#define PLATFORM_REGISTRY_REGISTRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t LONG;
typedef uint32_t REGSAM;
typedef struct RegistryKey *HKEY;

#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

/* Access rights. */
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_READ 0x20019u
#define KEY_ALL_ACCESS 0xF003Fu

/* Value types and read restrictions. */
#define REG_SZ 1u
#define RRF_RT_REG_SZ 0x00000002u

/* Results (Windows error codes). */
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_WRITE_FAULT 29
#define ERROR_READ_FAULT 30
#define ERROR_INVALID_PARAMETER 87
#define ERROR_DISK_FULL 112
#define ERROR_MORE_DATA 234
#define ERROR_UNSUPPORTED_TYPE 1630

/*
 * Opens one of the two Run keys.
 *   _hKey         HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER
 *   _szSubKey     the Run key's path (see above)
 *   _u32Options   0
 *   _u32Access    KEY_READ, KEY_ALL_ACCESS or a combination of the KEY_* bits
 *   _phkResult    receives the handle, to be closed with RegCloseKey; NULL on failure
 * Returns ERROR_SUCCESS; ERROR_FILE_NOT_FOUND for any other key; ERROR_ACCESS_DENIED without the
 * access asked for; ERROR_PATH_NOT_FOUND when the folder (or one above it) is not a folder.
 */
LONG RegOpenKeyExA(HKEY _hKey, const char *_szSubKey, uint32_t _u32Options, REGSAM _u32Access, HKEY *_phkResult);

/* Closes a handle of RegOpenKeyExA. Returns ERROR_SUCCESS, ERROR_INVALID_HANDLE for NULL. */
LONG RegCloseKey(HKEY _hKey);

/*
 * Reads the string value _szValue of the open key.
 *   _hKey      an open key (KEY_QUERY_VALUE)
 *   _szSubKey  NULL or ""
 *   _szValue   the value's name
 *   _u32Flags  RRF_RT_REG_SZ
 *   _pu32Type  receives REG_SZ when not NULL
 *   _pvData    receives the string with its terminating zero; may be NULL to ask for the size
 *   _pu32Data  in: the size of _pvData in bytes; out: the bytes the string takes with its zero
 * Returns ERROR_SUCCESS; ERROR_FILE_NOT_FOUND without such a value; ERROR_MORE_DATA when the
 * string does not fit (nothing copied); ERROR_UNSUPPORTED_TYPE when the name is not a regular
 * file; ERROR_READ_FAULT or ERROR_ACCESS_DENIED when the file cannot be read.
 */
LONG RegGetValueA(HKEY _hKey, const char *_szSubKey, const char *_szValue, uint32_t _u32Flags, uint32_t *_pu32Type,
                  void *_pvData, uint32_t *_pu32Data);

/*
 * Sets the value _szValueName to a string.
 *   _hKey          an open key (KEY_SET_VALUE)
 *   _u32Reserved   0
 *   _u32Type       REG_SZ
 *   _pu8Data       the string; it ends at its first zero byte or after _u32Data bytes
 *   _u32Data       size of the data in bytes, the terminating zero included
 * Returns ERROR_SUCCESS; ERROR_ACCESS_DENIED for a key opened without KEY_SET_VALUE or a folder
 * that cannot be written; ERROR_DISK_FULL; ERROR_INVALID_PARAMETER for another type or a bad
 * name; ERROR_WRITE_FAULT for any other failure of the write.
 */
LONG RegSetValueExA(HKEY _hKey, const char *_szValueName, uint32_t _u32Reserved, uint32_t _u32Type,
                    const uint8_t *_pu8Data, uint32_t _u32Data);

/*
 * Deletes the value _szValueName. Returns ERROR_SUCCESS; ERROR_FILE_NOT_FOUND without such a
 * value; ERROR_ACCESS_DENIED for a key opened without KEY_SET_VALUE or an entry that cannot be
 * removed.
 */
LONG RegDeleteValueA(HKEY _hKey, const char *_szValueName);

#ifdef __cplusplus
}
#endif

#endif
