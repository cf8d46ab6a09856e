// Reading the settings file. Every key of section "Setting" is one row of kSettingKeys, handled
// by the same steps in table order; the few steps that depend on a key (the camera choice, the
// text-output folder, the separator's escapes, the pending package mode) hang on its row.
#include "scanner/scan_settings.h"
#include "scanner/vondrel_ids.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/profile/profile.h"
#include "platform/ui/ui_controls.h"
#include "tqv/tqv_debug.h"
#include "tqv/tqv_win_usb_camera.h"

namespace {

constexpr const char* kFn = "CVondrelDlg::OnInitDialog";
constexpr const char* kSection = "Setting";
constexpr const char* kDbSection = "Db";
constexpr DWORD kValueSize = 32;  // at most 31 characters of a value arrive
constexpr int kComboItems = 3;    // items of combo boxes 1017 and 1019

constexpr const char* kNoCameraText = "找不到高拍仪%u。\r\n点击确定按钮退出程序。";
constexpr const char* kNoResolutionText = "找不到分辨率%d。\r\n点击确定按钮退出程序。";
constexpr const char* kDbErrorText = "设备数据库信息错误。\r\n点击确定按钮退出程序。";
constexpr const char* kDbNotFoundText =
    "根据设备数据库找不到高拍仪。\r\n建议手动指定高拍仪索引。\r\n点击确定按钮退出程序。";

[[noreturn]] void StartupFail(const std::string& text) {
  ui::MessageBox(text, ui::DefaultCaption(), ui::MB_OK);
  std::exit(0);
}

template <typename... Args>
[[noreturn]] void StartupFailF(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof(text), format, args...);
  StartupFail(text);
}

// The C library's atoi, with the Windows result on overflow: leading white space, one sign,
// then digits up to the first other character; no digits give 0; out of range saturates.
int32_t Atoi(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) return v > INT32_MAX ? INT32_MIN : static_cast<int32_t>(-v);
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// Each backslash directly followed by r, n or t becomes one CR, LF or TAB. A replaced pair can
// never form a new pair, so one pass from the left gives the same text as rescanning.
void ApplyEscapes(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (in[0] == '\\' && (in[1] == 'r' || in[1] == 'n' || in[1] == 't')) {
      *out++ = in[1] == 'r' ? '\r' : in[1] == 'n' ? '\n' : '\t';
      ++in;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
}

// The settings file as this pass read it: once, at the pass's start (UI thread, before any
// worker thread).
const profile::Snapshot* g_pstSettingsFile = nullptr;

// Reads one value of the settings file as GetPrivateProfileStringA does, from the pass's reading.
void ReadProfile(const char* section, const char* key, char* value, DWORD size) {
  g_pstSettingsFile->GetString(section, key, "", value, size);
}

// Reads one value with an empty default into a zeroed 32-byte buffer.
void ReadValue(const CVondrelSettings&, const char* section, const char* key, char (&value)[kValueSize]) {
  memset(value, 0, sizeof(value));
  ReadProfile(section, key, value, kValueSize);
}

// A settings file that is there but cannot be taken reads as a missing file, with one line.
void LogUnusableFile(const profile::Snapshot& file, const char* path) {
  switch (file.load()) {
    case profile::Load::kRead:
    case profile::Load::kMissing:
      return;
    case profile::Load::kNotRegular:
      TQV_FAILED_F(kFn, "%s is not a regular file, read as missing", path);
      return;
    case profile::Load::kTooLarge:
      TQV_FAILED_F(kFn, "%s is larger than %zu bytes, read as missing", path, profile::kMaxFileSize);
      return;
    case profile::Load::kUnreadable:
      TQV_FAILED_F(kFn, "%s cannot be read, read as missing: %s", path, strerror(file.error()));
      return;
  }
}

// The conversion of a key's two log lines.
enum class Log { kU, kD, kUThenD, kS };

using Step = void (*)(CVondrelSettings& s, const char* exe_folder);

struct SettingKey {
  const char* key;   // as the main program names it; the file may spell it in any letter case
  const char* name;  // the member, as the log lines name it
  Relaxed<uint8_t> CVondrelSettings::*flag = nullptr;
  Relaxed<uint32_t> CVondrelSettings::*number = nullptr;
  std::span<char> (*text)(CVondrelSettings&) = nullptr;
  Log log = Log::kD;
  int check = 0;  // main window check box set from the value
  int combo = 0;  // main window combo box set from the value
  Step before = nullptr;
  Step after = nullptr;
};

#define FLAG(k) .key = #k, .name = "m_b" #k, .flag = &CVondrelSettings::m_b##k
#define NUMBER(k) .key = #k, .name = "m_u32" #k, .number = &CVondrelSettings::m_u32##k
#define TEXT(k) \
  .key = #k, .name = "m_sz" #k, .text = [](CVondrelSettings& s) { return std::span<char>(s.m_sz##k); }

// A settings record as constructed: the source of every key's default. Never changed.
CVondrelSettings& Defaults() {
  static CVondrelSettings* defaults = new CVondrelSettings;
  return *defaults;
}

void LogValue(const SettingKey& k, CVondrelSettings& s, bool by_args) {
  const char* tail = by_args ? " by args" : "";
  if (k.text != nullptr) {
    TQV_INFO_F(kFn, "%s %s%s", k.name, k.text(s).data(), tail);
    return;
  }
  uint32_t v = k.flag != nullptr ? static_cast<uint32_t>(s.*k.flag) : static_cast<uint32_t>(s.*k.number);
  bool as_u = k.log == Log::kU || (k.log == Log::kUThenD && !by_args);
  if (as_u)
    TQV_INFO_F(kFn, "%s %u%s", k.name, v, tail);
  else
    TQV_INFO_F(kFn, "%s %d%s", k.name, static_cast<int>(v), tail);
}

void SetDefault(const SettingKey& k, CVondrelSettings& s) {
  CVondrelSettings& d = Defaults();
  if (k.flag != nullptr) s.*k.flag = static_cast<uint8_t>(d.*k.flag);
  if (k.number != nullptr) s.*k.number = static_cast<uint32_t>(d.*k.number);
  if (k.text != nullptr) {
    std::span<char> to = k.text(s), from = k.text(d);
    std::snprintf(to.data(), to.size(), "%s", from.data());
  }
}

void Convert(const SettingKey& k, CVondrelSettings& s, const char* value) {
  if (k.flag != nullptr) s.*k.flag = static_cast<uint8_t>(Atoi(value) != 0 ? 1 : 0);
  if (k.number != nullptr) s.*k.number = static_cast<uint32_t>(Atoi(value));
  if (k.text != nullptr) {
    std::span<char> to = k.text(s);
    std::snprintf(to.data(), to.size(), "%s", value);
  }
}

void SetControl(const SettingKey& k, const CVondrelSettings& s) {
  if (k.check != 0) ui::SetCheck(ui::Window::kMain, k.check, s.*k.flag == 1);
  if (k.combo != 0) {
    uint32_t v = s.*k.number;
    ui::SetComboSel(ui::Window::kMain, k.combo, v < static_cast<uint32_t>(kComboItems) ? static_cast<int>(v) : -1);
  }
}

void ReadKey(const SettingKey& k, CVondrelSettings& s, const char* exe_folder) {
  if (k.before != nullptr) k.before(s, exe_folder);
  SetDefault(k, s);
  LogValue(k, s, false);
  char value[kValueSize];
  ReadValue(s, kSection, k.key, value);
  if (value[0] != '\0') {
    Convert(k, s, value);
    LogValue(k, s, true);
  }
  SetControl(k, s);
  if (k.after != nullptr) k.after(s, exe_folder);
}

// --- camera choice ------------------------------------------------------------------------------

const SettingKey kCameraIndexKeys[] = {
    {NUMBER(CameraIndex), .log = Log::kU},
    {NUMBER(ResolutionIndex), .log = Log::kU},
};

void ChooseByIndex(CVondrelSettings& s, const char* exe_folder) {
  for (const SettingKey& k : kCameraIndexKeys) ReadKey(k, s, exe_folder);
  uint32_t camera = s.m_u32CameraIndex, resolution = s.m_u32ResolutionIndex;
  if (camera >= g_u32CameraCount || camera >= TQV_WIN_USB_CAMERA_MAX) StartupFailF(kNoCameraText, camera);
  if (resolution >= g_astCameraInfo[camera].u32FormatCount)
    StartupFailF(kNoResolutionText, static_cast<int>(resolution));
}

// Section "Db" into the camera database. A Count above the table's 32 entries keeps the first 32.
void ReadCameraDb(CVondrelSettings& s) {
  char value[kValueSize];
  ReadValue(s, kDbSection, "Count", value);
  s.m_u32CameraDbItemCount = value[0] != '\0' ? static_cast<uint32_t>(Atoi(value)) : 0;
  TQV_INFO_F(kFn, "m_u32CameraDbItemCount %u", s.m_u32CameraDbItemCount);
  if (s.m_u32CameraDbItemCount > kCameraDbMaxItems) {
    TQV_FAILED_F(kFn, "m_u32CameraDbItemCount %u, entries from %u on are ignored", s.m_u32CameraDbItemCount,
                 kCameraDbMaxItems);
    s.m_u32CameraDbItemCount = kCameraDbMaxItems;
  }
  for (uint32_t i = 0; i < s.m_u32CameraDbItemCount; ++i) {
    CameraDbItem& item = s.m_astCameraDbItem[i];
    char key[32];
    std::snprintf(key, sizeof(key), "Camera%u", i);
    ReadValue(s, kDbSection, key, value);
    if (value[0] == '\0') StartupFail(kDbErrorText);
    std::snprintf(item.name, sizeof(item.name), "%s", value);
    std::snprintf(key, sizeof(key), "Resolution%u", i);
    ReadValue(s, kDbSection, key, value);
    if (value[0] == '\0') StartupFail(kDbErrorText);
    item.resolution = static_cast<uint32_t>(Atoi(value));
    TQV_DEBUG_F(kFn, "%u:%s, %u", i, item.name, item.resolution);
  }
}

// The first camera in list order that any entry names wins, and for it the first entry in
// database order that names it.
void ChooseByDb(CVondrelSettings& s) {
  s.m_u32CameraIndex = 0;
  s.m_u32ResolutionIndex = 0;
  uint32_t cameras = g_u32CameraCount < TQV_WIN_USB_CAMERA_MAX ? g_u32CameraCount : TQV_WIN_USB_CAMERA_MAX;
  for (uint32_t c = 0; c < cameras; ++c) {
    const char* path = g_astCameraInfo[c].szDevicePath;
    std::string_view device(path, strnlen(path, sizeof(g_astCameraInfo[c].szDevicePath)));
    for (uint32_t e = 0; e < s.m_u32CameraDbItemCount; ++e) {
      const CameraDbItem& item = s.m_astCameraDbItem[e];
      if (device.find(item.name) == std::string_view::npos) continue;
      s.m_u32CameraIndex = c;
      s.m_u32ResolutionIndex = item.resolution;
      TQV_INFO_F(kFn, "Found %s, %u, %u", item.name, c, item.resolution);
      return;
    }
  }
  StartupFail(kDbNotFoundText);
}

void ChooseCamera(CVondrelSettings& s, const char* exe_folder) {
  if (!s.m_bCameraByDb) {
    ChooseByIndex(s, exe_folder);
    return;
  }
  ReadCameraDb(s);
  ChooseByDb(s);
}

// --- steps hung on single keys ------------------------------------------------------------------

void MakeTxtFilePath(CVondrelSettings& s, const char* exe_folder) {
  int n = std::snprintf(s.m_szTxtFilePath, sizeof(s.m_szTxtFilePath), "%s/%s", exe_folder, s.m_szTxtDir);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(s.m_szTxtFilePath)) {
    s.m_szTxtFilePath[0] = '\0';
    TQV_FAILED_F(kFn, "m_szTxtFilePath needs %d bytes, holds %zu", n + 1, sizeof(s.m_szTxtFilePath));
    StartupFail(kDbErrorText);
  }
  mkdir(s.m_szTxtFilePath, 0777);  // only the last level; an existing folder is fine
  TQV_INFO_F(kFn, "m_szTxtFilePath %s", s.m_szTxtFilePath);
}

void EscapeBarcodeTxtEnd(CVondrelSettings& s, const char*) { ApplyEscapes(s.m_szBarcodeTxtEnd); }

void ClearPendingPackageMode(CVondrelSettings& s, const char*) { s.m_u32PendingPackageMode = 255; }

// The web origins that may open a WebSocket besides local pages: a list longer than the other
// texts, so it is read with a buffer of its own size, and logged like every other key.
void ReadWebsocketOrigins(CVondrelSettings& s, const char*) {
  memset(s.m_szWebsocketOrigins, 0, sizeof(s.m_szWebsocketOrigins));
  TQV_INFO_F(kFn, "m_szWebsocketOrigins %s", s.m_szWebsocketOrigins);
  ReadProfile(kSection, "WebsocketOrigins", s.m_szWebsocketOrigins, sizeof(s.m_szWebsocketOrigins));
  if (s.m_szWebsocketOrigins[0] != '\0') TQV_INFO_F(kFn, "m_szWebsocketOrigins %s by args", s.m_szWebsocketOrigins);
}

// Section "Setting", in the order of reading. CameraIndex and ResolutionIndex are read by the
// camera choice, and only when CameraByDb is 0.
const SettingKey kSettingKeys[] = {
    {FLAG(CameraByDb), .log = Log::kU, .after = ChooseCamera},
    {FLAG(ColorPreview)},
    {FLAG(OutputPreview), .check = IDC_OUTPUT_PREVIEW},
    {FLAG(OutputTxt), .check = IDC_OUTPUT_TXT},
    {TEXT(TxtDir), .log = Log::kS, .after = MakeTxtFilePath},
    {FLAG(OutputAudio), .check = IDC_OUTPUT_AUDIO},
    {FLAG(OutputKeyevent), .check = IDC_OUTPUT_KEYEVENT},
    {FLAG(OutputWebsocket), .check = IDC_OUTPUT_WEBSOCKET, .after = ReadWebsocketOrigins},
    {NUMBER(KeyType), .log = Log::kU},
    {NUMBER(KeyDelay), .log = Log::kU},
    {NUMBER(BarcodeDelay), .log = Log::kU},
    {NUMBER(BarcodeEnd), .log = Log::kU},
    {FLAG(BarcodeEndShift)},
    {NUMBER(BarcodeEnd2), .log = Log::kU},
    {FLAG(BarcodeEndShift2)},
    {TEXT(BarcodeTxtEnd), .log = Log::kS, .after = EscapeBarcodeTxtEnd},
    {NUMBER(MaxOutputLen), .log = Log::kU},
    {FLAG(OpenEAN13), .check = IDC_OPEN_EAN13},
    {FLAG(WarnEAN13)},
    {FLAG(OpenEAN8), .check = IDC_OPEN_EAN8},
    {FLAG(WarnEAN8)},
    {FLAG(OpenUPCA), .check = IDC_OPEN_UPCA},
    {FLAG(WarnUPCA)},
    {FLAG(OpenUPCE), .check = IDC_OPEN_UPCE},
    {FLAG(WarnUPCE)},
    {FLAG(OpenQR), .check = IDC_OPEN_QR},
    {FLAG(WarnQR)},
    {FLAG(OpenDM), .check = IDC_OPEN_DM},
    {FLAG(WarnDM)},
    {FLAG(OpenCODE39), .check = IDC_OPEN_CODE39},
    {FLAG(WarnCODE39)},
    {FLAG(TestAudioSync)},
    {NUMBER(TestAudioMS), .log = Log::kU},
    {NUMBER(TestDecodeMistakePreventionRetryTimes), .log = Log::kUThenD},
    {NUMBER(IgnoreSameMS), .log = Log::kD},
    {NUMBER(TestLastEndterMS), .log = Log::kD},
    {NUMBER(PackageMode), .log = Log::kU, .combo = IDC_PACKAGE_MODE, .before = ClearPendingPackageMode},
    {NUMBER(TestPackageModeRetryCount), .log = Log::kU},
    {NUMBER(GS1OutputType), .log = Log::kU, .combo = IDC_GS1_OUTPUT_TYPE},
    {FLAG(AutoMin)},
    {FLAG(AutoTopCount)},
    {FLAG(AutoTopPreview)},
    {NUMBER(ClearBufferTimeout), .log = Log::kU},
};

#undef FLAG
#undef NUMBER
#undef TEXT

}  // namespace

void _MySetIniFilePath(CVondrelSettings* _pSettings, const char* _szExeFolder) {
  int n = std::snprintf(_pSettings->m_szIniFilePath, sizeof(_pSettings->m_szIniFilePath), "%s/%s", _szExeFolder,
                        kSettingsFileName);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(_pSettings->m_szIniFilePath)) {
    _pSettings->m_szIniFilePath[0] = '\0';
    TQV_FAILED_F(kFn, "m_szIniFilePath needs %d bytes, holds %zu", n + 1, sizeof(_pSettings->m_szIniFilePath));
    StartupFail(kDbNotFoundText);  // what a start without the settings file ends with
  }
  TQV_INFO_F(kFn, "m_szIniFilePath %s", _pSettings->m_szIniFilePath);
}

void _MyReadSettings(CVondrelSettings* _pSettings, const char* _szExeFolder) {
  // One reading of the file serves every key: the pass takes as long for a large file as for a
  // small one.
  const profile::Snapshot file(_pSettings->m_szIniFilePath);
  LogUnusableFile(file, _pSettings->m_szIniFilePath);
  g_pstSettingsFile = &file;
  for (const SettingKey& k : kSettingKeys) ReadKey(k, *_pSettings, _szExeFolder);
  g_pstSettingsFile = nullptr;
}
