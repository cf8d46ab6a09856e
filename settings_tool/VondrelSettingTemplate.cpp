/*
 * Lays out the settings dialog as a table of control records, built once and handed out by
 * reference on each call. The layout goes group box by group box, with a running y that each row
 * moves down. The picker lists take their texts from the same item tables that PickerItems
 * returns, so a position selected in a list finds its value at the same position in the table.
 */
#include "settings_tool/VondrelSettingTemplate.h"

namespace vondrel_setting {
namespace {

using K = ui::ControlKind;

const std::vector<PickerItem> kBarcodeEndItems = {{"禁用(0)", "0"}, {"回车(13)", "13"}, {"逗号(188)", "188"}};
const std::vector<PickerItem> kKeyTypeItems = {{"剪切板输出(0)", "0"}, {"按键输出(1)", "1"}};
// The doubled backslashes make the first item's value four visible characters, backslash r
// backslash n, and not a real line end.
const std::vector<PickerItem> kBarcodeTxtEndItems = {
    {"Windows回车(\\r\\n)", "\\r\\n"}, {"Linux回车(\\n)", "\\n"}, {"逗号(,)", ","}, {"点号(.)", "."}};

// Keeps the order, so position i in the drop-down list is item i of the table.
std::vector<std::string> TextsOf(const std::vector<PickerItem>& _vecItems) {
  std::vector<std::string> vecTexts;
  for (const PickerItem& stItem : _vecItems) vecTexts.push_back(stItem.text);
  return vecTexts;
}

// Rows of a group box: a label on the left, its controls on the right, 14 units apart.
constexpr int kRowStep = 14;
constexpr int kRowHeight = 12;
constexpr int kComboDrop = 80;  // a drop-down list's height with its list open

void AddRow(std::vector<ui::ControlTemplate>* _pvecControls, int _s32X, int _s32Y, int _s32LabelWidth,
            const std::string& _strLabel) {
  // The label sits 2 units below the row's top, which centres its 8 units in the 12 of kRowHeight.
  _pvecControls->emplace_back(kIdStatic, K::kLabel, _strLabel, _s32X, _s32Y + 2, _s32LabelWidth, 8);
}

ui::DialogTemplate MakeTemplate() {
  ui::DialogTemplate stDlg;
  stDlg.id = 102;
  stDlg.cx = 379;
  stDlg.cy = 386;
  stDlg.font = {"MS Shell Dlg", 9};
  stDlg.style = ui::kStyleResizable;
  std::vector<ui::ControlTemplate>& v = stDlg.controls;
  const std::vector<std::string> noYes = {"否(0)", "是(1)"};

  // 摄像头设置
  v.emplace_back(kIdStatic, K::kGroupBox, "摄像头设置", 7, 7, 155, 118);
  int y = 20;
  AddRow(&v, 13, y, 72, "摄像头自动搜索：");
  v.emplace_back(kIdCameraByDb, K::kCheckBox, "", 88, y, 12, kRowHeight);
  // In this box y goes from 20 to 38, 66 and 96; the larger steps leave room for the lists, which
  // stand 11 units below the top of their label's row.
  y += kRowStep + 4;
  AddRow(&v, 13, y, 72, "摄像头索引：");
  v.emplace_back(kIdLstCamera, K::kDropList, "", 13, y + 11, 143, kComboDrop);
  y += kRowStep + 14;
  AddRow(&v, 13, y, 72, "分辨率索引：");
  v.emplace_back(kIdLstResolution, K::kDropList, "", 13, y + 11, 143, kComboDrop);
  y += kRowStep + 16;
  v.emplace_back(kIdStatic, K::kLabel, "注意：只能搜索到数据库中已登记的高拍仪。", 13, y, 143, 18);

  // 启动设置
  v.emplace_back(kIdStatic, K::kGroupBox, "启动设置", 163, 7, 91, 118);
  AddRow(&v, 169, 20, 60, "开机自动运行：");
  v.emplace_back(kIdAutoBoot, K::kCheckBox, "", 232, 20, 12, kRowHeight);

  // 解码设置
  v.emplace_back(kIdStatic, K::kGroupBox, "解码设置", 255, 7, 97, 118);
  v.emplace_back(kIdStatic, K::kLabel, "开启", 300, 18, 20, 8);
  v.emplace_back(kIdStatic, K::kLabel, "警告", 325, 18, 20, 8);
  const struct {
    const char* szLabel;
    int s32Open, s32Warn;
  } astCodes[] = {{"EAN13：", kIdOpenEan13, kIdWarnEan13}, {"EAN8：", kIdOpenEan8, kIdWarnEan8},
                  {"UPCA：", kIdOpenUpca, kIdWarnUpca},    {"UPCE：", kIdOpenUpce, kIdWarnUpce},
                  {"QR：", kIdOpenQr, kIdWarnQr},          {"DM：", kIdOpenDm, kIdWarnDm},
                  {"CODE39：", kIdOpenCode39, kIdWarnCode39}};
  y = 30;
  for (const auto& stCode : astCodes) {
    AddRow(&v, 261, y, 36, stCode.szLabel);
    v.emplace_back(stCode.s32Open, K::kCheckBox, "", 303, y, 12, kRowHeight);
    v.emplace_back(stCode.s32Warn, K::kCheckBox, "", 328, y, 12, kRowHeight);
    y += kRowStep;
  }

  // 输出设置
  v.emplace_back(kIdStatic, K::kGroupBox, "输出设置", 7, 127, 155, 232);
  const struct {
    const char* szLabel;
    K enKind;
    int s32Id;
  } astOutputs[] = {{"实时预览输出：", K::kCheckBox, kIdOutputPreview},  {"语音报数输出：", K::kCheckBox, kIdOutputAudio},
                    {"模拟键盘输出：", K::kCheckBox, kIdOutputKeyevent}, {"文本文件输出：", K::kCheckBox, kIdOutputTxt},
                    {"包装模式：", K::kDropList, kIdPackageMode},       {"Websocket输出：", K::kCheckBox, kIdOutputWebsocket},
                    {"彩色预览：", K::kCheckBox, kIdColorPreview},       {"文本文件文件夹：", K::kEdit, kIdTxtDir}};
  y = 140;
  for (const auto& stRow : astOutputs) {
    AddRow(&v, 13, y, 72, stRow.szLabel);
    if (stRow.enKind == K::kCheckBox) {
      v.emplace_back(stRow.s32Id, K::kCheckBox, "", 88, y, 12, kRowHeight);
    } else if (stRow.enKind == K::kDropList) {
      // These three texts serve any drop-down row of astOutputs, which has just one; a second such
      // row would get the same items.
      v.emplace_back(stRow.s32Id, K::kDropList, "", 88, y, 68, kComboDrop,
                     std::vector<std::string>{"不区分", "输出中包装", "输出小包装"});
    } else {
      v.emplace_back(stRow.s32Id, K::kEdit, "", 88, y, 68, kRowHeight);
    }
    y += kRowStep;
  }

  // 其他参数
  v.emplace_back(kIdStatic, K::kGroupBox, "其他参数", 163, 127, 209, 232);
  // The edit ends at 304 and the picker spans 307 to 367, 5 units inside the box's right edge at
  // 372. ComboRow's width of 103 from 264 ends at 367 too.
  const int xLabel = 169, cxLabel = 92, xEdit = 264, cxEdit = 40, xPicker = 307, cxPicker = 60;
  y = 140;
  // Captures y by reference and moves it on, so the order of calls is the order of rows. Without
  // an item table no picker is made and s32Picker is not used.
  auto EditRow = [&](const char* szLabel, int s32Edit, int s32Picker, const std::vector<PickerItem>* pvecItems) {
    AddRow(&v, xLabel, y, cxLabel, szLabel);
    v.emplace_back(s32Edit, K::kEdit, "", xEdit, y, cxEdit, kRowHeight);
    if (pvecItems != nullptr) v.emplace_back(s32Picker, K::kDropList, "", xPicker, y, cxPicker, kComboDrop, TextsOf(*pvecItems));
    y += kRowStep;
  };
  auto CheckRow = [&](const char* szLabel, int s32Id) {
    AddRow(&v, xLabel, y, cxLabel, szLabel);
    v.emplace_back(s32Id, K::kCheckBox, "", xEdit, y, 12, kRowHeight);
    y += kRowStep;
  };
  auto ComboRow = [&](const char* szLabel, int s32Id, const std::vector<std::string>& vecItems) {
    AddRow(&v, xLabel, y, cxLabel, szLabel);
    v.emplace_back(s32Id, K::kDropList, "", xEdit, y, 103, kComboDrop, vecItems);
    y += kRowStep;
  };
  EditRow("键盘类型：", kIdKeyType, kIdLstKeyType, &kKeyTypeItems);
  EditRow("条码延时：", kIdBarcodeDelay, 0, nullptr);
  EditRow("按键延时：", kIdKeyDelay, 0, nullptr);
  EditRow("键盘输出分隔1：", kIdBarcodeEnd, kIdLstBarcodeEnd, &kBarcodeEndItems);
  CheckRow("键盘输出分隔Shift1：", kIdBarcodeEndShift);
  EditRow("键盘输出分隔2：", kIdBarcodeEnd2, kIdLstBarcodeEnd2, &kBarcodeEndItems);
  CheckRow("键盘输出分隔Shift2：", kIdBarcodeEndShift2);
  EditRow("文件输出条码分隔：", kIdBarcodeTxtEnd, kIdLstBarcodeTxtEnd, &kBarcodeTxtEndItems);
  EditRow("输出长度：", kIdMaxOutputLen, 0, nullptr);
  EditRow("同码过滤延时：", kIdIgnoreSameMs, 0, nullptr);
  // Each item's position equals the number in its text, and the same is true of noYes; the
  // separator pickers differ, with 188 at position 2.
  ComboRow("GS1条码输出：", kIdGs1OutputType, {"只输出可见字符(0)", "输出括号(1)", "输出GS符号(2)"});
  ComboRow("启动后主窗口最小化：", kIdAutoMin, noYes);
  ComboRow("启动后置顶总数窗口：", kIdAutoTopCount, noYes);
  ComboRow("启动后置顶预览窗口：", kIdAutoTopPreview, noYes);
  // The fifteenth row starts at 140 + 14 * 14 = 336 and ends at 348. Another row would end at 362,
  // below the box's bottom edge at 359.
  EditRow("清除缓存超时：", kIdClearBufferTimeout, 0, nullptr);

  // Below the group boxes: the title text and the three buttons, none of them the default.
  v.emplace_back(kIdTitle, K::kLabel, "", 7, 367, 192, 12);
  v.emplace_back(kIdDefault, K::kButton, "默认值", 203, 365, 47, 14);
  v.emplace_back(kIdRead, K::kButton, "读取", 254, 365, 47, 14);
  v.emplace_back(kIdSave, K::kButton, "保存", 305, 365, 47, 14);
  return stDlg;
}

}  // namespace

const ui::DialogTemplate& SettingDialogTemplate() {
  // Built on first use and never freed, so the reference stays valid until the process ends. The
  // first call must come after this file's item tables are constructed, because MakeTemplate
  // copies from them.
  static const ui::DialogTemplate* pstDlg = new ui::DialogTemplate(MakeTemplate());
  return *pstDlg;
}

const std::vector<PickerItem>& PickerItems(int _s32ListId) {
  // Static, so that the empty result can be returned by reference as well.
  static const std::vector<PickerItem> kNone;
  switch (_s32ListId) {
    case kIdLstBarcodeEnd:
    case kIdLstBarcodeEnd2: return kBarcodeEndItems;
    case kIdLstKeyType: return kKeyTypeItems;
    case kIdLstBarcodeTxtEnd: return kBarcodeTxtEndItems;
    default: return kNone;
  }
}

}  // namespace vondrel_setting
