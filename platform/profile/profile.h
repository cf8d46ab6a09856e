/*
 * Profile (INI) files: the two calls that both programs use on the settings file, with the rules
 * of the Windows profile functions.
 *
 * File format: lines end in LF or CR LF, the last line may lack its line end. A line whose first
 * non-blank character is '[' names a section up to the next ']' (or the line's end); a line
 * whose first non-blank character is ';' is a comment; any other line holding '=' is a key line,
 * its name before the first '=' and its value after it. Blanks (spaces, tabs) around section
 * names, key names and values are dropped. Lines before the first section belong to none and
 * are never matched. Section and key names match without regard to ASCII letter case; other
 * bytes (UTF-8) match exactly. A section may appear more than once: its keys are searched in
 * file order over every appearance, and the first key of a name wins.
 *
 * Thread safety: any thread may call; writes inside one process are serialised. A write replaces
 * the file by renaming a finished temporary file over it, so a reader in any process sees the
 * old or the new file, never a torn one.
 */
#ifndef PLATFORM_PROFILE_PROFILE_H
#define PLATFORM_PROFILE_PROFILE_H

#include "platform/win32/win32.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Reads the value of key _szKeyName in section _szAppName of file _szFileName.
 *   _szAppName         section name; NULL (listing every section) is not supported
 *   _szKeyName         key name; NULL (listing a section's keys) is not supported
 *   _szDefault         copied when the file, the section or the key is missing; NULL stands for
 *                      the empty text; its trailing blanks are dropped
 *   _szReturnedString  receives the value, zero-terminated, cut to _u32Size - 1 bytes; a value
 *                      that begins and ends with the same quote (' or ") loses those two quotes
 *   _u32Size           size of _szReturnedString in bytes
 *   _szFileName        path of the file
 * Returns the number of bytes copied, not counting the terminating zero (_u32Size - 1 when the
 * value was cut); 0 with nothing written when _szReturnedString is NULL or _u32Size is 0, and 0
 * with an empty text when _szAppName or _szKeyName is NULL. A file that exists but cannot be read
 * counts as missing, and so does a path that is not a regular file (a FIFO, a device, a folder:
 * never opened) or a file larger than 1 MiB. Each call reads the file; to read many keys, read
 * it once with profile::Snapshot.
 */
DWORD GetPrivateProfileStringA(const char *_szAppName, const char *_szKeyName, const char *_szDefault,
                               char *_szReturnedString, DWORD _u32Size, const char *_szFileName);

/*
 * Sets key _szKeyName of section _szAppName in file _szFileName to _szString.
 * An existing key (the first of its name, as a read finds it) has its line rewritten as
 * "<name as in the file>=<value>"; a new key is added after the last key line of the first
 * appearance of its section; a new section is added at the end of the file, with the key. Every
 * other line, comment and key order stays byte for byte. New lines take the line end of the
 * file's first line (CR LF for a new or one-line file). A missing file is created (its folder is
 * not). The new file is written beside the old one, flushed to disk and renamed over it; it keeps
 * the old file's permissions.
 *   _szAppName   section name: not NULL, not empty, no ']', CR or LF
 *   _szKeyName   key name: not NULL, not empty, no '=', CR or LF, not beginning with '[' or ';'
 *   _szString    the value, written as it is: not NULL (deleting a key is not supported), no CR
 *                or LF
 *   _szFileName  path of the file
 * Returns TRUE, or FALSE when an argument is refused or the file cannot be read or replaced (the
 * old file is then unchanged and no temporary file is left); errno tells why. A path that is not
 * a regular file (errno EISDIR for a folder, EINVAL otherwise) or a file larger than 1 MiB
 * (EFBIG) is never replaced.
 */
BOOL WritePrivateProfileStringA(const char *_szAppName, const char *_szKeyName, const char *_szString,
                                const char *_szFileName);

#ifdef __cplusplus
}

#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace profile {

// Files larger than this are refused: read as missing, never replaced.
constexpr size_t kMaxFileSize = 1024 * 1024;

// What reading a profile file found.
enum class Load {
  kRead,        // the file was read
  kMissing,     // no file of that name
  kNotRegular,  // a FIFO, a device, a folder, ...: never opened
  kTooLarge,    // more than kMaxFileSize bytes
  kUnreadable,  // it exists but could not be read (error() tells why)
};

// One reading of a profile file, parsed once, from which many keys are read with the rules of
// GetPrivateProfileStringA; every kind of load but kRead reads as a missing file.
// Thread safety: const calls from any thread; not copyable.
class Snapshot {
 public:
  explicit Snapshot(const char* path);
  ~Snapshot();
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  Load load() const;
  int error() const;  // the errno of a kUnreadable file, else 0
  // GetPrivateProfileStringA on the file as it was read.
  DWORD GetString(const char* app, const char* key, const char* def, char* out, DWORD size) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The file calls that the layer makes. Tests install calls that fail on demand (no room, no
// write access, a rename refused); nullptr fields and SetFileCalls(nullptr) mean the system's.
struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t count);
  ssize_t (*write)(int fd, const void* buf, size_t count);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};
// Installs the calls; not while another thread is inside the layer. *calls must outlive them.
void SetFileCalls(const FileCalls* calls);

}  // namespace profile

#endif

#endif
