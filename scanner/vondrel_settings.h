// The main program's settings: one member per key of section "Setting" of the settings file
// (the key is the member name without its type prefix), and the camera database of section "Db".
// They are read once at start-up, before any worker thread exists; afterwards the main window
// changes some of them while worker threads read them without a lock, so every number and flag
// is a Relaxed atomic. Texts are written only before the worker threads start.
#ifndef SCANNER_VONDREL_SETTINGS_H
#define SCANNER_VONDREL_SETTINGS_H

#include <cstdint>

#include "scanner/relaxed.h"

// One entry of the camera database, section "Db".
struct CameraDbItem {
  char name[128];       // Camera%u: text that must occur in the camera's device path
  uint32_t resolution;  // Resolution%u: format position to use with that camera
};

constexpr uint32_t kCameraDbMaxItems = 32;
constexpr uint32_t kSettingsPathSize = 256;
constexpr uint32_t kSettingsTextSize = 64;  // texts of section "Setting" (at most 31 characters read)

struct CVondrelSettings {
  char m_szIniFilePath[kSettingsPathSize] = {};  // "<exe folder>/Tarvex批扫平台.ini"

  Relaxed<uint8_t> m_bCameraByDb{1};          // CameraByDb (default 1)
  Relaxed<uint32_t> m_u32CameraIndex{0};      // CameraIndex (default 0)
  Relaxed<uint32_t> m_u32ResolutionIndex{0};  // ResolutionIndex (default 0)
  Relaxed<uint8_t> m_bColorPreview{0};        // ColorPreview (default 0)
  Relaxed<uint8_t> m_bOutputPreview{1};       // OutputPreview (default 1), check box 1012
  Relaxed<uint8_t> m_bOutputTxt{0};           // OutputTxt (default 0), check box 1009
  char m_szTxtDir[kSettingsTextSize] = "txt";  // TxtDir (default "txt")
  char m_szTxtFilePath[kSettingsPathSize] = {};  // "<exe folder>/<TxtDir>"
  Relaxed<uint8_t> m_bOutputAudio{1};         // OutputAudio (default 1), check box 1010
  Relaxed<uint8_t> m_bOutputKeyevent{1};      // OutputKeyevent (default 1), check box 1011
  Relaxed<uint8_t> m_bOutputWebsocket{1};     // OutputWebsocket (default 1), check box 1016
  char m_szWebsocketOrigins[512] = {};        // WebsocketOrigins (default ""): more web origins, comma-separated, "*" all
  Relaxed<uint32_t> m_u32KeyType{1};          // KeyType (default 1): 0 clipboard, 1 key events
  Relaxed<uint32_t> m_u32KeyDelay{50};        // KeyDelay (default 50 ms)
  Relaxed<uint32_t> m_u32BarcodeDelay{100};   // BarcodeDelay (default 100 ms)
  Relaxed<uint32_t> m_u32BarcodeEnd{13};      // BarcodeEnd (default 13, 0 none)
  Relaxed<uint8_t> m_bBarcodeEndShift{0};     // BarcodeEndShift (default 0)
  Relaxed<uint32_t> m_u32BarcodeEnd2{0};      // BarcodeEnd2 (default 0)
  Relaxed<uint8_t> m_bBarcodeEndShift2{0};    // BarcodeEndShift2 (default 0)
  char m_szBarcodeTxtEnd[kSettingsTextSize] = "\\r\\n";  // BarcodeTxtEnd (default "\r\n" after escapes)
  Relaxed<uint32_t> m_u32MaxOutputLen{99};    // MaxOutputLen (default 99, no limit)
  Relaxed<uint8_t> m_bOpenEAN13{0};           // OpenEAN13 (default 0), check box 1013
  Relaxed<uint8_t> m_bWarnEAN13{0};           // WarnEAN13 (default 0)
  Relaxed<uint8_t> m_bOpenEAN8{0};            // OpenEAN8 (default 0), check box 1022
  Relaxed<uint8_t> m_bWarnEAN8{0};            // WarnEAN8 (default 0)
  Relaxed<uint8_t> m_bOpenUPCA{0};            // OpenUPCA (default 0), check box 1023
  Relaxed<uint8_t> m_bWarnUPCA{0};            // WarnUPCA (default 0)
  Relaxed<uint8_t> m_bOpenUPCE{0};            // OpenUPCE (default 0), check box 1024
  Relaxed<uint8_t> m_bWarnUPCE{0};            // WarnUPCE (default 0)
  Relaxed<uint8_t> m_bOpenQR{0};              // OpenQR (default 0), check box 1015
  Relaxed<uint8_t> m_bWarnQR{0};              // WarnQR (default 0)
  Relaxed<uint8_t> m_bOpenDM{0};              // OpenDM (default 0), check box 1014
  Relaxed<uint8_t> m_bWarnDM{0};              // WarnDM (default 0)
  Relaxed<uint8_t> m_bOpenCODE39{0};          // OpenCODE39 (default 0), check box 1018
  Relaxed<uint8_t> m_bWarnCODE39{0};          // WarnCODE39 (default 0)
  Relaxed<uint8_t> m_bTestAudioSync{0};       // TestAudioSync (default 0)
  Relaxed<uint32_t> m_u32TestAudioMS{100};    // TestAudioMS (default 100 ms)
  Relaxed<uint32_t> m_u32TestDecodeMistakePreventionRetryTimes{2};  // (default 2)
  Relaxed<uint32_t> m_u32IgnoreSameMS{1000};  // IgnoreSameMS (default 1000 ms)
  Relaxed<uint32_t> m_u32TestLastEndterMS{0};  // TestLastEndterMS (default 0)
  Relaxed<uint32_t> m_u32PendingPackageMode{255};  // 255: no change pending
  Relaxed<uint32_t> m_u32PackageMode{0};      // PackageMode (default 0), combo 1017
  Relaxed<uint32_t> m_u32TestPackageModeRetryCount{10};  // TestPackageModeRetryCount (default 10)
  Relaxed<uint32_t> m_u32GS1OutputType{0};    // GS1OutputType (default 0), combo 1019
  Relaxed<uint8_t> m_bAutoMin{1};             // AutoMin (default 1)
  Relaxed<uint8_t> m_bAutoTopCount{0};        // AutoTopCount (default 0)
  Relaxed<uint8_t> m_bAutoTopPreview{0};      // AutoTopPreview (default 0)
  Relaxed<uint32_t> m_u32ClearBufferTimeout{2000};  // ClearBufferTimeout (default 2000 ms)

  CameraDbItem m_astCameraDbItem[kCameraDbMaxItems] = {};  // section "Db"
  uint32_t m_u32CameraDbItemCount = 0;                     // Count of section "Db" (at most 32 stored)
};

#endif
