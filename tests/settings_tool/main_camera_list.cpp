// Prints the main program's camera list for one device case: "main_camera_list <case> <file>"
// writes the list to <file>; the log lines go to standard output.
#include <cstdio>
#include <fstream>

#include "tests/settings_tool/camera_cases.h"
#include "tqv/tqv_win_usb_camera.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto installed = camcases::Install(argv[1]);
  if (installed == nullptr) return 3;
  int ret = TQV_WIN_USB_GetCameraInfo();
  std::vector<camcases::CameraRecord> cameras;
  for (uint32_t i = 0; i < g_u32CameraCount; ++i) {
    const TQV_WIN_USB_CAMERA_INFO& c = g_astCameraInfo[i];
    cameras.push_back({c.szFriendlyName, c.szDevicePath, {c.aszFormat, c.aszFormat + c.u32FormatCount}});
  }
  std::ofstream(argv[2]) << camcases::Describe(ret, cameras);
  std::fflush(stdout);
  return 0;
}
