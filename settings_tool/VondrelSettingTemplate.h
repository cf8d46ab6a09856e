// Dialog 102 of the settings tool as a template table, its control ids, and the values behind
// the items of its picker lists.
#ifndef SETTINGS_TOOL_VONDRELSETTINGTEMPLATE_H
#define SETTINGS_TOOL_VONDRELSETTINGTEMPLATE_H

#include <string>
#include <vector>

#include "platform/ui/ui_template.h"

namespace vondrel_setting {

// Control ids of dialog 102.
enum ControlId {
  kIdStatic = ui::IDC_STATIC,  // labels and group boxes
  kIdWindowTitle = 0,          // the dialog itself: its text is the window title
  kIdDefault = 1000,           // button "默认值"
  kIdSave = 1001,              // button "保存"
  kIdRead = 1002,              // button "读取"
  kIdLstCamera = 1003,         // cameras
  kIdLstResolution = 1004,     // formats of the chosen camera
  kIdLstBarcodeEnd = 1005,     // picker of edit 1018
  kIdOutputPreview = 1006,
  kIdOpenEan13 = 1007,
  kIdOutputWebsocket = 1008,
  kIdOutputKeyevent = 1009,
  kIdOutputTxt = 1010,
  kIdLstBarcodeEnd2 = 1011,    // picker of edit 1029
  kIdOutputAudio = 1012,
  kIdOpenQr = 1013,
  kIdOpenDm = 1014,
  kIdAutoBoot = 1015,          // autostart entry
  kIdKeyDelay = 1016,
  kIdBarcodeDelay = 1017,
  kIdBarcodeEnd = 1018,
  kIdKeyType = 1019,
  kIdLstKeyType = 1020,        // picker of edit 1019
  kIdWarnEan13 = 1021,
  kIdMaxOutputLen = 1022,
  kIdIgnoreSameMs = 1023,
  kIdWarnQr = 1024,
  kIdWarnDm = 1025,
  kIdOpenCode39 = 1026,
  kIdWarnCode39 = 1027,
  kIdPackageMode = 1028,
  kIdBarcodeEnd2 = 1029,
  kIdCameraByDb = 1030,
  kIdGs1OutputType = 1031,
  kIdAutoMin = 1032,
  kIdAutoTopCount = 1033,
  kIdTitle = 1034,             // static "Tarvex批扫平台"
  kIdColorPreview = 1035,
  kIdAutoTopPreview = 1036,
  kIdOpenEan8 = 1037,
  kIdWarnEan8 = 1038,
  kIdOpenUpca = 1039,
  kIdWarnUpca = 1040,
  kIdOpenUpce = 1041,
  kIdWarnUpce = 1042,
  kIdBarcodeTxtEnd = 1043,
  kIdLstBarcodeTxtEnd = 1044,  // picker of edit 1043
  kIdBarcodeEndShift = 1045,
  kIdClearBufferTimeout = 1046,
  kIdBarcodeEndShift2 = 1047,
  kIdTxtDir = 1048,
};

// Dialog 102: 379 x 386 dialog units of a 9-point "MS Shell Dlg", resizing frame, its caption
// set at start; every control of the five group boxes, the title text and the three buttons.
const ui::DialogTemplate& SettingDialogTemplate();

// One item of a picker list and the value it writes into the edit beside it.
struct PickerItem {
  std::string text;
  std::string value;
};

// The items of a picker list (1005, 1011, 1020, 1044); empty for any other id.
const std::vector<PickerItem>& PickerItems(int _s32ListId);

}  // namespace vondrel_setting

#endif
