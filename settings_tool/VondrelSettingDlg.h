// The settings tool's dialog: its camera lists, its settings controls and the autostart entry,
// addressed through the user-interface layer by window (ui::Window::kSetting) and control id.
//
// The dialog keeps no settings of its own: between operations the controls hold the only copy of
// the values; the file is read and written through platform/profile alone, one key per write.
//
// Thread safety: the dialog's thread only (the tool has no other).
#ifndef SETTINGS_TOOL_VONDRELSETTINGDLG_H
#define SETTINGS_TOOL_VONDRELSETTINGDLG_H

#include <cstdint>
#include <string>

#include "tqv/tqv_win_usb_camera.h"  // TQV_WIN_USB_CAMERA_INFO: one camera as both programs list it

// The settings file and the main program, beside the tool.
constexpr const char* kSettingFileName = "Tarvex批扫平台.ini";
constexpr const char* kMainProgramName = "Tarvex批扫平台";
constexpr uint32_t kIniPathSize = 256;

class CVondrelSettingDlg {
 public:
  // Runs the start-up: title, cameras, the settings path and the first read. Returns 1 (the
  // focus goes to the first control), or ends the process with exit code -1 after one of the
  // stop messages, the settings file untouched.
  int OnInitDialog();

  // Lists the cameras and their formats into m_astCameraInfo, counting from m_u32CameraCount.
  // Returns 1 when the walk over the devices ran to its end (also with no camera kept), 0 on a
  // failure with the reason in the log; cameras finished before it stay counted.
  int _GetCameraInfo();
  // Fills combo 1003 with every camera and combo 1004 with camera _u32CameraIndex's formats and
  // selects both positions. Returns 1, or 0 with a FAILED line and both lists unchanged when a
  // position does not exist.
  int _SetCameraList(uint32_t _u32CameraIndex, uint32_t _u32ResolutionIndex);
  void OnCbnSelchangeLstCamera();

  void _DefaultContent();
  void _ReadContent();
  void _SaveContent();

  void OnBnClickedDefault();
  void OnBnClickedRead();
  void OnBnClickedSave();
  void OnCbnSelchangeLstBarcodeEnd();
  void OnCbnSelchangeLstBarcodeEnd2();
  void OnCbnSelchangeLstKeyType();
  void OnCbnSelchangeLstBarcodeTxtEnd();

  TQV_WIN_USB_CAMERA_INFO m_astCameraInfo[TQV_WIN_USB_CAMERA_MAX] = {};  // cameras in enumeration order
  uint32_t m_u32CameraCount = 0;                                         // records filled
  char m_szIniFilePath[kIniPathSize] = {};                               // set once by OnInitDialog

 private:
  // Shows the first camera that offers a format, with that format; with none, every camera and
  // an empty format list, nothing selected in it.
  void ShowFirstUsableCamera();
  // Camera whose formats combo 1004 holds; kNoCamera before the first fill.
  static constexpr uint32_t kNoCamera = UINT32_MAX;
  uint32_t m_u32ListedCamera = kNoCamera;
  // Whether a write of the last save failed (the save then says so instead of its success).
  bool m_bSaveFailed = false;
};

// The folder of the running executable, without its trailing "/", or the empty string.
std::string _GetExeDir();
// The folder part of an executable path: everything before its last "/" (or backslash); empty
// without either.
std::string ExeDirOf(const std::string& _strPath);

// Reads text key _szKey of section "Setting" in _szFile (at most 31 characters). Returns 1 and
// copies the value over _szText (at least 32 bytes) when it is not empty; returns 0 and leaves
// _szText as it was when the key is missing or empty.
int _ReadIniText(const char* _szFile, const char* _szKey, char* _szText);

// The autostart entry that starts the main program at login.
void _DeleteOld();            // removes the user's entry of that name, whatever it holds
int _IsPowerAutoBoot();       // 1 when the system entry names this installation's main program
int _SetPowerAutoBoot(int _bFlag);  // removes the system entry; with 1, writes it anew; returns 0

#endif
