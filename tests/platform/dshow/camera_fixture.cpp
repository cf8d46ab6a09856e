/*
 * Gives the camera tests a log file of their own, synthetic frames, temporary folders and a scoped
 * environment variable. A listener installed during static initialization notes the log's size as
 * each test starts, and Log() reads from that mark on, so a test sees just its own lines.
 * CaptureLog() has to name the file before anything is logged; the mark and the reader both go by
 * that name. File and folder names carry the process id, which keeps test processes running side
 * by side apart.
 */
#include "tests/platform/dshow/camera_fixture.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tqv/tqv_debug.h"

namespace camtest {
namespace fs = std::filesystem;

static std::string LogPath() { return (fs::temp_directory_path() / ("vondrel_cam_log_" + std::to_string(getpid()) + ".txt")).string(); }

void CaptureLog() {
  // A log file that is already set stays in use, and is then not deleted at exit either.
  if (g_szDebugLogFile[0] != '\0') return;
  std::snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s", LogPath().c_str());
  std::remove(g_szDebugLogFile);
  // Constructed on the first pass through here and destroyed at normal process exit, which is when
  // the log file is deleted.
  static struct Remover {
    ~Remover() { std::remove(LogPath().c_str()); }
  } s_remover;
}

// Where the current test's lines begin in the log file: set as each test starts.
static std::atomic<uint64_t> s_mark{0};
namespace {
class TestStartMarker : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    std::error_code ec;
    uint64_t size = g_szDebugLogFile[0] != '\0' ? fs::file_size(g_szDebugLogFile, ec) : 0;
    // file_size fails while the log file does not exist yet; its return value is then no size, and
    // the mark has to be 0.
    s_mark = ec ? 0 : size;
  }
};
struct MarkerInstaller {
  // The listener list takes ownership of the marker, so nothing here deletes it.
  MarkerInstaller() { ::testing::UnitTest::GetInstance()->listeners().Append(new TestStartMarker); }
} s_markerInstaller;
}  // namespace

// Reads in binary mode so that the mark is a true byte offset and "\r\n" arrives unchanged. A file
// that can't be opened gives no lines. Lines with fewer than six leading fields, or without two
// colons in the sixth, are skipped.
std::vector<LogLine> Log() {
  std::ifstream in(g_szDebugLogFile, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(s_mark.load()));
  std::stringstream ss;
  if (in) ss << in.rdbuf();
  std::string text = ss.str();
  std::vector<LogLine> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::istringstream ls(text.substr(start, end - start));
    start = end + 2;
    std::string date, time, seq, tid, level, where;
    if (!(ls >> date >> time >> seq >> tid >> level >> where)) continue;
    std::string message;
    std::getline(ls, message);
    // Only the one separating blank goes; further leading blanks belong to the message.
    if (!message.empty() && message[0] == ' ') message.erase(0, 1);
    // The function is what stands between the first and the last colon, so it may contain colons
    // itself: "cam.cpp:A::B:12" gives "A::B".
    size_t first = where.find(':'), last = where.rfind(':');
    if (first == std::string::npos || last == first) continue;
    out.push_back({level, where.substr(first + 1, last - first - 1), message});
  }
  return out;
}

std::vector<std::string> Messages(const std::string& level, const std::string& function) {
  std::vector<std::string> out;
  for (const LogLine& l : Log())
    if (l.level == level && l.function == function) out.push_back(l.message);
  return out;
}

std::vector<uint8_t> Picture(int width, int height, int channels, int seed) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        px[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<uint8_t>(x * 3 + y * 5 + seed + c * 70);
  return px;
}

// Channels must be 1 or 3, as any value but 1 is read as BGR. Colour is stored 4:2:0 and JPEG is
// lossy, so decoded pixels only come near Picture(). The result is empty when compression fails.
std::vector<uint8_t> Jpeg(int width, int height, int channels, int seed, int quality) {
  std::vector<uint8_t> px = Picture(width, height, channels, seed);
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int r = tjCompress2(h, px.data(), width, 0, height, channels == 1 ? TJPF_GRAY : TJPF_BGR, &out, &size,
                      channels == 1 ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
  std::vector<uint8_t> jpeg;
  if (r == 0) jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(h);
  return jpeg;
}

std::vector<uint8_t> Yuy2(int width, int height, int seed) {
  std::vector<uint8_t> f(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Two bytes per pixel, luma first. Pixel (3, 1) with seed 10 has luma 3 + 2 + 10 = 15 and
      // chroma 0x8a.
      size_t i = (static_cast<size_t>(y) * width + x) * 2;
      f[i] = static_cast<uint8_t>(x + 2 * y + seed);
      f[i + 1] = static_cast<uint8_t>(0x80 ^ seed);
    }
  return f;
}

TempDir::TempDir() {
  static std::atomic<int> s_n{0};
  path_ = fs::temp_directory_path() / ("vondrel_cam_" + std::to_string(getpid()) + "_" + std::to_string(s_n++));
  // Clears what an earlier process with the same id may have left behind.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // The overload with an error code does not throw for file system errors, which must not leave a
  // destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  fs::path p = path_ / name;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
  return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

FileCameraEnv::FileCameraEnv(const std::string& description) {
  const char* old = std::getenv("VONDREL_FILE_CAMERA");
  // Kept apart from the text, so that a variable that was unset is told from one that was set but
  // empty.
  had_ = old != nullptr;
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  if (had_) old_ = old;
  setenv("VONDREL_FILE_CAMERA", description.c_str(), 1);
}

FileCameraEnv::~FileCameraEnv() {
  if (had_) setenv("VONDREL_FILE_CAMERA", old_.c_str(), 1);
  else unsetenv("VONDREL_FILE_CAMERA");
}

}  // namespace camtest
