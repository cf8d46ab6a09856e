// Device lists on which both programs number the cameras and formats, named so that two
// processes (the main program's pass and the settings tool's) can set up the same one.
#ifndef TESTS_SETTINGS_TOOL_CAMERA_CASES_H
#define TESTS_SETTINGS_TOOL_CAMERA_CASES_H

#include <memory>
#include <string>
#include <vector>

namespace camcases {

// The names of every case.
std::vector<std::string> CaseNames();

// Sets up a case for the object's life: a file camera description in a temporary folder named
// by VONDREL_FILE_CAMERA, or a scripted V4L2 system installed in the capture layer.
class Installed {
 public:
  virtual ~Installed() = default;
};
// nullptr for an unknown name.
std::unique_ptr<Installed> Install(const std::string& name);

// One camera list as "ret <r> count <n>" and one line per camera: name, path and formats joined
// by tabs.
struct CameraRecord {
  std::string name, path;
  std::vector<std::string> formats;
};
std::string Describe(int ret, const std::vector<CameraRecord>& cameras);

}  // namespace camcases

#endif
