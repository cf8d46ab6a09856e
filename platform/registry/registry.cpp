#include "platform/registry/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/registry/desktop_entry.h"

struct RegistryKey {
  std::string strFolder;  // the autostart folder, without a trailing "/"
  REGSAM u32Access;
};

namespace {

constexpr const char* kMachineRun = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr off_t kEntryMaxBytes = 64 * 1024;  // larger files are no entry of ours

bool IsAbsolute(const char* _szPath) { return _szPath != nullptr && _szPath[0] == '/'; }

}  // namespace

namespace registry {

std::string MachineFolder() {
  const char* szDirs = getenv("XDG_CONFIG_DIRS");
  std::string strDirs = szDirs != nullptr ? szDirs : "";
  size_t u64Start = 0;
  while (u64Start <= strDirs.size()) {
    size_t u64End = strDirs.find(':', u64Start);
    if (u64End == std::string::npos) u64End = strDirs.size();
    std::string strDir = strDirs.substr(u64Start, u64End - u64Start);
    while (strDir.size() > 1 && strDir.back() == '/') strDir.pop_back();
    if (IsAbsolute(strDir.c_str())) return strDir + "/autostart";
    u64Start = u64End + 1;
  }
  return "/etc/xdg/autostart";
}

std::string UserFolder() {
  const char* szHome = getenv("XDG_CONFIG_HOME");
  if (IsAbsolute(szHome)) {
    std::string strHome = szHome;
    while (strHome.size() > 1 && strHome.back() == '/') strHome.pop_back();
    return strHome + "/autostart";
  }
  szHome = getenv("HOME");
  if (!IsAbsolute(szHome)) {
    const struct passwd* pstUser = getpwuid(geteuid());
    szHome = pstUser != nullptr ? pstUser->pw_dir : nullptr;
  }
  return std::string(IsAbsolute(szHome) ? szHome : "") + "/.config/autostart";
}

}  // namespace registry

namespace {

LONG ErrorOf(int _s32Errno, LONG _s32Other) {
  switch (_s32Errno) {
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    default: return _s32Other;
  }
}

// Whether the key's folder grants _s32Mode, or while it does not exist, whether the nearest
// folder above it lets it be made.
LONG CheckFolder(const std::string& _strFolder, int _s32Mode) {
  std::string strPath = _strFolder;
  struct stat stInfo;
  for (;;) {
    if (stat(strPath.c_str(), &stInfo) == 0) {
      if (!S_ISDIR(stInfo.st_mode)) return ERROR_PATH_NOT_FOUND;
      if (strPath != _strFolder) _s32Mode = W_OK | X_OK;  // a missing folder is made here
      if (_s32Mode == 0 || faccessat(AT_FDCWD, strPath.c_str(), _s32Mode, AT_EACCESS) == 0) return ERROR_SUCCESS;
      return ErrorOf(errno, ERROR_ACCESS_DENIED);
    }
    if (errno != ENOENT) return ErrorOf(errno, ERROR_PATH_NOT_FOUND);
    if ((_s32Mode & W_OK) == 0) return ERROR_SUCCESS;  // read only: a missing folder is an empty key
    size_t u64Slash = strPath.rfind('/');
    if (u64Slash == std::string::npos || u64Slash == 0) return ERROR_PATH_NOT_FOUND;
    strPath.resize(u64Slash);
  }
}

LONG MakeFolders(const std::string& _strFolder) {
  for (size_t u64At = 1; u64At <= _strFolder.size(); ++u64At) {
    if (u64At != _strFolder.size() && _strFolder[u64At] != '/') continue;
    std::string strPart = _strFolder.substr(0, u64At);
    if (mkdir(strPart.c_str(), 0755) != 0 && errno != EEXIST) return ErrorOf(errno, ERROR_PATH_NOT_FOUND);
  }
  return ERROR_SUCCESS;
}

bool ValidName(const char* _szName) {
  return _szName != nullptr && _szName[0] != '\0' && std::strchr(_szName, '/') == nullptr;
}

std::string EntryPath(HKEY _hKey, const char* _szName) {
  return _hKey->strFolder + "/" + _szName + ".desktop";
}

bool IsOpenKey(HKEY _hKey) {
  return _hKey != nullptr && _hKey != HKEY_CURRENT_USER && _hKey != HKEY_LOCAL_MACHINE;
}

// Reads a whole small file; an error code for a file that is missing, not regular or unreadable.
LONG ReadEntry(const std::string& _strPath, std::string* _pstrText) {
  int s32Fd = open(_strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (s32Fd < 0) return ErrorOf(errno, ERROR_READ_FAULT);
  struct stat stInfo;
  LONG s32Ret = ERROR_SUCCESS;
  if (fstat(s32Fd, &stInfo) != 0 || !S_ISREG(stInfo.st_mode)) {
    s32Ret = ERROR_UNSUPPORTED_TYPE;
  } else if (stInfo.st_size > kEntryMaxBytes) {
    _pstrText->clear();  // no entry of ours; a value that names no program
  } else {
    char au8Chunk[4096];
    ssize_t n;
    while ((n = read(s32Fd, au8Chunk, sizeof(au8Chunk))) > 0) _pstrText->append(au8Chunk, static_cast<size_t>(n));
    if (n < 0) s32Ret = ErrorOf(errno, ERROR_READ_FAULT);
  }
  close(s32Fd);
  return s32Ret;
}

bool WriteAll(int _s32Fd, const std::string& _strText) {
  size_t u64Done = 0;
  while (u64Done < _strText.size()) {
    ssize_t n = write(_s32Fd, _strText.data() + u64Done, _strText.size() - u64Done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    u64Done += static_cast<size_t>(n);
  }
  return true;
}

// Writes _strText as _strPath through a temporary file in the same folder, renamed over it.
LONG ReplaceFile(const std::string& _strFolder, const std::string& _strPath, const std::string& _strText) {
  std::string strTemp = _strFolder + "/.vondrel-entry-XXXXXX";
  int s32Fd = mkostemp(&strTemp[0], O_CLOEXEC);
  if (s32Fd < 0) return ErrorOf(errno, ERROR_WRITE_FAULT);
  bool bOk = fchmod(s32Fd, 0644) == 0 && WriteAll(s32Fd, _strText) && fsync(s32Fd) == 0;
  int s32Errno = errno;
  if (close(s32Fd) != 0 && bOk) {
    bOk = false;
    s32Errno = errno;
  }
  if (bOk && rename(strTemp.c_str(), _strPath.c_str()) != 0) {
    bOk = false;
    s32Errno = errno;
  }
  if (!bOk) {
    unlink(strTemp.c_str());
    return ErrorOf(s32Errno, ERROR_WRITE_FAULT);
  }
  int s32Dir = open(_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s32Dir >= 0) {
    fsync(s32Dir);
    close(s32Dir);
  }
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExA(HKEY _hKey, const char* _szSubKey, uint32_t _u32Options, REGSAM _u32Access, HKEY* _phkResult) {
  (void)_u32Options;
  if (_phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *_phkResult = nullptr;
  if (_szSubKey == nullptr) return ERROR_FILE_NOT_FOUND;
  std::string strFolder;
  if (_hKey == HKEY_LOCAL_MACHINE && (strcasecmp(_szSubKey, kMachineRun) == 0 || strcasecmp(_szSubKey, kRun) == 0)) {
    strFolder = registry::MachineFolder();
  } else if (_hKey == HKEY_CURRENT_USER && strcasecmp(_szSubKey, kRun) == 0) {
    strFolder = registry::UserFolder();
  } else {
    return ERROR_FILE_NOT_FOUND;
  }
  while (strFolder.size() > 1 && strFolder.back() == '/') strFolder.pop_back();
  int s32Mode = 0;
  if (_u32Access & KEY_QUERY_VALUE) s32Mode |= R_OK | X_OK;
  if (_u32Access & KEY_SET_VALUE) s32Mode |= W_OK | X_OK;
  LONG s32Ret = CheckFolder(strFolder, s32Mode);
  if (s32Ret != ERROR_SUCCESS) return s32Ret;
  RegistryKey* pKey = new (std::nothrow) RegistryKey{strFolder, _u32Access};
  if (pKey == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  *_phkResult = pKey;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY _hKey) {
  if (!IsOpenKey(_hKey)) return ERROR_INVALID_HANDLE;
  delete _hKey;
  return ERROR_SUCCESS;
}

LONG RegGetValueA(HKEY _hKey, const char* _szSubKey, const char* _szValue, uint32_t _u32Flags, uint32_t* _pu32Type,
                  void* _pvData, uint32_t* _pu32Data) {
  if (!IsOpenKey(_hKey)) return ERROR_INVALID_HANDLE;
  if ((_szSubKey != nullptr && _szSubKey[0] != '\0') || (_u32Flags & RRF_RT_REG_SZ) == 0 ||
      (_pvData != nullptr && _pu32Data == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  if ((_hKey->u32Access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (!ValidName(_szValue)) return ERROR_FILE_NOT_FOUND;
  std::string strText;
  LONG s32Ret = ReadEntry(EntryPath(_hKey, _szValue), &strText);
  if (s32Ret != ERROR_SUCCESS) return s32Ret;
  std::string strProgram = registry::ProgramOfEntry(_szValue, strText);
  uint64_t u64Need = strProgram.size() + 1;
  if (u64Need > UINT32_MAX) return ERROR_MORE_DATA;
  uint32_t u32Have = _pu32Data != nullptr ? *_pu32Data : 0;
  if (_pu32Data != nullptr) *_pu32Data = static_cast<uint32_t>(u64Need);
  if (_pu32Type != nullptr) *_pu32Type = REG_SZ;
  if (_pvData == nullptr) return ERROR_SUCCESS;
  if (u64Need > u32Have) return ERROR_MORE_DATA;
  std::memcpy(_pvData, strProgram.c_str(), u64Need);
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY _hKey, const char* _szValueName, uint32_t _u32Reserved, uint32_t _u32Type,
                    const uint8_t* _pu8Data, uint32_t _u32Data) {
  (void)_u32Reserved;
  if (!IsOpenKey(_hKey)) return ERROR_INVALID_HANDLE;
  if (_u32Type != REG_SZ || !ValidName(_szValueName) || (_pu8Data == nullptr && _u32Data != 0)) {
    return ERROR_INVALID_PARAMETER;
  }
  if ((_hKey->u32Access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const char* szData = reinterpret_cast<const char*>(_pu8Data);
  std::string strProgram = szData != nullptr ? std::string(szData, strnlen(szData, _u32Data)) : std::string();
  LONG s32Ret = MakeFolders(_hKey->strFolder);
  if (s32Ret != ERROR_SUCCESS) return s32Ret;
  return ReplaceFile(_hKey->strFolder, EntryPath(_hKey, _szValueName), registry::RenderEntry(_szValueName, strProgram));
}

LONG RegDeleteValueA(HKEY _hKey, const char* _szValueName) {
  if (!IsOpenKey(_hKey)) return ERROR_INVALID_HANDLE;
  if ((_hKey->u32Access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (!ValidName(_szValueName)) return ERROR_FILE_NOT_FOUND;
  if (unlink(EntryPath(_hKey, _szValueName).c_str()) != 0) {
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOf(errno, ERROR_ACCESS_DENIED);
  }
  return ERROR_SUCCESS;
}
