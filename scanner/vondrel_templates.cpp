#include "scanner/vondrel_templates.h"

#include "scanner/vondrel_ids.h"

namespace {

using K = ui::ControlKind;

ui::DialogTemplate MakeMain() {
  ui::DialogTemplate t;
  t.id = IDD_VONDREL_DIALOG;
  t.caption = "Vondrel";
  t.cx = 511;
  t.cy = 354;
  t.font = {"MS Shell Dlg", 9};
  t.style = ui::kStyleResizable;
  t.controls = {
      {IDC_PREVIEW, K::kFrame, "Static", 274, 26, 230, 321},
      {IDC_RESET_IMAGE, K::kButton, "重置图像", 7, 7, 50, 14},
      {IDC_TEST, K::kButton, "Test", 454, 7, 50, 14},
      {IDC_FPS, K::kLabel, "Static", 223, 7, 95, 8},
      {IDC_RESULT_LIST, K::kListEdit, "", 7, 195, 262, 152},
      {IDC_COUNT, K::kLabel, "Static", 7, 26, 118, 105},
      {IDC_HIDE_WINDOW, K::kButton, "隐藏窗口", 61, 7, 50, 14},
      {IDC_OUTPUT_TXT, K::kCheckBox, "文本文件输出", 132, 27, 57, 10},
      {IDC_OUTPUT_AUDIO, K::kCheckBox, "语音报数输出", 132, 42, 57, 10},
      {IDC_OUTPUT_KEYEVENT, K::kCheckBox, "模拟键盘输出", 132, 57, 57, 10},
      {IDC_OUTPUT_PREVIEW, K::kCheckBox, "实时预览输出", 132, 72, 57, 10},
      {IDC_OUTPUT_WEBSOCKET, K::kCheckBox, "Websocket输出", 132, 87, 65, 10},
      {IDC_OPEN_EAN13, K::kCheckBox, "开启EAN13码制", 132, 102, 65, 10},
      {IDC_OPEN_EAN8, K::kCheckBox, "开启EAN8码制", 194, 102, 61, 10},
      {IDC_OPEN_UPCA, K::kCheckBox, "开启UPCA码制", 132, 117, 61, 10},
      {IDC_OPEN_UPCE, K::kCheckBox, "开启UPCE码制", 194, 117, 60, 10},
      {IDC_OPEN_QR, K::kCheckBox, "开启QR码制", 132, 132, 53, 10},
      {IDC_OPEN_DM, K::kCheckBox, "开启DM码制", 194, 132, 53, 10},
      {IDC_OPEN_CODE39, K::kCheckBox, "开启CODE39码制", 132, 147, 69, 10},
      {ui::IDC_STATIC, K::kLabel, "包装模式：", 132, 162, 35, 8},
      {IDC_PACKAGE_MODE, K::kDropList, "", 167, 162, 74, 78, {"不区分", "输出中包装", "输出小包装"}},
      {ui::IDC_STATIC, K::kLabel, "GS1输出模式：", 119, 175, 48, 8},
      {IDC_GS1_OUTPUT_TYPE, K::kDropList, "", 167, 175, 74, 78, {"只输出可见字符(0)", "输出括号(1)", "输出GS符号(2)"}},
      {IDC_TOP_COUNT, K::kButton, "置顶总数", 115, 7, 50, 14},
      {IDC_TOP_PREVIEW, K::kButton, "置顶预览", 169, 7, 50, 14},
  };
  return t;
}

// The floating windows: one bordered static over the client area, small tool windows.
ui::DialogTemplate MakeFly(int id, int cx, int cy, int controlId, int controlCx, int controlCy) {
  ui::DialogTemplate t;
  t.id = id;
  t.caption = "Dialog";
  t.cx = cx;
  t.cy = cy;
  t.font = {"MS Shell Dlg", 8};
  t.style = ui::kStyleToolWindow;  // set by the windows' own start-up: off the task list
  t.controls = {{controlId, K::kFrame, "Static", 0, 0, controlCx, controlCy}};
  return t;
}

}  // namespace

const ui::DialogTemplate& VondrelDialogTemplate() {
  static const ui::DialogTemplate t = MakeMain();
  return t;
}

const ui::DialogTemplate& FlyCountTemplate() {
  static const ui::DialogTemplate t = MakeFly(IDD_FLY_COUNT, 135, 116, IDC_FLY_COUNT, 134, 116);
  return t;
}

const ui::DialogTemplate& FlyPreviewTemplate() {
  static const ui::DialogTemplate t = MakeFly(IDD_FLY_PREVIEW, 253, 176, IDC_FLY_PREVIEW, 253, 175);
  return t;
}
