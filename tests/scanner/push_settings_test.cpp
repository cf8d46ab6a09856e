// The WebsocketOrigins key of section "Setting": read whole, longer than the other texts,
// empty when missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "scanner/scan_settings.h"
#include "tqv/tqv_debug.h"
#include "tqv/tqv_win_usb_camera.h"

namespace fs = std::filesystem;

namespace {

// Writes a settings file ending in the given line into a folder named after the process id, runs
// the settings reader on it, and returns a copy of the origins text. The copy is taken before the
// settings object is deleted, and the folder is removed last so that the next case starts from a
// fresh file.
std::string ReadOrigins(const std::string& setting) {
  fs::path dir = fs::temp_directory_path() / ("push_settings_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s", (dir / "log.txt").c_str());
  // The camera table is global, so it is cleared and given one camera with one format for the zero
  // indexes in the file.
  memset(g_astCameraInfo, 0, sizeof(g_astCameraInfo));
  g_u32CameraCount = 1;
  g_astCameraInfo[0].u32FormatCount = 1;
  std::ofstream(dir / "Tarvex批扫平台.ini", std::ios::binary)
      << "[Setting]\r\nCameraByDb=0\r\nCameraIndex=0\r\nResolutionIndex=0\r\n" << setting;
  CVondrelSettings* s = new CVondrelSettings;
  _MySetIniFilePath(s, dir.c_str());
  _MyReadSettings(s, dir.c_str());
  std::string origins = s->m_szWebsocketOrigins;
  delete s;
  fs::remove_all(dir);
  return origins;
}

// The last case spells the key in lower case, so the lookup has to ignore case.
TEST(WebsocketOriginsSetting, ReadFromSectionSetting) {
  const struct {
    std::string line;
    std::string origins;
  } cases[] = {
      {"", ""},
      {"WebsocketOrigins=*\r\n", "*"},
      {"websocketorigins=https://app.example.com,http://10.0.0.5:8080,https://scan.example.org:8443\r\n",
       "https://app.example.com,http://10.0.0.5:8080,https://scan.example.org:8443"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadOrigins(c.line), c.origins) << c.line;
}

}  // namespace
