// Helpers shared by the camera tests: the log lines of this test process, small JPEG and YUY2
// frames, and a temporary folder holding a file camera description.
#ifndef TESTS_PLATFORM_DSHOW_CAMERA_FIXTURE_H
#define TESTS_PLATFORM_DSHOW_CAMERA_FIXTURE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace camtest {

// One line of the debug log.
struct LogLine {
  std::string level;     // "INFO", "DEBUG", "FAILED", "ASSERT"
  std::string function;
  std::string message;
};

// Points the debug log of this process at a file of its own; call before anything logs.
void CaptureLog();
// The lines logged since the current test began.
std::vector<LogLine> Log();
// The messages logged at level by function, oldest first.
std::vector<std::string> Messages(const std::string& level, const std::string& function);

// A grey-level or colour test picture: value (x * 3 + y * 5 + seed) per channel, each channel
// shifted, so that rows, columns and channels all differ.
std::vector<uint8_t> Picture(int width, int height, int channels, int seed);
// A JPEG of Picture(); grey when channels is 1.
std::vector<uint8_t> Jpeg(int width, int height, int channels, int seed, int quality = 95);
// A packed YUY2 frame whose luma byte of pixel (x, y) is (x + 2 * y + seed) & 0xff and whose
// chroma bytes are 0x80 ^ seed.
std::vector<uint8_t> Yuy2(int width, int height, int seed);

// A temporary folder that is removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the folder (creating its folders); returns its path.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// Sets VONDREL_FILE_CAMERA for the object's life (the previous value comes back afterwards).
class FileCameraEnv {
 public:
  explicit FileCameraEnv(const std::string& description);
  ~FileCameraEnv();
  FileCameraEnv(const FileCameraEnv&) = delete;
  FileCameraEnv& operator=(const FileCameraEnv&) = delete;

 private:
  bool had_;
  std::string old_;
};

}  // namespace camtest

#endif
