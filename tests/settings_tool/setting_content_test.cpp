// The settings tool's controls and the settings file: defaults, reads, saves and the pickers,
// through the user-interface layer's recording stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui_controls.h"
#include "settings_tool/VondrelSettingTemplate.h"
#include "tests/settings_tool/tool_test_support.h"

namespace {

using namespace vondrel_setting;
constexpr ui::Window kWnd = ui::Window::kSetting;

// The second camera's VideoInfo2 entry is not listed, so its formats are 0 for MJPG 1920 x 1080
// and 1 for YUY2 320 x 240. Each camera thus has two formats, and index 2 is the first one out of
// range for either.
const char* const kTwoCameras =
    "device\nname Cam A\npath pa\ncap MJPG VideoInfo 1280 720\ncap YUY2 VideoInfo 640 480\n"
    "device\nname Cam B\npath pb\ncap MJPG VideoInfo 1920 1080\ncap MJPG VideoInfo2 1920 1080\n"
    "cap YUY2 VideoInfo 320 240\n";

// What a control shows: a check box's state, a list's selection or an edit's text.
std::string Shown(int id) {
  // The template tells which kind of control an id is, and so which getter fits; the prefix
  // \"item\" keeps a list's index apart from an edit's number.
  for (const ui::ControlTemplate& c : SettingDialogTemplate().controls) {
    if (c.id != id) continue;
    if (c.kind == ui::ControlKind::kCheckBox) return ui::GetCheck(kWnd, id) ? "checked" : "unchecked";
    if (c.kind == ui::ControlKind::kDropList) return "item " + std::to_string(ui::GetComboSel(kWnd, id));
    return ui::GetText(kWnd, id);
  }
  // Matches no expected value, so an id absent from the template fails the comparison and is named
  // in the message.
  return "(no control " + std::to_string(id) + ")";
}

using ToolContentTest = tooltest::ToolTest;

TEST_F(ToolContentTest, NoFileShowsTheDefaultsAndTheFirstSaveWritesFortyKeysInOrder) {
  Cameras(kTwoCameras);
  dlg_->OnBnClickedRead();
  // Where an edit has a picker beside it, both are checked: separator 13 goes with item 1, key
  // type 1 with item 1. The text separator is shown as backslash sequences, four characters, not
  // as a real line break.
  const std::vector<std::pair<int, std::string>> shown = {
      {kIdCameraByDb, "checked"},     {kIdLstCamera, "item 0"},      {kIdLstResolution, "item 0"},
      {kIdAutoBoot, "unchecked"},     {kIdOpenEan13, "unchecked"},   {kIdWarnCode39, "unchecked"},
      {kIdOutputPreview, "checked"},  {kIdOutputAudio, "checked"},   {kIdOutputKeyevent, "checked"},
      {kIdOutputTxt, "unchecked"},    {kIdPackageMode, "item 0"},    {kIdOutputWebsocket, "unchecked"},
      {kIdColorPreview, "unchecked"}, {kIdTxtDir, "txt"},            {kIdKeyType, "1"},
      {kIdLstKeyType, "item 1"},      {kIdKeyDelay, "0"},            {kIdBarcodeDelay, "50"},
      {kIdBarcodeEnd, "13"},          {kIdLstBarcodeEnd, "item 1"},  {kIdBarcodeEnd2, "0"},
      {kIdLstBarcodeEnd2, "item 0"},  {kIdBarcodeTxtEnd, "\\r\\n"},  {kIdLstBarcodeTxtEnd, "item 0"},
      {kIdMaxOutputLen, "99"},        {kIdIgnoreSameMs, "2000"},     {kIdGs1OutputType, "item 1"},
      {kIdAutoMin, "item 1"},         {kIdAutoTopCount, "item 0"},   {kIdAutoTopPreview, "item 0"},
      {kIdClearBufferTimeout, "2000"}};
  for (const auto& [id, want] : shown) EXPECT_EQ(Shown(id), want) << "control " << id;
  EXPECT_EQ(ui::RecordedComboItems(kWnd, kIdLstCamera), (std::vector<std::string>{"Cam A", "Cam B"}));
  EXPECT_EQ(ui::RecordedComboItems(kWnd, kIdLstResolution), (std::vector<std::string>{"MJPG, 1280 x 720", "YUY2, 640 x 480"}));

  dlg_->OnBnClickedSave();
  // Compared as a whole, so a missing, extra or moved key fails. The separator is written as the
  // same four characters, which keeps it on one line. The automatic start has a check box above
  // but no key here.
  const std::vector<std::string> want = {
      "CameraByDb=1",       "CameraIndex=0",      "ResolutionIndex=0", "OpenEan13=0",        "WarnEan13=0",
      "OpenEan8=0",         "WarnEan8=0",         "OpenUpca=0",        "WarnUpca=0",         "OpenUpce=0",
      "WarnUpce=0",         "OpenDM=0",           "WarnDM=0",          "OpenQR=0",           "WarnQR=0",
      "OpenCODE39=0",       "WarnCODE39=0",       "OutputPreview=1",   "OutputAudio=1",      "OutputKeyevent=1",
      "OutputTxt=0",        "PackageMode=0",      "OutputWebsocket=0", "ColorPreview=0",     "TxtDir=txt",
      "KeyType=1",          "KeyDelay=0",         "BarcodeDelay=50",   "BarcodeEnd=13",      "BarcodeEndShift=0",
      "BarcodeEnd2=0",      "BarcodeEndShift2=0", "BarcodeTxtEnd=\\r\\n", "MaxOutputLen=99", "IgnoreSameMS=2000",
      "Gs1OutputType=1",    "AutoMin=1",          "AutoTopCount=0",    "AutoTopPreview=0",   "ClearBufferTimeout=2000"};
  EXPECT_EQ(SettingLines(), want);
  // rfind with position 0 tests for a prefix: the section header must open the file, and lines end
  // in CR LF.
  EXPECT_EQ(Settings().rfind("[Setting]\r\nCameraByDb=1\r\n", 0), 0u);
  auto boxes = ui::RecordedMessageBoxes();
  // Fatal, because the checks below index the first box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "保存成功，请重启解码程序。");
  EXPECT_EQ(boxes[0].type, ui::MB_OK);
  EXPECT_EQ(boxes[0].caption, ui::DefaultCaption());
}

// One file line read into the controls, and what a save then writes.
struct ReadCase {
  const char* label;
  std::string lines;  // under [Setting]
  int control;
  std::string shown;
  std::string key;    // a key to look at after a save
  std::string saved;
};

TEST_F(ToolContentTest, ValuesReadIntoTheirControlsAndSavedBack) {
  const std::string forty(40, 'x');
  // Keys are matched without regard to case. A choice out of range falls back to its default: GS1
  // form 5 to item 1, package mode 7 to item 0. Camera and format fall back together: camera 2 of
  // two gives camera 0 with format 0, although format 1 exists there, and format 2 of the second
  // camera also resets the camera to 0.
  const ReadCase cases[] = {
      {"EAN-13 on", "OpenEAN13=1", kIdOpenEan13, "checked", "OpenEan13", "1"},
      {"UPC-E without UPC-A", "OpenUPCE=1\nOpenUPCA=0", kIdOpenUpce, "checked", "OpenUpca", "0"},
      {"UPC-A off", "OpenUPCE=1\nOpenUPCA=0", kIdOpenUpca, "unchecked", "OpenUpce", "1"},
      {"flag 2 reads on", "OutputTxt=2", kIdOutputTxt, "checked", "OutputTxt", "1"},
      {"flag of letters reads off", "OutputAudio=abc", kIdOutputAudio, "unchecked", "OutputAudio", "0"},
      {"empty flag keeps its default", "OutputAudio=", kIdOutputAudio, "checked", "OutputAudio", "1"},
      {"separator 9", "BarcodeEnd=9", kIdBarcodeEnd, "9", "BarcodeEnd", "9"},
      {"separator 9 picker", "BarcodeEnd=9", kIdLstBarcodeEnd, "item 0", "BarcodeEnd", "9"},
      {"separator 188 picker", "BarcodeEnd=188", kIdLstBarcodeEnd, "item 2", "BarcodeEnd", "188"},
      {"second separator 13", "BarcodeEnd2=13", kIdLstBarcodeEnd2, "item 1", "BarcodeEnd2", "13"},
      {"text separator ;", "BarcodeTxtEnd=;", kIdBarcodeTxtEnd, ";", "BarcodeTxtEnd", ";"},
      {"text separator ; picker", "BarcodeTxtEnd=;", kIdLstBarcodeTxtEnd, "item 0", "BarcodeTxtEnd", ";"},
      {"text separator \\n picker", "BarcodeTxtEnd=\\n", kIdLstBarcodeTxtEnd, "item 1", "BarcodeTxtEnd", "\\n"},
      {"text separator . picker", "BarcodeTxtEnd=.", kIdLstBarcodeTxtEnd, "item 3", "BarcodeTxtEnd", "."},
      {"package mode 7", "PackageMode=7", kIdPackageMode, "item 0", "PackageMode", "0"},
      {"package mode -1", "PackageMode=-1", kIdPackageMode, "item 0", "PackageMode", "0"},
      {"package mode 2", "PackageMode=2", kIdPackageMode, "item 2", "PackageMode", "2"},
      {"GS1 form 0 (read key)", "GS1OutputType=0", kIdGs1OutputType, "item 0", "Gs1OutputType", "0"},
      {"GS1 form beyond the items", "GS1OutputType=5", kIdGs1OutputType, "item 1", "Gs1OutputType", "1"},
      {"minimise -1", "AutoMin=-1", kIdAutoMin, "item 1", "AutoMin", "1"},
      {"count window 1", "AutoTopCount=1", kIdAutoTopCount, "item 1", "AutoTopCount", "1"},
      {"preview window 2", "AutoTopPreview=2", kIdAutoTopPreview, "item 0", "AutoTopPreview", "0"},
      {"key type 0 moves its picker", "KeyType=0", kIdLstKeyType, "item 0", "KeyType", "0"},
      {"key type 7 keeps key events shown", "KeyType=7", kIdLstKeyType, "item 1", "KeyType", "7"},
      {"number with letters", "KeyDelay=12ms", kIdKeyDelay, "12", "KeyDelay", "12"},
      {"negative number", "IgnoreSameMS=-3", kIdIgnoreSameMs, "-3", "IgnoreSameMS", "-3"},
      {"missing number", "KeyDelay=", kIdIgnoreSameMs, "2000", "IgnoreSameMS", "2000"},
      {"empty folder", "TxtDir=", kIdTxtDir, "txt", "TxtDir", "txt"},
      {"40 characters", "TxtDir=" + forty, kIdTxtDir, forty.substr(0, 31), "TxtDir", forty.substr(0, 31)},
      {"camera beyond the list", "CameraIndex=2\nResolutionIndex=1", kIdLstCamera, "item 0", "ResolutionIndex", "0"},
      {"format beyond the camera", "CameraIndex=1\nResolutionIndex=2", kIdLstResolution, "item 0", "CameraIndex", "0"},
      {"second camera", "CameraIndex=1\nResolutionIndex=1", kIdLstResolution, "item 1", "CameraIndex", "1"},
      {"camera -1", "CameraIndex=-1", kIdLstCamera, "item 0", "CameraIndex", "0"},
      {"camera by database off", "CameraByDb=0", kIdCameraByDb, "unchecked", "CameraByDb", "0"},
      {"keys in other case", "openqr=1\nWARNQR=1", kIdWarnQr, "checked", "OpenQR", "1"},
  };
  Cameras(kTwoCameras);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    WriteSettings("[Setting]\n" + c.lines + "\n");
    // A key absent from the file goes back to its default and does not keep the last row's value:
    // after the row with IgnoreSameMS=-3, the next one leaves that key out and expects 2000.
    dlg_->OnBnClickedRead();
    EXPECT_EQ(Shown(c.control), c.shown);
    dlg_->OnBnClickedSave();
    // Shows that the save writes the corrected value, not the text read: OutputTxt=2 comes back as
    // 1 and KeyDelay=12ms as 12.
    EXPECT_EQ(Value(c.key), c.saved);
  }
}

TEST_F(ToolContentTest, SecondCameraIsListedWithItsOwnFormats) {
  Cameras(kTwoCameras);
  WriteSettings("[Setting]\nCameraIndex=1\nResolutionIndex=1\n");
  dlg_->OnBnClickedRead();
  // The VideoInfo2 capability is skipped, so index 1 means YUY2 320 x 240, although that is the
  // third capability in the description.
  EXPECT_EQ(ui::RecordedComboItems(kWnd, kIdLstResolution), (std::vector<std::string>{"MJPG, 1920 x 1080", "YUY2, 320 x 240"}));
  EXPECT_EQ(ui::GetComboSel(kWnd, kIdLstCamera), 1);
  EXPECT_EQ(ui::GetComboSel(kWnd, kIdLstResolution), 1);
}

TEST_F(ToolContentTest, TypedNumbersAreSavedAsTheirDecimalReading) {
  // Numbers are read from the front up to the first character that does not fit: \"12abc\" gives
  // 12, \"abc\" and an empty edit give 0, and a value too large stops at 2147483647. Just the
  // output length has a lower bound here, with 0 and below becoming 99; a delay of -20 is saved as
  // typed.
  struct Case {
    int edit;
    const char* typed;
    const char* key;
    const char* saved;
  } cases[] = {
      {kIdMaxOutputLen, "0", "MaxOutputLen", "99"},      {kIdMaxOutputLen, "-5", "MaxOutputLen", "99"},
      {kIdMaxOutputLen, "abc", "MaxOutputLen", "99"},    {kIdMaxOutputLen, "40", "MaxOutputLen", "40"},
      {kIdKeyDelay, "abc", "KeyDelay", "0"},             {kIdKeyDelay, "12abc", "KeyDelay", "12"},
      {kIdKeyDelay, "  +7", "KeyDelay", "7"},            {kIdBarcodeDelay, "-20", "BarcodeDelay", "-20"},
      {kIdClearBufferTimeout, "99999999999", "ClearBufferTimeout", "2147483647"},
      {kIdKeyType, "", "KeyType", "0"},
  };
  Cameras(kTwoCameras);
  // Fills the controls without a settings file, so a save has a value for each of them.
  dlg_->OnBnClickedDefault();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ui::SetText(kWnd, c.edit, c.typed);
    // Called directly, without the button's handler and its message. Edits changed by earlier rows
    // keep their text, so each row looks at its own key alone.
    dlg_->_SaveContent();
    EXPECT_EQ(Value(c.key), c.saved);
  }
  const std::string longText(40, 'y');
  ui::SetText(kWnd, kIdTxtDir, longText);
  ui::SetText(kWnd, kIdBarcodeTxtEnd, "");
  dlg_->_SaveContent();
  EXPECT_EQ(Value("TxtDir"), longText);  // written whole; read back as 31 characters
  // The key is there with an empty value; for an absent key, Value gives \"(missing)\".
  EXPECT_EQ(Value("BarcodeTxtEnd"), "");
}

TEST_F(ToolContentTest, PickersPutTheirValueIntoTheEditBesideThem) {
  // The order within a picker matters: it goes to another item before item 0, so that choosing
  // item 0 has a value to replace in the edit.
  struct Case {
    int picker;
    int item;
    int edit;
    const char* value;
  } cases[] = {
      {kIdLstBarcodeTxtEnd, 1, kIdBarcodeTxtEnd, "\\n"}, {kIdLstBarcodeTxtEnd, 0, kIdBarcodeTxtEnd, "\\r\\n"},
      {kIdLstBarcodeTxtEnd, 2, kIdBarcodeTxtEnd, ","},   {kIdLstBarcodeTxtEnd, 3, kIdBarcodeTxtEnd, "."},
      {kIdLstBarcodeEnd, 2, kIdBarcodeEnd, "188"},       {kIdLstBarcodeEnd, 0, kIdBarcodeEnd, "0"},
      {kIdLstBarcodeEnd2, 1, kIdBarcodeEnd2, "13"},      {kIdLstKeyType, 0, kIdKeyType, "0"},
      {kIdLstKeyType, 1, kIdKeyType, "1"},
  };
  Cameras(kTwoCameras);
  // A separator that no picker item stands for, so the first pick has to replace text that came
  // from the file.
  WriteSettings("[Setting]\nBarcodeTxtEnd=;\n");
  dlg_->OnBnClickedRead();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.picker) + " item " + std::to_string(c.item));
    // Setting the selection through this layer does not run the dialog's handler, so the switch
    // below calls the one that belongs to the picker.
    ui::SetComboSel(kWnd, c.picker, c.item);
    switch (c.picker) {
      case kIdLstBarcodeTxtEnd: dlg_->OnCbnSelchangeLstBarcodeTxtEnd(); break;
      case kIdLstBarcodeEnd: dlg_->OnCbnSelchangeLstBarcodeEnd(); break;
      case kIdLstBarcodeEnd2: dlg_->OnCbnSelchangeLstBarcodeEnd2(); break;
      default: dlg_->OnCbnSelchangeLstKeyType(); break;
    }
    EXPECT_EQ(ui::GetText(kWnd, c.edit), c.value);
  }
  ui::SetComboSel(kWnd, kIdLstBarcodeTxtEnd, 1);
  dlg_->OnCbnSelchangeLstBarcodeTxtEnd();
  // The save takes the text the picker has put into the edit.
  dlg_->_SaveContent();
  EXPECT_EQ(Value("BarcodeTxtEnd"), "\\n");
  // Typing never moves a picker; a list without a selection changes nothing.
  ui::SetText(kWnd, kIdBarcodeEnd, "9");
  // Item 0 is left from the last row for this picker; the typed 9 belongs to none of its items.
  EXPECT_EQ(ui::GetComboSel(kWnd, kIdLstBarcodeEnd), 0);
  // With -1 nothing is selected, and the handler must leave the typed 9 in place.
  ui::SetComboSel(kWnd, kIdLstBarcodeEnd, -1);
  dlg_->OnCbnSelchangeLstBarcodeEnd();
  EXPECT_EQ(ui::GetText(kWnd, kIdBarcodeEnd), "9");
}

TEST_F(ToolContentTest, KeysTheToolDoesNotKnowSurviveASaveByteForByte) {
  Cameras(kTwoCameras);
  const std::string before =
      "; written by hand\r\n[Setting]\r\nTestAudioSync=1\r\nTestAudioMS=250\r\nOpenEAN13=1\r\n"
      "TestDecodeMistakePreventionRetryTimes=3\r\nTestLastEndterMS=1\r\nTestPackageModeRetryCount=12\r\n"
      "WebsocketOrigins=https://app.example.com, http://10.0.0.5:8080\r\n\r\n[Db]\r\nCount=1\r\n"
      "Camera0=vid_1d6b&pid_0102\r\nResolution0=0\r\n";
  WriteSettings(before);
  // Read before saving, so that OpenEAN13=1 is in the controls and is written back unchanged; from
  // the defaults the save would turn it to 0.
  dlg_->OnBnClickedRead();
  dlg_->OnBnClickedSave();
  const std::string after = Settings();
  // Looked for in two pieces, because the new keys are added between them: at the end of the
  // Setting section, before the blank line that leads to Db.
  for (const char* line :
       {"; written by hand\r\n[Setting]\r\nTestAudioSync=1\r\nTestAudioMS=250\r\nOpenEAN13=1\r\n"
        "TestDecodeMistakePreventionRetryTimes=3\r\nTestLastEndterMS=1\r\nTestPackageModeRetryCount=12\r\n"
        "WebsocketOrigins=https://app.example.com, http://10.0.0.5:8080\r\n",
        "\r\n[Db]\r\nCount=1\r\nCamera0=vid_1d6b&pid_0102\r\nResolution0=0\r\n"}) {
    EXPECT_NE(after.find(line), std::string::npos) << line << "\nin\n" << after;
  }
  // The section had seven lines. Of the tool's forty keys one was already there in another
  // spelling, so 39 are added and the total is 46.
  EXPECT_EQ(SettingLines().size(), 7u + 39u);  // OpenEAN13 was rewritten in place
  EXPECT_EQ(Value("Camera0"), "(missing)");  // section Db is not Setting
}

TEST_F(ToolContentTest, DefaultRestoresEveryControlAndLeavesTheFileAndEntryAlone) {
  Cameras(kTwoCameras);
  WriteSettings("[Setting]\nCameraIndex=1\nResolutionIndex=1\nOpenQR=1\nKeyType=0\nTxtDir=out\n");
  // Brings the controls away from their defaults first, as otherwise restoring them would prove
  // nothing.
  dlg_->OnBnClickedRead();
  const std::string file = Settings();
  dlg_->OnBnClickedDefault();
  EXPECT_EQ(Shown(kIdLstCamera), "item 0");
  EXPECT_EQ(Shown(kIdOpenQr), "unchecked");
  EXPECT_EQ(Shown(kIdKeyType), "1");
  EXPECT_EQ(Shown(kIdLstKeyType), "item 1");
  EXPECT_EQ(Shown(kIdTxtDir), "txt");
  // The defaults go into the controls only; the file changes at a save.
  EXPECT_EQ(Settings(), file);
}

TEST_F(ToolContentTest, AFailedWriteIsReportedNotCalledASuccess) {
  Cameras(kTwoCameras);
  dlg_->OnBnClickedDefault();
  // Differs from the controls, where QR is off after the defaults, so a save that did get through
  // would show in the file.
  WriteSettings("[Setting]\nOpenQR=1\n");
  // Others may enter and read the folder but not write to it, so the save meets a refused write
  // and not an unreachable folder.
  std::filesystem::permissions(dir_, std::filesystem::perms(0755));
  const std::string before = Settings();
  // The result tells what went wrong: 1 for a wrong or missing message, 100 plus the count when
  // the number of failed lines is not 40, so 139 means that 39 keys were reported.
  int ret = autostarttest::WithoutRights(dir_, [&] {
    tooltest::StdoutCapture out;
    dlg_->OnBnClickedSave();
    auto boxes = ui::RecordedMessageBoxes();
    int failed = 0;
    // Each comparison adds 0 or 1; one FAILED line is expected for each of the forty keys, so the
    // save goes on after the first failure.
    for (const auto& l : tooltest::ParseLog(out.Text())) failed += l.level == "FAILED" && l.function == "CVondrelSettingDlg::_SaveContent";
    if (boxes.size() != 1 || boxes[0].text.rfind("保存失败", 0) != 0) return 1;
    return failed == 40 ? 0 : 100 + failed;
  });
  EXPECT_EQ(ret, 0);
  // A failed save must leave the old content whole, neither emptied nor partly rewritten.
  EXPECT_EQ(Settings(), before);
}

}  // namespace
