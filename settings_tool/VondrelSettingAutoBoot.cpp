// The autostart entry: the system's Run key names the main program beside the tool.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry/registry.h"
#include "settings_tool/VondrelSettingDebug.h"
#include "settings_tool/VondrelSettingDlg.h"

namespace {

constexpr const char* kMachineRunKey = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kUserRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kValueName = "Tarvex批扫平台";
constexpr uint32_t kPathSize = 260;

// Reads the value into a zeroed 260-byte buffer; true when it is a string that fits.
bool ReadValue(HKEY _hKey, char (&_szValue)[kPathSize]) {
  uint32_t u32Size = kPathSize;
  std::memset(_szValue, 0, kPathSize);
  return RegGetValueA(_hKey, nullptr, kValueName, RRF_RT_REG_SZ, nullptr, _szValue, &u32Size) == ERROR_SUCCESS;
}

// The main program's path beside the tool into a zeroed 260-byte buffer; false (logged) when the
// folder is too deep for it.
bool BuildPath(const char* _szFn, char (&_szPath)[kPathSize]) {
  std::memset(_szPath, 0, kPathSize);
  int n = std::snprintf(_szPath, kPathSize, "%s/%s", _GetExeDir().c_str(), kMainProgramName);
  if (n >= 0 && static_cast<uint32_t>(n) < kPathSize) return true;
  VS_FAILED(_szFn, "szPath needs %d bytes, holds %u", n + 1, kPathSize);
  return false;
}

// Opens a Run key with full access; false, with "lRet %08x" logged under _szFn, when it cannot.
bool OpenRunKey(HKEY _hRoot, const char* _szSubKey, const char* _szFn, HKEY* _phKey) {
  LONG lRet = RegOpenKeyExA(_hRoot, _szSubKey, 0, KEY_ALL_ACCESS, _phKey);
  if (lRet == ERROR_SUCCESS) return true;
  VS_FAILED(_szFn, "lRet %08x", (unsigned)lRet);
  return false;
}

}  // namespace

void _DeleteOld() {
  HKEY hKey = nullptr;
  if (!OpenRunKey(HKEY_CURRENT_USER, kUserRunKey, "_DeleteOld", &hKey)) return;
  char szValue[kPathSize];
  if (ReadValue(hKey, szValue)) RegDeleteValueA(hKey, kValueName);
  RegCloseKey(hKey);
}

int _IsPowerAutoBoot() {
  int bRet = 0;
  HKEY hKey = nullptr;
  if (!OpenRunKey(HKEY_LOCAL_MACHINE, kMachineRunKey, "_IsPowerAutoBoot", &hKey)) return 0;
  char szPath[kPathSize];
  char szValue[kPathSize];
  if (BuildPath("_IsPowerAutoBoot", szPath) && ReadValue(hKey, szValue)) bRet = std::strcmp(szValue, szPath) == 0;
  RegCloseKey(hKey);
  return bRet;
}

int _SetPowerAutoBoot(int _bFlag) {
  HKEY hKey = nullptr;
  if (!OpenRunKey(HKEY_LOCAL_MACHINE, kMachineRunKey, "_SetPowerAutoBoot", &hKey)) return 0;
  char szPath[kPathSize];
  char szValue[kPathSize];
  // A folder too deep for the path leaves the entry as it is: a cut path would start nothing.
  if (BuildPath("_SetPowerAutoBoot", szPath)) {
    if (ReadValue(hKey, szValue)) RegDeleteValueA(hKey, kValueName);
    if (_bFlag == 1) {
      LONG lRet = RegSetValueExA(hKey, kValueName, 0, REG_SZ, reinterpret_cast<const uint8_t*>(szPath),
                            static_cast<uint32_t>(std::strlen(szPath) + 1));
      if (lRet != ERROR_SUCCESS) VS_FAILED("_SetPowerAutoBoot", "lRet %08x", (unsigned)lRet);
    }
  }
  RegCloseKey(hKey);
  return 0;
}
