// The settings tool's defaults, the read of the settings file into the controls, the save of the
// controls into it, and the picker lists.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/profile/profile.h"
#include "platform/ui/ui_controls.h"
#include "settings_tool/VondrelSettingDebug.h"
#include "settings_tool/VondrelSettingDlg.h"
#include "settings_tool/VondrelSettingTemplate.h"

using namespace vondrel_setting;

namespace {

constexpr ui::Window kWnd = ui::Window::kSetting;
constexpr const char* kSection = "Setting";
constexpr const char* kFnSave = "CVondrelSettingDlg::_SaveContent";
constexpr uint32_t kValueSize = 32;  // a value is read as at most 31 characters
constexpr const char* kSavedText = "保存成功，请重启解码程序。";
constexpr const char* kSaveFailedText = "保存失败，不能写入参数文件。\r\n请检查程序文件夹的写入权限。";

enum class Kind {
  kFlag,      // check box: "1" or "0"
  kCamera,    // CameraIndex and ResolutionIndex: the two camera lists
  kPosition,  // a list's selected position
  kNumber,    // an edit read as a decimal number
  kText,      // an edit written as typed
};

struct SettingKey {
  const char* szWrite;  // the key as the tool writes it
  const char* szRead;   // the key as the tool reads it (the same key: names match without case)
  Kind enKind;
  int s32Control;
  int s32Default;       // flags, positions and numbers
  const char* szDefault;  // texts
  int s32Picker;        // the picker list beside an edit, 0 none
};

// Every key the tool knows, in the order of reading and saving.
const SettingKey kKeys[] = {
    {"CameraByDb", "CameraByDb", Kind::kFlag, kIdCameraByDb, 1, nullptr, 0},
    {"CameraIndex", "CameraIndex", Kind::kCamera, kIdLstCamera, 0, nullptr, 0},
    {"ResolutionIndex", "ResolutionIndex", Kind::kCamera, kIdLstResolution, 0, nullptr, 0},
    {"OpenEan13", "OpenEAN13", Kind::kFlag, kIdOpenEan13, 0, nullptr, 0},
    {"WarnEan13", "WarnEAN13", Kind::kFlag, kIdWarnEan13, 0, nullptr, 0},
    {"OpenEan8", "OpenEAN8", Kind::kFlag, kIdOpenEan8, 0, nullptr, 0},
    {"WarnEan8", "WarnEAN8", Kind::kFlag, kIdWarnEan8, 0, nullptr, 0},
    {"OpenUpca", "OpenUPCA", Kind::kFlag, kIdOpenUpca, 0, nullptr, 0},
    {"WarnUpca", "WarnUPCA", Kind::kFlag, kIdWarnUpca, 0, nullptr, 0},
    {"OpenUpce", "OpenUPCE", Kind::kFlag, kIdOpenUpce, 0, nullptr, 0},
    {"WarnUpce", "WarnUPCE", Kind::kFlag, kIdWarnUpce, 0, nullptr, 0},
    {"OpenDM", "OpenDM", Kind::kFlag, kIdOpenDm, 0, nullptr, 0},
    {"WarnDM", "WarnDM", Kind::kFlag, kIdWarnDm, 0, nullptr, 0},
    {"OpenQR", "OpenQR", Kind::kFlag, kIdOpenQr, 0, nullptr, 0},
    {"WarnQR", "WarnQR", Kind::kFlag, kIdWarnQr, 0, nullptr, 0},
    {"OpenCODE39", "OpenCODE39", Kind::kFlag, kIdOpenCode39, 0, nullptr, 0},
    {"WarnCODE39", "WarnCODE39", Kind::kFlag, kIdWarnCode39, 0, nullptr, 0},
    {"OutputPreview", "OutputPreview", Kind::kFlag, kIdOutputPreview, 1, nullptr, 0},
    {"OutputAudio", "OutputAudio", Kind::kFlag, kIdOutputAudio, 1, nullptr, 0},
    {"OutputKeyevent", "OutputKeyevent", Kind::kFlag, kIdOutputKeyevent, 1, nullptr, 0},
    {"OutputTxt", "OutputTxt", Kind::kFlag, kIdOutputTxt, 0, nullptr, 0},
    {"PackageMode", "PackageMode", Kind::kPosition, kIdPackageMode, 0, nullptr, 0},
    {"OutputWebsocket", "OutputWebsocket", Kind::kFlag, kIdOutputWebsocket, 0, nullptr, 0},
    {"ColorPreview", "ColorPreview", Kind::kFlag, kIdColorPreview, 0, nullptr, 0},
    {"TxtDir", "TxtDir", Kind::kText, kIdTxtDir, 0, "txt", 0},
    {"KeyType", "KeyType", Kind::kNumber, kIdKeyType, 1, nullptr, kIdLstKeyType},
    {"KeyDelay", "KeyDelay", Kind::kNumber, kIdKeyDelay, 0, nullptr, 0},
    {"BarcodeDelay", "BarcodeDelay", Kind::kNumber, kIdBarcodeDelay, 50, nullptr, 0},
    {"BarcodeEnd", "BarcodeEnd", Kind::kNumber, kIdBarcodeEnd, 13, nullptr, kIdLstBarcodeEnd},
    {"BarcodeEndShift", "BarcodeEndShift", Kind::kFlag, kIdBarcodeEndShift, 0, nullptr, 0},
    {"BarcodeEnd2", "BarcodeEnd2", Kind::kNumber, kIdBarcodeEnd2, 0, nullptr, kIdLstBarcodeEnd2},
    {"BarcodeEndShift2", "BarcodeEndShift2", Kind::kFlag, kIdBarcodeEndShift2, 0, nullptr, 0},
    {"BarcodeTxtEnd", "BarcodeTxtEnd", Kind::kText, kIdBarcodeTxtEnd, 0, "\\r\\n", kIdLstBarcodeTxtEnd},
    {"MaxOutputLen", "MaxOutputLen", Kind::kNumber, kIdMaxOutputLen, 99, nullptr, 0},
    {"IgnoreSameMS", "IgnoreSameMS", Kind::kNumber, kIdIgnoreSameMs, 2000, nullptr, 0},
    {"Gs1OutputType", "GS1OutputType", Kind::kPosition, kIdGs1OutputType, 1, nullptr, 0},
    {"AutoMin", "AutoMin", Kind::kPosition, kIdAutoMin, 1, nullptr, 0},
    {"AutoTopCount", "AutoTopCount", Kind::kPosition, kIdAutoTopCount, 0, nullptr, 0},
    {"AutoTopPreview", "AutoTopPreview", Kind::kPosition, kIdAutoTopPreview, 0, nullptr, 0},
    {"ClearBufferTimeout", "ClearBufferTimeout", Kind::kNumber, kIdClearBufferTimeout, 2000, nullptr, 0},
};
static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == 40, "the tool writes 40 keys");

// The decimal reading of a text's beginning, as C's atoi: blanks, one sign, digits; no digits
// give 0; a number beyond the int range gives its nearest end.
int DecimalOf(const char* _szText) {
  long s64Value = std::strtol(_szText, nullptr, 10);
  if (s64Value > INT_MAX) return INT_MAX;
  if (s64Value < INT_MIN) return INT_MIN;
  return static_cast<int>(s64Value);
}

std::string DecimalText(int _s32Value) { return std::to_string(_s32Value); }

// A number key: its value read, or the default when it is missing or empty.
int ReadNumber(const char* _szFile, const char* _szKey, int _s32Default) {
  char szValue[kValueSize] = {};
  GetPrivateProfileStringA(kSection, _szKey, "", szValue, kValueSize, _szFile);
  return szValue[0] == '\0' ? _s32Default : DecimalOf(szValue);
}

const std::vector<std::string>& ItemsOf(int _s32List) {
  static const std::vector<std::string> kNone;
  for (const ui::ControlTemplate& stCtl : SettingDialogTemplate().controls) {
    if (stCtl.id == _s32List) return stCtl.items;
  }
  return kNone;
}

// A picker list follows the value in its edit: _s32First first, then the item whose value is
// exactly _strValue (no such item leaves _s32First).
void FollowPicker(int _s32Picker, int _s32First, const std::string& _strValue) {
  ui::SetComboSel(kWnd, _s32Picker, _s32First);
  const std::vector<PickerItem>& vecItems = PickerItems(_s32Picker);
  for (size_t i = 0; i < vecItems.size(); ++i) {
    if (vecItems[i].value == _strValue) {
      ui::SetComboSel(kWnd, _s32Picker, static_cast<int>(i));
      return;
    }
  }
}

// The first item that a picker list shows before it follows a value: "按键输出(1)" for the key
// type, the first item for the others.
int PickerStart(int _s32Picker) { return _s32Picker == kIdLstKeyType ? 1 : 0; }

// A position list shows _s32Position when it names one of its items, else its default item, so
// that a save never writes a position that names nothing.
void SelectPosition(const SettingKey& _stKey, int _s32Position) {
  int s32Items = static_cast<int>(ItemsOf(_stKey.s32Control).size());
  ui::SetComboSel(kWnd, _stKey.s32Control, _stKey.s32Default);
  if (_s32Position >= 0 && _s32Position < s32Items) ui::SetComboSel(kWnd, _stKey.s32Control, _s32Position);
}

void ShowNumber(const SettingKey& _stKey, int _s32Value) {
  std::string strText = DecimalText(_s32Value);
  ui::SetText(kWnd, _stKey.s32Control, strText);
  if (_stKey.s32Picker != 0) FollowPicker(_stKey.s32Picker, PickerStart(_stKey.s32Picker), strText);
}

void ShowText(const SettingKey& _stKey, const char* _szText) {
  ui::SetText(kWnd, _stKey.s32Control, _szText);
  if (_stKey.s32Picker != 0) FollowPicker(_stKey.s32Picker, PickerStart(_stKey.s32Picker), _szText);
}

bool Write(const char* _szFile, const char* _szKey, const std::string& _strValue) {
  if (WritePrivateProfileStringA(kSection, _szKey, _strValue.c_str(), _szFile)) return true;
  VS_FAILED(kFnSave, "%s errno %d", _szKey, errno);
  return false;
}

}  // namespace

int _ReadIniText(const char* _szFile, const char* _szKey, char* _szText) {
  char szValue[kValueSize] = {};
  GetPrivateProfileStringA(kSection, _szKey, "", szValue, kValueSize, _szFile);
  if (szValue[0] == '\0') return 0;
  std::memcpy(_szText, szValue, kValueSize);
  return 1;
}

void CVondrelSettingDlg::_DefaultContent() {
  for (const SettingKey& k : kKeys) {
    switch (k.enKind) {
      case Kind::kFlag: ui::SetCheck(kWnd, k.s32Control, k.s32Default != 0); break;
      case Kind::kCamera:
        if (k.s32Control != kIdLstCamera) {
          ui::SetCheck(kWnd, kIdAutoBoot, false);  // the entry itself is not touched
        } else if (_SetCameraList(0, 0) != 1) {
          ShowFirstUsableCamera();
        }
        break;
      case Kind::kPosition: ui::SetComboSel(kWnd, k.s32Control, k.s32Default); break;
      case Kind::kNumber: ShowNumber(k, k.s32Default); break;
      case Kind::kText: ShowText(k, k.szDefault); break;
    }
  }
}

void CVondrelSettingDlg::_ReadContent() {
  const char* szFile = m_szIniFilePath;
  for (const SettingKey& k : kKeys) {
    switch (k.enKind) {
      case Kind::kFlag: ui::SetCheck(kWnd, k.s32Control, ReadNumber(szFile, k.szRead, k.s32Default) != 0); break;
      case Kind::kCamera: {
        if (k.s32Control != kIdLstCamera) break;
        uint32_t u32Camera = static_cast<uint32_t>(ReadNumber(szFile, "CameraIndex", 0));
        uint32_t u32Resolution = static_cast<uint32_t>(ReadNumber(szFile, "ResolutionIndex", 0));
        if (_SetCameraList(u32Camera, u32Resolution) != 1 && _SetCameraList(0, 0) != 1) ShowFirstUsableCamera();
        _DeleteOld();
        ui::SetCheck(kWnd, kIdAutoBoot, _IsPowerAutoBoot() == 1);
        break;
      }
      case Kind::kPosition: {
        int s32Value = ReadNumber(szFile, k.szRead, k.s32Default);
        if (k.s32Control == kIdPackageMode && (s32Value < 0 || s32Value > 2)) s32Value = 0;
        SelectPosition(k, s32Value);
        break;
      }
      case Kind::kNumber: ShowNumber(k, ReadNumber(szFile, k.szRead, k.s32Default)); break;
      case Kind::kText: {
        char szText[kValueSize] = {};
        std::snprintf(szText, sizeof(szText), "%s", k.szDefault);
        _ReadIniText(szFile, k.szRead, szText);
        ShowText(k, szText);
        break;
      }
    }
  }
}

void CVondrelSettingDlg::_SaveContent() {
  const char* szFile = m_szIniFilePath;
  bool bOk = true;
  for (const SettingKey& k : kKeys) {
    switch (k.enKind) {
      case Kind::kFlag: bOk &= Write(szFile, k.szWrite, ui::GetCheck(kWnd, k.s32Control) ? "1" : "0"); break;
      case Kind::kCamera: {
        if (k.s32Control != kIdLstCamera) break;
        int s32Camera = ui::GetComboSel(kWnd, kIdLstCamera);
        int s32Resolution = ui::GetComboSel(kWnd, kIdLstResolution);
        if (s32Camera >= 0 && s32Resolution >= 0) {
          bOk &= Write(szFile, "CameraIndex", DecimalText(s32Camera));
          bOk &= Write(szFile, "ResolutionIndex", DecimalText(s32Resolution));
        } else {
          // No camera with a format is shown: the file keeps the positions it holds.
          VS_FAILED(kFnSave, "s32Camera %d, s32Resolution %d", s32Camera, s32Resolution);
        }
        _SetPowerAutoBoot(ui::GetCheck(kWnd, kIdAutoBoot) ? 1 : 0);
        break;
      }
      case Kind::kPosition: bOk &= Write(szFile, k.szWrite, DecimalText(ui::GetComboSel(kWnd, k.s32Control))); break;
      case Kind::kNumber: {
        int s32Value = DecimalOf(ui::GetText(kWnd, k.s32Control).c_str());
        if (k.s32Control == kIdMaxOutputLen && s32Value <= 0) s32Value = 99;
        bOk &= Write(szFile, k.szWrite, DecimalText(s32Value));
        break;
      }
      case Kind::kText: bOk &= Write(szFile, k.szWrite, ui::GetText(kWnd, k.s32Control)); break;
    }
  }
  m_bSaveFailed = !bOk;
}

void CVondrelSettingDlg::OnBnClickedDefault() {
  ui::SetComboSel(kWnd, kIdLstKeyType, 1);
  ui::SetComboSel(kWnd, kIdLstBarcodeEnd, 0);
  _DefaultContent();
}

void CVondrelSettingDlg::OnBnClickedRead() {
  ui::SetComboSel(kWnd, kIdLstKeyType, 1);
  ui::SetComboSel(kWnd, kIdLstBarcodeEnd, 0);
  _ReadContent();
}

void CVondrelSettingDlg::OnBnClickedSave() {
  _SaveContent();
  ui::MessageBox(m_bSaveFailed ? kSaveFailedText : kSavedText, ui::DefaultCaption(), ui::MB_OK);
}

// A picker's chosen item puts its value into the edit beside it; a text that is no item changes
// nothing.
static void TakePickerValue(int _s32Picker, int _s32Edit) {
  int s32Sel = ui::GetComboSel(kWnd, _s32Picker);
  const std::vector<std::string>& vecTexts = ItemsOf(_s32Picker);
  if (s32Sel < 0 || static_cast<size_t>(s32Sel) >= vecTexts.size()) return;
  for (const PickerItem& stItem : PickerItems(_s32Picker)) {
    if (stItem.text == vecTexts[static_cast<size_t>(s32Sel)]) {
      ui::SetText(kWnd, _s32Edit, stItem.value);
      return;
    }
  }
}

void CVondrelSettingDlg::OnCbnSelchangeLstBarcodeEnd() { TakePickerValue(kIdLstBarcodeEnd, kIdBarcodeEnd); }
void CVondrelSettingDlg::OnCbnSelchangeLstBarcodeEnd2() { TakePickerValue(kIdLstBarcodeEnd2, kIdBarcodeEnd2); }
void CVondrelSettingDlg::OnCbnSelchangeLstKeyType() { TakePickerValue(kIdLstKeyType, kIdKeyType); }
void CVondrelSettingDlg::OnCbnSelchangeLstBarcodeTxtEnd() { TakePickerValue(kIdLstBarcodeTxtEnd, kIdBarcodeTxtEnd); }
