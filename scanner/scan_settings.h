// The settings file "Tarvex批扫平台.ini" beside the executable, as the main program reads it once
// at start-up, and the choice of the camera and its format.
//
// Both functions run on the user-interface thread during the main dialog's set-up, before any
// worker thread exists; their log lines carry the function name "CVondrelDlg::OnInitDialog".
// A start-up failure that the user can act on shows its text in a message box (OK, the
// application's default caption) through platform/ui and ends the process with exit code 0.
#ifndef SCANNER_SCAN_SETTINGS_H
#define SCANNER_SCAN_SETTINGS_H

#include "scanner/vondrel_settings.h"

// The settings file's name, without its folder.
constexpr const char* kSettingsFileName = "Tarvex批扫平台.ini";

// Sets _pSettings->m_szIniFilePath to "<_szExeFolder>/Tarvex批扫平台.ini" and logs it.
//   _pSettings    the settings to fill
//   _szExeFolder  the executable's folder, without a final "/" (may be empty)
// A path that does not fit the field is logged as "FAILED" and ends the start with the box of a
// missing settings file.
void _MySetIniFilePath(CVondrelSettings* _pSettings, const char* _szExeFolder);

// Reads every key of section "Setting" in turn, with its default and its two log lines, chooses
// the camera and format (by position, or by section "Db" matched against g_astCameraInfo), sets
// m_szTxtFilePath and creates that folder, and sets the main window's check boxes and combo boxes
// from the values. Call after _MySetIniFilePath and after the camera list has been filled.
//   _pSettings    the settings to fill; m_szIniFilePath names the file
//   _szExeFolder  the executable's folder, as given to _MySetIniFilePath
// Returns only when the camera was chosen; every failure ends the process.
void _MyReadSettings(CVondrelSettings* _pSettings, const char* _szExeFolder);

#endif
